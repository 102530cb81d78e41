// A part of series 32101 (TrustZone) on the simulated probe's wire, reached through the series
// object that the class registry makes for the recognised chip, as the connect does.
#pragma once

#include "sim/chip/secure_chip.h"
#include "sim/chip/secure_fmc_regs.h"
#include "targets/class_registry.h"
#include "targets/secure_series.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {

inline constexpr const char* k32101 = "QZ32101R256";           // 256 KB, 2 KB pages
inline constexpr const char* k32101Flashless = "QZ32101Q000";  // no flash: a serial flash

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
