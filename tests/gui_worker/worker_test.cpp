// The operation worker without a chip: the result rules, the stop and the join, and commands 0, 1,
// 3 and 4 over a target object that records what it is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "gui/worker/base_thread.h"
#include "gui/worker/worker_owner.h"
#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "sim/testing/hang_guard.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"
#include "tests/gui_worker/fake_target.h"
#include "tests/gui_worker/recording_host.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::FakeTarget;
using qz::gui::testing::RecordingHost;
using Read = FakeTarget::Read;

constexpr int32_t kTestCommand = OpUpdateOfflineFile;  // a command whose body a test sets

// The worker owner, the command bodies and the current target are process-wide, so each test
// installs its own target and host and puts the globals back afterwards.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto target = std::make_unique<FakeTarget>();
        // The raw pointer is taken before the move, since ownership passes to the current-target
        // slot. It is valid only until that slot is replaced.
        target_ = target.get();
        ReplaceCurrentTarget(std::move(target));
        host_ = std::make_shared<RecordingHost>();
    }
    void TearDown() override {
        // The join comes first: a worker still running could be using the command body and the
        // target that the next lines take away.
        g_worker.StopAndJoin();
        SetWorkerCommandBody(kTestCommand, nullptr);
        ReplaceCurrentTarget(nullptr);
        qz::platform::SetSleepScale(1.0);
    }

    WorkerInputs Inputs() {
        WorkerInputs inputs;
        inputs.host = host_;
        return inputs;
    }
    // Runs a command to its end on the worker thread.
    WorkerResult RunCommand(int32_t command, WorkerInputs inputs) {
        // The result is read only after the thread has ended and been joined, so it is the final
        // one. The wait uses EXPECT rather than ASSERT, which cannot be used in a function that
        // returns a value; the join follows even when the wait times out.
        g_worker.Start(std::make_unique<base_thread>(command, std::move(inputs)));
        EXPECT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
        g_worker.Join();
        return g_worker.Result();
    }
    WorkerResult RunCommand(int32_t command) { return RunCommand(command, Inputs()); }
    // Goes through target_, so it must not be called once a test has replaced the target.
    ProgressBlock& Progress() { return *target_->ProgressState; }

    FakeTarget* target_ = nullptr;
    std::shared_ptr<RecordingHost> host_;
};

TEST(WorkerResultRule, StopWinsThenFailureOrExceptionElseSuccess) {
    struct Case {
        bool stop, failed, threw;
        WorkerResult result;
    };
    // The last row sets all three flags at once and still expects Stopped, which fixes the
    // precedence; the two rows before it with one failing flag each show that either is enough for
    // Failed.
    const Case cases[] = {
        {false, false, false, WorkerResult::Succeeded}, {false, true, false, WorkerResult::Failed},
        {false, false, true, WorkerResult::Failed},     {true, false, false, WorkerResult::Stopped},
        {true, true, true, WorkerResult::Stopped},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeWorkerResult(c.stop, c.failed, c.threw), c.result) << c.stop << c.failed << c.threw;
}

TEST_F(WorkerTest, ResultComesFromTheRunAsItEnds) {
    EXPECT_EQ(g_worker.Result(), WorkerResult::None);
    SetWorkerCommandBody(kTestCommand, [](base_thread&) {});
    EXPECT_EQ(RunCommand(kTestCommand), WorkerResult::Succeeded);

    // The body returns normally, so the flag in the progress block is all that makes this run
    // Failed.
    SetWorkerCommandBody(kTestCommand, [](base_thread& w) { w.Progress()->OperationFailed = 1; });
    EXPECT_EQ(RunCommand(kTestCommand), WorkerResult::Failed);
    // The next worker of a handler starts with OperationFailed cleared.
    SetWorkerCommandBody(kTestCommand, [](base_thread&) {});
    EXPECT_EQ(RunCommand(kTestCommand), WorkerResult::Succeeded);

    SetWorkerCommandBody(kTestCommand, [](base_thread&) { throw std::runtime_error("lost"); });
    EXPECT_EQ(RunCommand(kTestCommand), WorkerResult::Failed);
    // Comparing the whole list also proves that the three earlier runs, the Failed one included,
    // put up no box.
    EXPECT_EQ(host_->Boxes(), std::vector<std::string>{"Thread Error!"});
}

TEST_F(WorkerTest, StopEndsALongSleepAndTheThreadIsJoined) {
    // Atomic because the worker sets it while the test thread polls it.
    std::atomic<bool> sleeping{false};
    SetWorkerCommandBody(kTestCommand, [&](base_thread&) {
        // Set just before the loop, so the stop may arrive ahead of the first sleep or during it.
        // The loop condition covers the first case and the interrupted sleep the second.
        sleeping = true;
        // Long enough that only the stop can end it within the hang guard.
        while (!qz::platform::StopIsRequested())
            qz::platform::SleepMs(24u * 3600u * 1000u);
    });
    g_worker.Start(std::make_unique<base_thread>(kTestCommand, Inputs()));
    ASSERT_TRUE(qz::testing::WaitUntil([&] { return sleeping.load(); }));
    EXPECT_TRUE(g_worker.Running());
    EXPECT_EQ(g_worker.Result(), WorkerResult::Running);
    g_worker.RequestStop();
    ASSERT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
    g_worker.Join();
    // The body returned normally and would count as a success; the stop request overrides that.
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);
    // The stop does not outlive its worker: the user-interface thread's own operations run again.
    EXPECT_FALSE(qz::platform::StopIsRequested());
}

