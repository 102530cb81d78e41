// A part of series 32101 (TrustZone) on the simulated probe's wire, reached through the series
// object that the class registry makes for the recognised chip, as the connect does.
#pragma once

#include "sim/chip/secure/secure_chip.h"
#include "sim/chip/secure/secure_fmc_regs.h"
#include "targets/class_registry.h"
#include "targets/secure/secure_series.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {

inline constexpr const char* k32101 = "QZ32101R256";           // 256 KB, 2 KB pages
inline constexpr const char* k32101Flashless = "QZ32101Q000";  // no flash: a serial flash

inline std::vector<uint8_t> Pattern(size_t length, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    }
    return bytes;
}

// The sum of the little-endian words covering the bytes (the tail padded with 0xFF).
inline uint32_t WordSum(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
               uint32_t(bytes[i + 3]) << 24;
    }
    return sum;
}

inline bool AllAre(const std::vector<uint8_t>& bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

class SecureSimTest : public ClassicSimTest {
protected:
    // `secureFlash` is the scenario object of the controller (TrustZone, option words, faults).
    void StartSeries(const std::string& secureFlash = "{}", const std::string& part = k32101) {
        Start(part, R"("secureFlash": )" + secureFlash);
        SwitchToSeriesObject();
    }

    QZ32MCU_32101& Series() { return dynamic_cast<QZ32MCU_32101&>(*target_); }

    qz::sim::SecureFmc& Controller() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return qz::sim::SecureFmcOf(
                bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip());
        });
    }
    std::vector<uint8_t> FlashBytesAt(uint32_t address, uint32_t length) {
        auto bytes = Controller().FlashBytes();
        const uint32_t offset = (address & ~qz::sim::securefmc::kSecureAliasBit) - 0x08000000;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillAll(uint8_t value) {
        std::fill(Controller().FlashBytes().begin(), Controller().FlashBytes().end(), value);
    }
};

}  // namespace qz::targets::testing
