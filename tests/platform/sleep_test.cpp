/*
 * Checks that the sleep scale shortens waits while the tally still counts the requested time. The
 * scale is shared by the whole process, so each test sets it back to 1.0 at its end.
 */
#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(SleepTest, ScaleZeroMakesLongWaitsReturnAtOnce) {
    qz::platform::SetSleepScale(0.0);
    const auto start = std::chrono::steady_clock::now();
    qz::platform::SleepMs(60000);
    // Only tells a full wait from none: a loaded machine never takes half a minute to yield.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    qz::platform::SetSleepScale(1.0);
}

TEST(SleepTest, NegativeScaleIsTreatedAsZero) {
    qz::platform::SetSleepScale(-3.0);
    EXPECT_EQ(qz::platform::SleepScale(), 0.0);
    qz::platform::SetSleepScale(1.0);
}

TEST(SleepTest, TallyCountsRequestedMillisecondsWhateverTheScale) {
    qz::platform::SetSleepScale(0.0);
    const qz::platform::SleepTally before = qz::platform::SleepTallyNow();
    qz::platform::SleepMs(10);
    qz::platform::SleepMs(0);
    qz::platform::SleepMs(5000);
    const qz::platform::SleepTally after = qz::platform::SleepTallyNow();
    EXPECT_EQ(after.calls - before.calls, 3u);
    // The tally keeps running across tests, so only differences count: 10 + 0 + 5000 gives 5010,
    // and the wait of zero still counts as a call.
    EXPECT_EQ(after.requestedMs - before.requestedMs, 5010u);
    qz::platform::SetSleepScale(1.0);
}

}  // namespace
