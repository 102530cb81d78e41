// The RISC-V series 32501 and 32103 end to end: the programming library connects to a simulated
// RV32 chip (classic controller around the hart behind a RISC-V DTM) over HID and bulk probes,
// and the series object drives its routines in slices.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "Zorlib.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "sim/chip/classic_fmc.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/riscv/riscv_firmware.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/riscv_series.h"
#include "targets/target_globals.h"

namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kSram = 0x20000000;
constexpr int32_t kJtag = 0;

std::string Scenario(const std::string& transport, const std::string& part, const std::string& idcode,
                     const std::string& targetExtra = {}) {
    return R"({"probes": [{"transport": ")" + transport + R"(", "serial": "RV1", "target": {"part": ")" + part +
           R"(", "swj": false, "jtagChain": [{"riscvDtm": true, "idcode": ")" + idcode + R"("}])" +
           (targetExtra.empty() ? "" : ", " + targetExtra) + "}}]}";
}

[[maybe_unused]] std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

class RiscvSeriesSimTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        Zorlib_UnInit();
        sim_.reset();
        qz::platform::SetSleepScale(1.0);
    }

    // Starts the simulator and connects the programming library, which leaves the series object
    // of the recognised chip as the current target.
    void Connect(const std::string& part = "QZ32501C128", const std::string& idcode = "0x1E100C5B",
                 const std::string& targetExtra = {}) {
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(Scenario(GetParam(), part, idcode, targetExtra));
        ASSERT_EQ(Zorlib_Init(), 1);
        ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
        Zorlib_SetInterface(kJtag);
        ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
        ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    }

    std::vector<uint8_t> Flash(uint32_t address, size_t length) {
        std::vector<uint8_t> bytes(length);
        int32_t read = int32_t(length);
        EXPECT_EQ(Zorlib_Read(bytes.data(), address, &read), 1);
        return bytes;
    }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
};

TEST_P(RiscvSeriesSimTest, ConnectMakesTheSeriesObjectOfTheChip) {
    Connect();
    ASSERT_NE(dynamic_cast<QZ32MCU_32501*>(CurrentTarget.get()), nullptr);
    EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), "QZ32501C128");
    EXPECT_EQ(CurrentTarget->FlashEnd, kFlash + 128 * 1024 - 1);
}

TEST_P(RiscvSeriesSimTest, ProgramsFiveBytesThroughTheRingAndVerifies) {
    Connect();
    const std::vector<uint8_t> data = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(Zorlib_Download(reinterpret_cast<const char*>(data.data()), kFlash + 0x400, 5, 1), 1)
        << Zorlib_GetLastOperationState();
    const std::vector<uint8_t> back = Flash(kFlash + 0x400, 8);
    EXPECT_EQ(back, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xFF, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(Transports, RiscvSeriesSimTest, ::testing::Values("hid", "bulk"));

}  // namespace
