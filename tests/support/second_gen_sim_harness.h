// A part of series 32305 or 32305L on the simulated probe's wire, reached through the series
// object that the class registry makes for the recognised chip, as the connect does.
#pragma once

#include "sim/chip/secondgen/second_gen_chip.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"
#include "targets/class_registry.h"
#include "targets/secondgen/second_gen_series.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {

inline constexpr const char* k32305 = "QZ32305C064";    // 64 KB, 1 KB pages
inline constexpr const char* k32305L = "QZ32305LC032";  // 32 KB, 1 KB pages, 2 KB data flash

class SecondGenSimTest : public ClassicSimTest {
protected:
    // Connects and recognises the part with a plain object, then replaces it by the series
    // object, which builds its lists and reads the option bytes.
    void StartSeries(const std::string& partNo, const std::string& targetKeys = {}) {
        Start(partNo, targetKeys);
        SwitchToSeriesObject();
    }

    QZ32MCU_32305& Series() { return dynamic_cast<QZ32MCU_32305&>(*target_); }

    qz::sim::SecondGenFmc& Controller() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return qz::sim::SecondGenFmcOf(
                bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip());
        });
    }
    std::vector<uint8_t> MainAt(uint32_t address, uint32_t length) {
        auto bytes = Controller().FlashBytes();
        const uint32_t offset = address - 0x08000000;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    std::vector<uint8_t> DataAt(uint32_t address, uint32_t length) {
        auto bytes = Controller().DataFlashBytes();
        const uint32_t offset = address - 0x08800000;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillMain(uint8_t value) {
        std::fill(Controller().FlashBytes().begin(), Controller().FlashBytes().end(), value);
    }
    void FillData(uint8_t value) {
        std::fill(Controller().DataFlashBytes().begin(), Controller().DataFlashBytes().end(), value);
    }
    static uint32_t Register(uint32_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(QZDAP_ReadD32(0x40022000 + offset, &value), 0u);
        return value;
    }
};

inline bool AllErased(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

inline bool AllEqual(const std::vector<uint8_t>& bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

}  // namespace qz::targets::testing
