// The way from other threads to the window: lines keep their order, a box waits for its answer or
// a stop request, nothing runs once the bridge is detached; the failure-text channel shows the
// program's message box; guarded handlers and the close's order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "generic_dialog_expect.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/frame_worker_host.h"
#include "gui/frame/window/output_pane.h"
#include "gui/frame/window/ui_bridge.h"
#include "gui/probesession/frame_globals.h"
#include "gui/worker/worker_owner.h"
#include "gui_bench.h"
#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "sim/testing/hang_guard.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;

// Drives a real frame from std::thread workers and checks what reaches its output lines and
// message boxes, and in which order. The test body runs on the user-interface thread, so what a
// worker queues shows only once that thread gets to the queue. A test whose worker asks through a
// box therefore pumps first and joins afterwards, while one whose worker only writes lines can
// join at once. SetUp gives each test its own simulator without probes and its own frame. The last
// two tests close that frame themselves, to see what the close stops, saves and frees.
class FrameBridge : public ::testing::Test {
protected:
    void SetUp() override {
        gui_.StartSimulator(R"({"probes": []})");
        frame_ = &gui_.Start();
    }
    GuiSession gui_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(FrameBridge, WorkerLinesKeepTheirOrderAndALaterLineFollowsThemAll) {
    size_t linesBeforeCall = 0;
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            frame_->ShowOutput("line " + std::to_string(i));
            // A queued call (the worker's read data for a view) runs in its place among the lines.
            if (i == 149)
                frame_->Bridge().Post([&] { linesBeforeCall = gui_.OutputLines().size(); });
        }
    });
    // With the worker joined, all of its 300 lines are queued before the next line is written, so
    // the order checked below does not depend on thread timing.
    worker.join();
    // Written on the user-interface thread after the worker ended, before its lines were shown.
    frame_->ShowOutput("after the worker");
    const std::vector<std::string> lines = gui_.OutputLines();
    // The pane's opening line, 300 worker lines and the last line: 1 + 300 + 1.
    ASSERT_EQ(lines.size(), 302u);
    EXPECT_EQ(lines.front(), kOutputFirstLine);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(lines[size_t(i) + 1], "line " + std::to_string(i));
    EXPECT_EQ(lines.back(), "after the worker");
    EXPECT_EQ(linesBeforeCall, 151u);
}

TEST_F(FrameBridge, AWorkersQuestionWaitsForTheAnswerAfterItsEarlierLines) {
    gui_.AnswerNext(wxID_NO);
    std::atomic<int> answer{0};
    std::thread worker([&] {
        frame_->ShowOutput("before the question");
        answer = frame_->ShowBox("Continue?", wxYES_NO);
    });
    // A join before this pump would hang: the worker waits for an answer that only this thread can
    // give by showing the box. 0 stands for "not answered yet".
    EXPECT_TRUE(gui_.PumpUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(answer, wxID_NO);
    EXPECT_EQ(gui_.BoxTexts(), std::vector<std::string>{"Continue?"});
    EXPECT_EQ(gui_.OutputLines().back(), "before the question");
}

TEST_F(FrameBridge, AStopRequestWakesAWaitingWorkerAndItsBoxIsNeverShown) {
    std::atomic<int> answer{0};
    // The last argument is what Box returns when no user answers, here because of the stop.
    std::thread worker([&] { answer = frame_->Bridge().Box("Still there?", wxYES_NO, wxID_CANCEL); });
    // Not answered: the test does not run the window's queue until the stop.
    while (answer == 0) {
        // Repeated until Box has returned, so it does not matter whether the worker was already
        // waiting at the first request.
        frame_->Bridge().RequestStop();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(answer, wxID_CANCEL);
    // Runs whatever the abandoned question left in the queue; even now no box may appear.
    gui_.Pump();
    EXPECT_TRUE(gui_.Dialogs().empty());
    frame_->Bridge().ClearStop();
}

TEST_F(FrameBridge, NothingQueuedRunsOnceDetached) {
    wxEvtHandler target;
    int lines = 0;
    int boxes = 0;
    // A bridge of its own, with counters in place of the pane and the box, so that it can be
    // detached and destroyed while the frame lives on.
    auto bridge = std::make_unique<UiBridge>(
        &target, [&](const std::string&) { ++lines; },
        [&](const std::string&, long) {
            ++boxes;
            return wxID_OK;
        });
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            bridge->Line("queued");
    });
    worker.join();
    // The 50 lines are still queued here, since nothing has pumped since the worker wrote them.
    bridge->Detach();
    gui_.Pump();
    EXPECT_EQ(lines, 0);
    // Nobody pumps while this thread runs, so the join returns only because a detached bridge
    // gives the fallback answer without waiting.
    std::thread late([&] { EXPECT_EQ(bridge->Box("late", wxOK, wxID_ABORT), wxID_ABORT); });
    late.join();
    bridge.reset();
    gui_.Pump();
    EXPECT_EQ(boxes, 0);
}

