// The progress dialog's tick without a window: the verdict comes from the worker's result once it
// ended (never from 100 % or the failure flag alone), phase ends, colours, the elapsed time, and a
// close request that waits for the worker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/progress/progress_poll.h"

namespace {

using namespace qz::gui;

// Records what the poll asks of the dialog, one text per call.
struct RecordingDisplay : ProgressDisplay {
    std::vector<std::string> calls;
    BarColour colour{};
    int32_t pos = 0;
    std::string operation, detail, elapsed;
    bool timerStopped = false, okEnabled = false, ended = false;

    void SetBarColour(BarColour c) override {
        colour = c;
        calls.push_back("colour " + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                        std::to_string(c.blue));
    }
    void SetBarPos(int32_t p) override {
        pos = p;
        calls.push_back("pos " + std::to_string(p));
    }
    void ShowOperation(const std::string& t) override { operation = t; }
    void ShowDetail(const std::string& t) override { detail = t; }
    void ShowElapsed(const std::string& t) override { elapsed = t; }
    void StopTimer() override { timerStopped = true; }
    void EnableOk() override { okEnabled = true; }
    void EndWithCancel() override { ended = true; }
};

class ProgressPollTest : public ::testing::Test {
protected:
    void Tick(WorkerPhase worker, int64_t ms = 1500) {
        poll.Tick(&block, worker, ms, "Chip Erase", "Erasing....", display);
    }
    ProgressBlock block;
    ProgressPoll poll;
    RecordingDisplay display;
};

TEST_F(ProgressPollTest, RunningShowsBlueBarPercentAndElapsedAndWritesElapsedSeconds) {
    poll.Open();
    block.ProgressPercent = 42;
    Tick(WorkerPhase::Running, 1234);
    EXPECT_EQ(display.colour, kBarRunning);
    EXPECT_EQ(display.pos, 42);
    EXPECT_EQ(display.elapsed, "1.234 s");
    EXPECT_FLOAT_EQ(block.ElapsedSeconds.load(), 1.234f);
    EXPECT_FALSE(display.okEnabled);
    EXPECT_FALSE(display.timerStopped);
}

TEST_F(ProgressPollTest, HundredPercentWithoutMorePhasesIsNoVerdictWhileTheWorkerRuns) {
    poll.Open();
    block.ProgressPercent = 100;
    Tick(WorkerPhase::Running);
    EXPECT_EQ(display.detail, "");
    EXPECT_FALSE(display.okEnabled);
    EXPECT_FALSE(poll.VerdictShown());
    // The worker ends: the verdict is its result.
    Tick(WorkerPhase::Succeeded);
    EXPECT_EQ(display.detail, "Chip Erase Successfully!");
    EXPECT_EQ(display.elapsed, "1.500 s") << "the whole time, though no tick ran below 100 %";
    EXPECT_EQ(display.colour, kBarDone);
    EXPECT_EQ(display.pos, 100);
    EXPECT_TRUE(display.okEnabled);
    EXPECT_TRUE(display.timerStopped);
}

TEST_F(ProgressPollTest, AFailureFlagWhileRunningTurnsTheBarRedAndThePollGoesOn) {
    poll.Open();
    block.ProgressPercent = 30;
    block.OperationFailed = 1;
    Tick(WorkerPhase::Running);
    EXPECT_EQ(display.colour, kBarFailed);
    EXPECT_FALSE(display.okEnabled);
    EXPECT_FALSE(display.timerStopped);
    EXPECT_EQ(display.detail, "");
    Tick(WorkerPhase::Failed);
    EXPECT_EQ(display.detail, "Chip Erase Failed!");
    EXPECT_EQ(display.colour, kBarFailed);
    EXPECT_EQ(display.pos, 100);
    EXPECT_TRUE(display.okEnabled);
}

TEST_F(ProgressPollTest, TheWorkersResultDecidesWhateverTheBlockSays) {
    struct Case {
        WorkerPhase worker;
        int32_t failedFlag;
        int32_t percent;
        const char* verdict;
    };
    const Case cases[] = {
        {WorkerPhase::Succeeded, 0, 37, "Chip Erase Successfully!"},
        {WorkerPhase::Failed, 0, 100, "Chip Erase Failed!"},
        {WorkerPhase::Stopped, 0, 100, "Chip Erase Failed!"},
        {WorkerPhase::Succeeded, 1, 100, "Chip Erase Successfully!"},
    };
    for (const Case& c : cases) {
        RecordingDisplay fresh;
        display = fresh;
        poll.Open();
        block.OperationFailed = c.failedFlag;
        block.ProgressPercent = c.percent;
        Tick(c.worker);
        EXPECT_EQ(display.detail, c.verdict) << c.percent;
        EXPECT_TRUE(display.okEnabled);
        // Nothing changes after the verdict.
        display.detail.clear();
        Tick(WorkerPhase::Failed);
        EXPECT_EQ(display.detail, "");
    }
}

TEST_F(ProgressPollTest, APhaseEndShowsTheCurrentTextsAndAGreenBarUntilThePercentFalls) {
    poll.Open();
    block.ProgressPercent = 100;
    block.MorePhases = 1;
    poll.Tick(&block, WorkerPhase::Running, 10, "Programming Data", "Programming....", display);
    EXPECT_EQ(display.operation, "Programming Data");
    EXPECT_EQ(display.detail, "Programming....");
    EXPECT_EQ(display.colour, kBarDone);
    // Moved away and back: the colour change paints.
    EXPECT_EQ(std::vector<std::string>(display.calls.end() - 4, display.calls.end()),
              (std::vector<std::string>{"pos 100", "pos 99", "colour 0,255,0", "pos 100"}));
    block.ProgressPercent = 5;
    poll.Tick(&block, WorkerPhase::Running, 20, "Programming Data", "Programming....", display);
    EXPECT_EQ(display.colour, kBarRunning);
    EXPECT_EQ(display.pos, 5);
}

// A failed cycle shows a whole red bar at any percentage (an empty fixture is at 0 %, a known chip
// at 100 % with a phase end), and no verdict; the next cycle is blue or green again.
TEST_F(ProgressPollTest, ContinuousModeIsAWholeRedBarWhileRunningAndBlueAgainWithout) {
    for (const int32_t percent : {0, 50, 100}) {
        SCOPED_TRACE(percent);
        poll.Open();
        block.ProgressPercent = percent;
        block.MorePhases = percent == 100 ? 1 : 0;
        block.ContinuousMode = 1;
        Tick(WorkerPhase::Running);
        EXPECT_EQ(display.colour, kBarFailed);
        EXPECT_EQ(display.pos, 100);
        EXPECT_FALSE(display.okEnabled);
        block.ContinuousMode = 0;
        block.MorePhases = 0;
        Tick(WorkerPhase::Running);
        EXPECT_EQ(display.colour, percent == 100 ? kBarDone : kBarRunning);
        EXPECT_EQ(display.pos, percent);
    }
}

TEST_F(ProgressPollTest, AFailureValueOtherThanZeroOrOneIsNotCopied) {
    poll.Open();
    block.ProgressPercent = 20;
    Tick(WorkerPhase::Running);
    block.OperationFailed = 2;
    block.ProgressPercent = 80;
    Tick(WorkerPhase::Running);
    EXPECT_EQ(poll.Copies().ProgressPercent, 20);
    EXPECT_EQ(poll.Copies().OperationFailed, 0);
    EXPECT_EQ(display.colour, kBarRunning);
}

// The cause under a failed verdict is asked only once the worker has ended (it may ask the probe,
// which a running worker owns), and never for a success.
TEST_F(ProgressPollTest, AFailureCauseIsAskedOnlyAtAFailedVerdictOfAnEndedWorker) {
    const struct {
        WorkerPhase worker;
        int32_t failedFlag;
        std::string detail;
        int asked;
    } cases[] = {
        {WorkerPhase::Failed, 0, "Chip Erase Failed!\nthe probe left", 1},
        {WorkerPhase::Stopped, 1, "Chip Erase Failed!\nthe probe left", 1},
        {WorkerPhase::Succeeded, 1, "Chip Erase Successfully!", 0},
        {WorkerPhase::None, 1, "Chip Erase Failed!", 0},  // no worker ended: the probe is not asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        int asked = 0;
        ProgressPoll fresh;
        fresh.SetFailureCause([&asked] {
            ++asked;
            return std::string("the probe left");
        });
        fresh.Open();
        block.OperationFailed = c.failedFlag;
        RecordingDisplay shown;
        fresh.Tick(&block, WorkerPhase::Running, 10, "Chip Erase", "Erasing....", shown);
        EXPECT_EQ(asked, 0);
        fresh.Tick(&block, c.worker, 20, "Chip Erase", "Erasing....", shown);
        EXPECT_EQ(shown.detail, c.detail);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(ProgressPollTest, ACloseRequestWaitsForTheWorkerThenEndsWithoutAVerdict) {
    poll.Open();
    block.ProgressPercent = 60;
    EXPECT_FALSE(poll.RequestClose(WorkerPhase::Running));
    Tick(WorkerPhase::Running);
    EXPECT_FALSE(display.ended);
    Tick(WorkerPhase::Stopped);
    EXPECT_TRUE(display.ended);
    EXPECT_EQ(display.detail, "");
    EXPECT_FALSE(display.okEnabled);
    // Nothing runs: the close ends at once.
    poll.Open();
    EXPECT_TRUE(poll.RequestClose(WorkerPhase::Succeeded));
}

TEST_F(ProgressPollTest, TheCloseLeavesNothingDoneAndNoContinuousMode) {
    block.Start(1000);
    block.Add(600);
    block.ContinuousMode = 1;
    ResetProgressAfterClose(block);
    EXPECT_EQ(block.ProgressDone.load(), 0);
    EXPECT_EQ(block.ProgressPercent.load(), 0);
    EXPECT_EQ(block.ContinuousMode.load(), 0);
}

}  // namespace
