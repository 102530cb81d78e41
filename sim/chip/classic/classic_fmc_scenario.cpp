/*
 * Carries the flash faults and option bytes of a JSON target over to a ClassicFmc. Faults are
 * written straight into the controller's fault record, and option bytes go through SetOptionBytes,
 * so they are in force at once without a reset. The check function runs the same code on a
 * temporary controller, so checking and applying follow the same rules.
 */
#include "sim/chip/classic/classic_fmc_scenario.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/classic/series_fmc.h"
#include "sim/chip/fmc_scenario_fields.h"
#include "sim/chip/part_chip.h"
#include "sim/chip/part_chip_scenario.h"
#include "sim/scenario/json_fields.h"

namespace qz::sim {

using nlohmann::json;
using namespace fmcfields;

// Each section is optional, and an absent section or fault key leaves the controller's present
// setting alone. Faults are stored as they are read, so an exception midway keeps those already
// set.
void ApplyClassicFmcScenario(const json& target, ClassicFmc& fmc) {
    if (!target.is_object()) {
        return;
    }
    if (const auto faults = target.find("flashFaults"); faults != target.end()) {
        if (!faults->is_object()) {
            Bad("flashFaults");
        }
        ClassicFmcFaults& f = fmc.Faults();
        for (const auto& [key, value] : faults->items()) {
            const std::string name = "flashFaults." + key;
            if (key == "stuckBusy") {
                f.stuckBusy = Flag(value, name);
            } else if (key == "pageWillNotErase") {
                f.pageWillNotErase = static_cast<uint32_t>(Number(value, name, UINT32_MAX));
            } else if (key == "cellsWillNotProgram") {
                // {"at": address, "size": bytes}
                if (!value.is_object() || value.size() != 2 || !value.contains("at") ||
                    !value.contains("size")) {
                    Bad(name);
                }
                f.cellsWillNotProgramAt =
                    static_cast<uint32_t>(Number(value.at("at"), name + ".at", UINT32_MAX));
                f.cellsWillNotProgramSize =
                    static_cast<uint32_t>(Number(value.at("size"), name + ".size", UINT32_MAX));
            } else if (key == "optionProgramIgnored") {
                f.optionProgramIgnored = Flag(value, name);
            } else if (key == "optionWriteEnableNeverSet") {
                f.optionWriteEnableNeverSet = Flag(value, name);
            } else if (key == "optionProgramFails") {
                f.optionProgramFails = Flag(value, name);
            } else if (key == "endFlagNeverSet") {
                f.endFlagNeverSet = Flag(value, name);
            } else if (key == "firstOptionUnitAfterErase") {
                using UnitFault = ClassicFmcFaults::OptionUnitFault;
                const std::string text = value.is_string() ? value.get<std::string>() : std::string();
                if (text != "refused" && text != "staysBusy") {
                    throw std::invalid_argument(name + " must be refused or staysBusy");
                }
                // Only two texts pass the check above, so whatever is not refused must be
                // staysBusy.
                f.firstOptionUnitAfterErase = text == "refused" ? UnitFault::Refused : UnitFault::StaysBusy;
            } else if (key == "optionWordStartError") {
                f.optionWordStartError = Flag(value, name);
            } else if (key == "failProgramWrite") {
                f.failProgramWrite = static_cast<uint32_t>(Number(value, name, UINT32_MAX));
            } else {
                // A misspelt fault name stops the scenario, which would otherwise run without the
                // fault it asked for.
                throw std::invalid_argument("unknown key " + name);
            }
        }
    }
    if (const auto options = target.find("optionBytes"); options != target.end()) {
        // The list must cover the controller's whole option block, whose size depends on the part.
        if (!options->is_array() || options->size() != fmc.OptionBytes().size()) {
            Bad("optionBytes");
        }
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < options->size(); ++i) {
            // Complement bytes are taken as given and not generated, so a scenario can set up a
            // mismatched pair and see OBERR.
            bytes.push_back(static_cast<uint8_t>(Number((*options)[i], "optionBytes", 0xFF)));
        }
        fmc.SetOptionBytes(bytes);
    }
}

void CheckClassicFmcScenario(const json& target) {
    // The part's own controller, so that its option-byte size applies.
    ClassicFlashLayout layout;
    // Without a part in the target, the default classic layout with 16 option bytes is used.
    if (const std::optional<PartChipConfig> part = ReadPartChipConfig(target)) {
        layout = ClassicConfigForPart(*part).flash;
    }
    // One page is enough, because applying a scenario does not touch the flash array.
    layout.flashSize = layout.bank0PageSize;
    // The controller lives only for this statement; what matters is whether applying the scenario
    // throws.
    ApplyClassicFmcScenario(target, *MakeClassicFmc(layout, {}));
}

}  // namespace qz::sim