TEST_F(FrameBridge, TheFailureTextChannelShowsTheProgramsMessageBox) {
    wxTEST_DIALOG(ShowMessageText("Halt CPU failed!"),
                  wxExpectModal<wxGenericMessageDialog>(wxID_OK, "Halt CPU failed!"));
    std::thread worker([] { ShowMessageText("From the worker"); });
    EXPECT_TRUE(gui_.PumpUntil([&] { return !gui_.Dialogs().empty(); }));
    worker.join();
    EXPECT_EQ(gui_.BoxTexts(), std::vector<std::string>{"From the worker"});
}

TEST_F(FrameBridge, GuardedHandlersRunWithTheProgramBusyAndUngatedOnesDoNot) {
    // -1 tells a handler that never ran from one that saw g_idle as 0 or 1.
    int idleInConnect = -1;
    int idleInConfiguration = -1;
    frame_->SetCommandHandler(kIdTargetConnect, [&] { idleInConnect = g_idle; });
    frame_->SetCommandHandler(kIdZorvekConfiguration, [&] { idleInConfiguration = g_idle; });
    // The handler is set for kIdTargetConnect, yet the document's id for the command must reach it
    // too.
    frame_->DispatchCommand(kIdTargetConnectDoc);
    frame_->DispatchCommand(kIdZorvekConfiguration);
    EXPECT_EQ(idleInConnect, 0);
    EXPECT_EQ(idleInConfiguration, 1);
    EXPECT_EQ(g_idle, 1);

    frame_->SetCommandHandler(kIdTargetConnect, [] { throw std::runtime_error("handler failed"); });
    EXPECT_THROW(frame_->DispatchCommand(kIdTargetConnect), std::runtime_error);
    EXPECT_EQ(g_idle, 1) << "every way out of a handler";
}

TEST_F(FrameBridge, TheCloseStopsTheWorkerBeforeTheLogAndTheTargetGo) {
    bool logThere = false;
    bool targetThere = false;
    // Called in the middle of the close: both globals must still be set here and null once Close
    // has returned.
    frame_->SetWorkerStopper([&] {
        logThere = g_log != nullptr;
        targetThere = CurrentTarget != nullptr;
    });
    gui_.Close();
    EXPECT_TRUE(logThere);
    EXPECT_TRUE(targetThere);
    EXPECT_EQ(g_log, nullptr);
    EXPECT_EQ(CurrentTarget, nullptr);
    EXPECT_NE(gui_.ReadSettings().find("[Connect]"), std::string::npos) << "settings saved at the close";
}

TEST_F(FrameBridge, TheCloseEndsARunningWorkerAndJoinsIt) {
    std::atomic<bool> running{false};
    SetWorkerCommandBody(OpUpdateOfflineFile, [&](base_thread&) {
        running = true;
        // One hour: the test ends in reasonable time only if the stop request cuts the sleep
        // short.
        while (!qz::platform::StopIsRequested())
            qz::platform::SleepMs(3600u * 1000u);
    });
    WorkerInputs inputs;
    inputs.host = MakeFrameWorkerHost(*frame_);
    g_worker.Start(std::make_unique<base_thread>(OpUpdateOfflineFile, std::move(inputs)));
    // Closing earlier could stop the worker before its body had run, and the sleep would not be
    // tested.
    ASSERT_TRUE(qz::testing::WaitUntil([&] { return running.load(); }));
    gui_.Close();
    EXPECT_FALSE(g_worker.Running());
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);
    // The body refers to this test's local variable, so it must not stay registered after the
    // test.
    SetWorkerCommandBody(OpUpdateOfflineFile, nullptr);
}

}  // namespace
