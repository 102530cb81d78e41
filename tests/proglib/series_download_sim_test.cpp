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

struct PartCase {
    const char* part;
    uint32_t corePart;  // CPUID part number of the core the part runs on
};

constexpr uint32_t kCortexM4 = 0xC24;
constexpr uint32_t kCortexM23 = 0xD20;
constexpr uint32_t kCortexM33 = 0xD21;

class SeriesDownloadSimTest : public ::testing::TestWithParam<PartCase> {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        Zorlib_UnInit();
        qz::platform::SetSleepScale(1.0);
    }
};

TEST_P(SeriesDownloadSimTest, DownloadReadsBackAndBlankCheckFindsIt) {
    const PartCase& c = GetParam();
    qz::sim::testing::SimFixture sim(PartScenario(c.part));
    ASSERT_EQ(Zorlib_Init(), 1);
    ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
    ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    ASSERT_STREQ(Zorlib_GetMCUPartNo(), c.part);
    EXPECT_EQ(AccessPortTable.Entries[0][5], c.corePart) << "the core of the chip table";
    QZ32MCU& target = *CurrentTarget;

    // Odd start and length: partial units at both ends, across a page boundary.
    const uint32_t address = target.FlashBase + 0x1FF3;
    const std::string data = Pattern(5001, 7);
    ASSERT_EQ(Zorlib_Download(data.data(), address, int32_t(data.size()), 1), 1)
        << Zorlib_GetLastOperationState();
    std::string back(data.size(), '\0');
    int32_t length = int32_t(back.size());
    ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(back.data()), address, &length), 1);
    EXPECT_EQ(back, data);

    uint32_t firstNotBlank = 0xDEAD;
    EXPECT_EQ(target.BlankCheck(target.FlashBase + 0x1000, 0x1000, firstNotBlank), 0);
    EXPECT_EQ(firstNotBlank, address);
    EXPECT_EQ(target.BlankCheck(target.FlashBase + 0x4000, 0x1000, firstNotBlank), 1);
    EXPECT_EQ(firstNotBlank, 0u);

    // Parts with a second bank: a download across its start.
    if (target.Bank1Start > target.FlashBase && target.Bank1Start <= target.FlashEnd) {
        const uint32_t across = target.Bank1Start - 0x403;
        const std::string more = Pattern(0x900, 3);
        ASSERT_EQ(Zorlib_Download(more.data(), across, int32_t(more.size()), 1), 1)
            << Zorlib_GetLastOperationState();
        back.assign(more.size(), '\0');
        length = int32_t(back.size());
        ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(back.data()), across, &length), 1);
        EXPECT_EQ(back, more);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SeriesDownloadSimTest,
    ::testing::Values(PartCase{"QZ3231SC128", kCortexM4}, PartCase{"QZ3233SR512", kCortexM4},
                      PartCase{"QZ3233SZ2048", kCortexM4}, PartCase{"QZ3235C064", kCortexM23},
                      PartCase{"QZ3237C128", kCortexM23}, PartCase{"QZ3237R256E", kCortexM23},
                      PartCase{"QZ3239R512", kCortexM33}, PartCase{"QZ32201C128", kCortexM33},
                      PartCase{"QZ32201R256", kCortexM33}, PartCase{"QZ32201V512", kCortexM33},
                      PartCase{"QZ32301C064", kCortexM23}, PartCase{"QZ32303C128", kCortexM23},
                      PartCase{"QZ3255R256", kCortexM33}),
    [](const auto& info) { return std::string(info.param.part); });

}  // namespace
