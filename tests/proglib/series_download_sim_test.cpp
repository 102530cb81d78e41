// Every table part of the classic controller's series with routines of their own: a download
// through the programming library (erase, programming by the routine in SRAM, checksum
// verification) reads back equal, and the blank check names the first programmed byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zorlib.h"
#include "chipdb/chip_table.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"
#include "targets/target_globals.h"

namespace {

std::string PartScenario(const std::string& part) {
    return R"({"probes": [{"transport": "bulk", "serial": "ZV1", "target": {"part": ")" + part +
           R"(", "wire": "swd"}}]})";
}

std::string Pattern(size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>(i * 29 + seed);
    }
    return data;
}

class SeriesDownloadSimTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        Zorlib_UnInit();
        qz::platform::SetSleepScale(1.0);
    }
};

TEST_P(SeriesDownloadSimTest, DownloadReadsBackAndBlankCheckFindsIt) {
    qz::sim::testing::SimFixture sim(PartScenario(GetParam()));
    ASSERT_EQ(Zorlib_Init(), 1);
    ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
    ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    ASSERT_STREQ(Zorlib_GetMCUPartNo(), GetParam());
    QZ32MCU& target = *CurrentTarget;

    // Odd start and length: partial units at both ends, across a page boundary.
    const uint32_t address = target.FlashBase + 0x1FF3;
    const std::string data = Pattern(5001, 7);
    ASSERT_EQ(Zorlib_Download(data.data(), address, int32_t(data.size()), 1), 1) << Zorlib_GetLastOperationState();
    std::string back(data.size(), '\0');
    int32_t length = int32_t(back.size());
    ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(back.data()), address, &length), 1);
    EXPECT_EQ(back, data);

    uint32_t firstNotBlank = 0xDEAD;
    EXPECT_EQ(target.BlankCheck(target.FlashBase + 0x1000, 0x1000, firstNotBlank), 0);
    EXPECT_EQ(firstNotBlank, address);
    EXPECT_EQ(target.BlankCheck(target.FlashBase + 0x4000, 0x1000, firstNotBlank), 1);
    EXPECT_EQ(firstNotBlank, 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, SeriesDownloadSimTest,
                         ::testing::Values("QZ3231SC128", "QZ3233SR512", "QZ3233SZ2048", "QZ3235C064", "QZ3237C128",
                                           "QZ3237R256E", "QZ3239R512", "QZ32201C128", "QZ32201R256",
                                           "QZ32201V512", "QZ32301C064", "QZ32303C128", "QZ3255R256"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
