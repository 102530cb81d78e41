#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(SleepTest, ScaleZeroMakesLongWaitsReturnAtOnce) {
    qz::platform::SetSleepScale(0.0);
    const auto start = std::chrono::steady_clock::now();
    qz::platform::SleepMs(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    qz::platform::SetSleepScale(1.0);
}

TEST(SleepTest, NegativeScaleIsTreatedAsZero) {
    qz::platform::SetSleepScale(-3.0);
    EXPECT_EQ(qz::platform::SleepScale(), 0.0);
    qz::platform::SetSleepScale(1.0);
}

}  // namespace
