/*
 * Applies the JSON settings of a scenario to a flash controller: stored option words, fuse bytes
 * and the faults to simulate. Each key changes its own setting, and the option registers are
 * loaded once after the last key. CheckSecureFmcScenario runs the same code on a temporary
 * controller, so checking and applying follow the same rules.
 */
#include "sim/chip/secure/secure_fmc_scenario.h"

#include <nlohmann/json.hpp>

#include "sim/chip/fmc_scenario_fields.h"
#include "sim/chip/secure/secure_fmc_regs.h"

namespace qz::sim {

using nlohmann::json;
using namespace fmcfields;

void ApplySecureFmcScenario(const json& target, SecureFmc& fmc) {
    if (!target.is_object() || !target.contains("secureFlash")) {
        return;
    }
    const json& spec = target.at("secureFlash");
    if (!spec.is_object()) {
        Bad("secureFlash");
    }
    // The json type walks an object in sorted key order, not in the order of the text. So
    // `options` comes before `trustZone`, which then adjusts the word just stored: 0xFFFF00AA with
    // `trustZone` true becomes 0xFFFF80AA.
    for (const auto& [key, value] : spec.items()) {
        SecureFmcFaults& faults = fmc.Faults();
        if (key == "options") {
            if (!value.is_array() || value.size() > securefmc::kOptionWords) {
                Bad("secureFlash.options");
            }
            // A shorter list leaves the remaining stored words unchanged.
            for (size_t i = 0; i < value.size(); ++i) {
                fmc.StoredOptions()[i] =
                    static_cast<uint32_t>(Number(value[i], "secureFlash.options", UINT32_MAX));
            }
        } else if (key == "trustZone") {
            uint32_t& word0 = fmc.StoredOptions()[0];
            word0 = Flag(value, "secureFlash.trustZone") ? word0 | securefmc::kWord0TrustZone
                                                         : word0 & ~securefmc::kWord0TrustZone;
        } else if (key == "stuckBusy") {
            faults.stuckBusy = Flag(value, "secureFlash.stuckBusy");
        } else if (key == "refusedPage") {
            // 1023 is the highest page that the ten-bit fields of a range word can name.
            faults.refusedPage = static_cast<int32_t>(Number(value, "secureFlash.refusedPage", 1023));
        } else if (key == "optionProgramIgnored") {
            faults.optionProgramIgnored = Flag(value, "secureFlash.optionProgramIgnored");
        } else if (key == "efuseNeverEnds") {
            fmc.Efuse().Faults().neverEnds = Flag(value, "secureFlash.efuseNeverEnds");
        } else if (key == "efuseUnreadable") {
            fmc.Efuse().Faults().dataUnreadable = Flag(value, "secureFlash.efuseUnreadable");
        } else if (key == "obstatUnreadable") {
            faults.obstatUnreadable = Flag(value, "secureFlash.obstatUnreadable");
        } else if (key == "efuse") {
            // Fuse bytes in the data words' layout, from the first.
            if (!value.is_array() || value.size() > efuse::kFuseBytes) {
                Bad("secureFlash.efuse");
            }
            for (size_t i = 0; i < value.size(); ++i) {
                fmc.Efuse().Fuses()[i] = static_cast<uint8_t>(Number(value[i], "secureFlash.efuse", 0xFF));
            }
        } else if (key == "qspiStuckBusy") {
            // The value is parsed before the null test, so a wrong type is reported even for a
            // controller without QSPI, such as the one used for checking.
            const bool stuck = Flag(value, "secureFlash.qspiStuckBusy");
            if (fmc.Qspi() != nullptr) {
                fmc.Qspi()->Faults().stuckBusy = stuck;
            }
        } else if (key == "serialFlashStuckBusy") {
            const bool stuck = Flag(value, "secureFlash.serialFlashStuckBusy");
            if (fmc.Qspi() != nullptr) {
                fmc.Qspi()->Flash().Faults().stuckBusy = stuck;
            }
        } else if (key == "serialFlashSizeCode") {
            // The identification's size code in place of log2 of the size.
            const auto code = static_cast<int32_t>(Number(value, "secureFlash.serialFlashSizeCode", 0xFF));
            if (fmc.Qspi() != nullptr) {
                fmc.Qspi()->Flash().Faults().sizeCode = code;
            }
        } else if (key == "secureRangeWriteIgnored") {
            faults.secureRangeWriteIgnored = Flag(value, "secureFlash.secureRangeWriteIgnored");
        } else {
            // Unknown keys are refused, so a misspelt fault cannot go unnoticed.
            Bad("secureFlash." + key);
        }
    }
    // Loads the words directly, not through the controller's reload, so lifting protection here
    // does not erase the flash.
    fmc.LoadOptions();
}

void CheckSecureFmcScenario(const json& target) {
    SecureFmc scratch(SecureFmcLayout{});
    ApplySecureFmcScenario(target, scratch);
}

}  // namespace qz::sim
