/*
 * Reads the `hpFlash` object of a scenario target and sets its faults and option word on whichever
 * controllers the chip has. One walk over the keys serves both entry points: ApplyHpScenario hands
 * it the chip's controllers, while CheckHpScenario hands it null pointers, so the same values are
 * parsed and refused with no chip changed. A target without `hpFlash` passes through both
 * untouched.
 */
#include "sim/chip/hp/hp_scenario.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "sim/chip/fmc_scenario_fields.h"
#include "sim/chip/hp/hp_chip.h"

namespace qz::sim {

using nlohmann::json;
using namespace fmcfields;

namespace {

// The chip's controllers, any of them null; all null only checks the keys.
struct HpDevices {
    HpFmc* hp = nullptr;
    DualFmc* dual = nullptr;
    HpOtpController* otp = nullptr;
};

void Apply(const json& target, const HpDevices& d) {
    if (!target.is_object() || !target.contains("hpFlash")) {
        return;
    }
    const json& spec = target.at("hpFlash");
    if (!spec.is_object()) {
        Bad("hpFlash");
    }
    // Settings take hold key by key, so an exception leaves the earlier ones in place;
    // CheckHpScenario meets the same errors without touching a chip.
    for (const auto& [key, value] : spec.items()) {
        const std::string where = "hpFlash." + key;
        if (key == "stuckBusy") {
            // Parsed before the null tests, here and in the branches below, so a malformed value
            // is refused even when the chip lacks that controller.
            const bool on = Flag(value, where);
            if (d.hp != nullptr) {
                d.hp->Faults().stuckBusy = on;
            }
            if (d.dual != nullptr) {
                d.dual->Faults().stuckBusy = on;
            }
        } else if (key == "wpErrorAlways") {
            const bool on = Flag(value, where);
            if (d.hp != nullptr) {
                d.hp->Faults().wpErrorAlways = on;
            }
        } else if (key == "optionProgramIgnored") {
            const bool on = Flag(value, where);
            if (d.hp != nullptr) {
                d.hp->Faults().optionProgramIgnored = on;
            }
        } else if (key == "optionWritesFailing") {
            const auto count = static_cast<uint32_t>(Number(value, where, UINT32_MAX));
            if (d.dual != nullptr) {
                d.dual->Faults().optionWritesFailing = count;
            }
        } else if (key == "eraseError") {
            const bool on = Flag(value, where);
            if (d.dual != nullptr) {
                d.dual->Faults().eraseError = on;
            }
        } else if (key == "otpNeverDone") {
            const bool on = Flag(value, where);
            if (d.otp != nullptr) {
                d.otp->Faults().neverDone = on;
            }
        } else if (key == "hsmOption") {
            const auto word = static_cast<uint32_t>(Number(value, where, UINT32_MAX));
            if (d.dual != nullptr) {
                d.dual->StoreHsmOption(word);
            }
        } else {
            // Key names are compared exactly, so `stuckbusy` ends here and is reported as
            // `hpFlash.stuckbusy`.
            Bad(where);
        }
    }
}

}  // namespace

void ApplyHpScenario(const json& target, ClassicChip& chip) {
    Apply(target, HpDevices{HpFmcOf(chip), DualFmcOf(chip), HpOtpOf(chip)});
}

void CheckHpScenario(const json& target) {
    Apply(target, HpDevices{});
}

}  // namespace qz::sim