TEST_F(WorkerTest, StopActsOnlyOnAThreadThatStillRuns) {
    SetWorkerCommandBody(kTestCommand, [](base_thread&) {});
    g_worker.Start(std::make_unique<base_thread>(kTestCommand, Inputs()));
    ASSERT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
    // The thread has finished but is not yet joined. A stop at this point must be dropped: it may
    // neither raise the request flag nor turn the finished run's Succeeded into Stopped.
    g_worker.RequestStop();
    EXPECT_FALSE(qz::platform::StopIsRequested());
    g_worker.Join();
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
}

TEST_F(WorkerTest, UnknownCommandReturnsAtOnceAndLeavesProgressAlone) {
    // Nonzero values that differ from a fresh block, so a reset by the worker would show.
    Progress().ProgressTotal = 7;
    Progress().ProgressDone = 3;
    Progress().MorePhases = 1;
    EXPECT_EQ(RunCommand(12), WorkerResult::Succeeded);
    EXPECT_EQ(Progress().ProgressTotal, 7);
    EXPECT_EQ(Progress().ProgressDone, 3);
    EXPECT_EQ(Progress().MorePhases, 1);
    EXPECT_TRUE(host_->Lines().empty());
}

TEST_F(WorkerTest, ReadRangeReadsUpToEachKilobyteBoundaryThenWholeBlocks) {
    struct Case {
        uint32_t start, end;
        std::vector<Read> reads;
    };
    // Both ends are inclusive, so the size is end - start + 1. In the third case that is 0x805 =
    // 2053 bytes, read as 1024 + 1024 + 5. In the last case end + 1 would wrap to 0 in 32 bits,
    // and a loop bounded by it would read nothing.
    const Case cases[] = {
        // 16 bytes before a 1 KB boundary to 16 past the next one.
        {0x080003F0, 0x0800080F, {{0x080003F0, 16}, {0x08000400, 1024}, {0x08000800, 16}}},
        // 256 bytes 0x100 past a boundary: one read.
        {0x08000100, 0x080001FF, {{0x08000100, 256}}},
        // Aligned start, whole blocks and a tail.
        {0x08000000, 0x08000804, {{0x08000000, 1024}, {0x08000400, 1024}, {0x08000800, 5}}},
        // The last byte of the address space: 64-bit size arithmetic.
        {0xFFFFFFF0, 0xFFFFFFFF, {{0xFFFFFFF0, 16}}},
    };
    for (const Case& c : cases) {
        // The same fake serves each case, so the reads of the previous one have to go.
        target_->reads.clear();
        WorkerInputs inputs = Inputs();
        inputs.readRangeStart = c.start;
        inputs.readRangeEnd = c.end;
        EXPECT_EQ(RunCommand(OpReadRange, std::move(inputs)), WorkerResult::Succeeded);
        EXPECT_EQ(target_->reads, c.reads) << std::hex << c.start;
        const auto image = host_->Image();
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->multi);
        EXPECT_EQ(image->start, c.start);
        // An ASSERT, because the next line calls back(), which needs a non-empty buffer.
        ASSERT_EQ(image->size, c.end - c.start + 1);
        // The last byte is expected to be the low eight bits of its own address, 0x0F in the first
        // case. This shows that the final partial read landed at the end of the buffer and not at
        // its start.
        EXPECT_EQ(image->data.back(), static_cast<uint8_t>(c.end));
        EXPECT_EQ(Progress().ProgressPercent, 100);
    }
}

TEST_F(WorkerTest, ReadRangeFailsOnAFailedReadOrAnEndBeforeItsStart) {
    WorkerInputs inputs = Inputs();
    inputs.readRangeStart = 0x080003F0;
    inputs.readRangeEnd = 0x0800080F;
    // The range takes three reads, of 16, 1024 and 16 bytes. The second fails, so the list holds
    // two entries, the third is not tried, and the part already read is not shown as an image.
    target_->failReadAt = 2;
    EXPECT_EQ(RunCommand(OpReadRange, inputs), WorkerResult::Failed);
    EXPECT_EQ(target_->reads.size(), 2u);
    EXPECT_FALSE(host_->Image());

    target_->reads.clear();
    // The end is one below the start, so end - start + 1 gives 0. The command must fail before it
    // asks the target for anything.
    inputs.readRangeStart = 0x08000010;
    inputs.readRangeEnd = 0x0800000F;
    EXPECT_EQ(RunCommand(OpReadRange, inputs), WorkerResult::Failed);
    EXPECT_TRUE(target_->reads.empty());
}

