// The progress rules, and the texts and counters that another thread reads while an operation runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "targets/progress_state.h"
#include "targets/qz32mcu.h"

namespace {

// Checks how done and total become a percentage, and that state and text can be read while, or
// after, another owner changes them. The table cases set the counters directly and call Update,
// while the block tests go through Start, Add and Finish, which keep the percentage current
// themselves. The text tests rely on one rule: a pointer from Text outlives later changes, so a
// reader needs no lock.
struct PercentCase {
    int64_t done;
    int64_t total;
    int32_t before;
    int32_t expected;
};

class ProgressPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressPercent, FollowsTheProgressRules) {
    const PercentCase& c = GetParam();
    ProgressBlock progress;
    // Seeded before Update so that the zero-total row can show 37 surviving.
    progress.ProgressPercent = c.before;
    progress.ProgressDone = c.done;
    progress.ProgressTotal = c.total;
    progress.Update();
    EXPECT_EQ(progress.ProgressPercent.load(), c.expected);
}

// Quotients truncate: 8388607 * 100 / 8388608 is just under 100 and gives 99. For 25 << 20 the
// product with 100 is 2621440000, past the signed 32-bit limit of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProgressPercent,
    ::testing::Values(PercentCase{5, 0, 37, 37},                      // total 0: unchanged
                      PercentCase{50, 200, 0, 25},                    //
                      PercentCase{300, 200, 0, 100},                  // done above total
                      PercentCase{-5, 200, 0, 100},                   // negative quotient
                      PercentCase{5, -200, 0, 100},                   //
                      PercentCase{25 << 20, 30 << 20, 0, 83},         // above 20 MB: no 32-bit overflow
                      PercentCase{(8LL << 20) - 1, 8LL << 20, 0, 99}  // never 100 before the end
                      ));

TEST(ProgressBlock, StartClearsTheCountersAndTheFailureFlag) {
    ProgressBlock progress;
    progress.ProgressDone = 7;
    progress.ProgressPercent = 50;
    progress.OperationFailed = 1;
    progress.Start(1000);
    EXPECT_EQ(progress.ProgressTotal.load(), 1000);
    EXPECT_EQ(progress.ProgressDone.load(), 0);
    EXPECT_EQ(progress.ProgressPercent.load(), 0);
    EXPECT_EQ(progress.OperationFailed.load(), 0);
    progress.Add(250);
    EXPECT_EQ(progress.ProgressPercent.load(), 25);
    // Only 250 of 1000 were added, so Finish itself has to bring the count up to the total.
    progress.Finish();
    EXPECT_EQ(progress.ProgressDone.load(), 1000);
    EXPECT_EQ(progress.ProgressPercent.load(), 100);
}

TEST(ProgressBlock, OutlivesTheTargetObjectThatUpdatedIt) {
    std::shared_ptr<ProgressBlock> watched;
    {
        auto target = std::make_unique<QZ32MCU>();
        // This shared reference keeps the block alive when the target is destroyed at the end of
        // the scope.
        watched = target->ProgressState;
        target->StartProgress(64);
        target->AddProgress(32);
        target->ProgressState->OperationState = "Erasing complete!";
    }
    EXPECT_EQ(watched->ProgressPercent.load(), 50);
    EXPECT_STREQ(watched->OperationState.Text(), "Erasing complete!");
}

TEST(OperationText, PointersHandedOutStayValidAfterLaterTexts) {
    OperationText text;
    EXPECT_STREQ(text.Text(), "");
    // The joined string is a temporary that dies with this statement, so the text must hold its
    // own copy.
    text.Set(std::string("Programming ") + "0x08000000");
    const char* first = text.Text();
    text = "Halt CPU failed!";
    text.Clear();
    EXPECT_STREQ(first, "Programming 0x08000000");
    EXPECT_TRUE(text.IsEmpty());
    text.Set(static_cast<const char*>(nullptr));
    EXPECT_STREQ(text.Text(), "");
}

TEST(OperationText, EqualTextsShareOneCopy) {
    // The second string is built at run time, so merged literals cannot make the two equal.
    EXPECT_EQ(PooledText("Run CPU failed!"), PooledText(std::string("Run CPU ") + "failed!"));
}

TEST(OperationText, ReaderOnAnotherThreadAlwaysSeesAWholeText) {
    OperationText text;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const char* seen = text.Text();
            const size_t n = std::strlen(seen);
            // Empty is allowed because the reader may run before the first Set.
            ASSERT_TRUE(n == 0 || seen[0] == 'S');
        }
    });
    for (int i = 0; i < 2000; ++i) {
        text.Set("State " + std::to_string(i % 50));
    }
    // Must precede the join, or the reader would loop forever.
    stop = true;
    reader.join();
}

}  // namespace