TEST_F(WorkerTest, ReadFullChipReadsTheFlashFromItsBaseInKilobytes) {
    // 3 KB make 3072 bytes, hence three whole blocks from the base; the range fields of the inputs
    // stay unset.
    target_->FlashKB = 3;
    target_->FlashBase = 0x08000000;
    EXPECT_EQ(RunCommand(OpReadFullChip), WorkerResult::Succeeded);
    EXPECT_EQ(target_->reads,
              (std::vector<Read>{{0x08000000, 1024}, {0x08000400, 1024}, {0x08000800, 1024}}));
    const auto image = host_->Image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->start, 0x08000000u);
    EXPECT_EQ(image->size, 3072u);
}

TEST_F(WorkerTest, MassEraseReportsTimeAndEndsAtFullProgress) {
    // Set before both runs, to show that success and failure alike clear it.
    Progress().MorePhases = 1;
    Progress().ElapsedSeconds = 1.25f;
    EXPECT_EQ(RunCommand(OpMassErase), WorkerResult::Succeeded);
    EXPECT_EQ(host_->Lines(),
              (std::vector<std::string>{"Chip erasing successfully!", "Chip erasing time: 1.250 s"}));
    EXPECT_EQ(Progress().ProgressPercent, 100);
    EXPECT_EQ(Progress().MorePhases, 0);

    target_->eraseChipResult = 0;
    Progress().MorePhases = 1;
    EXPECT_EQ(RunCommand(OpMassErase), WorkerResult::Failed);
    // Only the last line is checked, since the host still holds the two lines of the successful
    // run.
    EXPECT_EQ(host_->Lines().back(), "Chip erasing failed!");
    EXPECT_EQ(Progress().MorePhases, 0);
}

TEST_F(WorkerTest, PageEraseStopsAtAWriteProtectedPageAndClosesTheDialogOnlyAfterTheLast) {
    // Each row is a page number with its first and last address. Page 2 is left out, so the
    // command has to follow the rows and not a continuous range.
    const std::vector<PageRow> rows = {
        {1, 0x08000400, 0x080007FF}, {3, 0x08000C00, 0x08000FFF}, {4, 0x08001000, 0x080013FF}};
    Progress().Start(0);
    // The middle page is protected: page 1 is erased, page 3 is refused and page 4 is never
    // reached.
    target_->protectedPages = {0x08000C00};
    g_worker.Start(std::make_unique<base_thread>(OpErasePages, rows, host_));
    ASSERT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
    g_worker.Join();
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);
    EXPECT_EQ(host_->Boxes(), std::vector<std::string>{"The Page 3 has write protected!"});
    EXPECT_EQ(target_->erasedPages, std::vector<uint32_t>{0x08000400});
    // The failed run leaves the dialog open; the count of 1 after the next run therefore belongs
    // to that run alone.
    EXPECT_EQ(host_->CloseRequests(), 0);

    target_->protectedPages.clear();
    target_->erasedPages.clear();
    Progress().Start(0);
    g_worker.Start(std::make_unique<base_thread>(OpErasePages, rows, host_));
    ASSERT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
    g_worker.Join();
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    EXPECT_EQ(target_->erasedPages, (std::vector<uint32_t>{0x08000400, 0x08000C00, 0x08001000}));
    EXPECT_EQ(Progress().ProgressPercent, 100);
    EXPECT_EQ(host_->CloseRequests(), 1);

    // Here the erase itself fails, not the protection check, and the message gives the address in
    // eight lower-case hex digits instead of the page number.
    target_->failErasePage = 0x08000C00;
    Progress().Start(0);
    g_worker.Start(std::make_unique<base_thread>(OpErasePages, rows, host_));
    ASSERT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
    g_worker.Join();
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);
    EXPECT_EQ(host_->Boxes().back(), "08000c00 erase failed!");
}

TEST_F(WorkerTest, ANewTargetObjectTakesOverTheRunsProgressBlock) {
    SetWorkerCommandBody(kTestCommand, [](base_thread& w) {
        w.Progress()->ContinuousMode = 1;
        w.Progress()->MorePhases = 1;
        // A swap through no object at all, as a reconnect inside a run does.
        ReplaceCurrentTarget(nullptr);
        // A real target object instead of the fake, which would bring its own progress block if
        // the run's block were not handed over to it.
        ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
        CurrentTarget->ProgressState->ProgressDone = 5;
    });
    // Copied before the run, because the fake it is reached through is gone afterwards.
    const auto block = target_->ProgressState;
    target_ = nullptr;  // replaced by the run
    EXPECT_EQ(RunCommand(kTestCommand), WorkerResult::Succeeded);
    // Compares pointers: the new target and the worker must share the very same block, not one
    // with equal values. That is why the 5 written through the new target shows up in it below.
    EXPECT_EQ(CurrentTarget->ProgressState, block);
    EXPECT_EQ(g_worker.Progress(), block);
    EXPECT_EQ(block->ContinuousMode, 1);
    EXPECT_EQ(block->MorePhases, 1);
    EXPECT_EQ(block->ProgressDone, 5);
}

}  // namespace
