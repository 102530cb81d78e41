/*
 * Carries the sector flash controller's settings from a scenario's JSON into a SectorFmc. Fault
 * flags are set first and the option words last; a bad value throws midway, so whatever was
 * applied before it stays applied. The check runs the same apply code on a throwaway controller,
 * so the two cannot drift apart in what they accept.
 */
#include "sim/chip/sector/sector_fmc_scenario.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/chip/fmc_scenario_fields.h"

namespace qz::sim {

namespace {

using nlohmann::json;
using namespace fmcfields;

// A JSON integer or a text such as "0x0FFFAAEC", at most 32 bits. Unlike the other readers', a
// signed JSON integer is refused even when not negative.
uint32_t Word(const json& value, const std::string& key) {
    // The JSON parser stores a non-negative literal as unsigned, so in parsed text this catches
    // negative numbers; a json built in C++ from a plain int 5 is signed and is refused too.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        Bad(key);
    }
    return static_cast<uint32_t>(Number(value, key, UINT32_MAX));
}

}  // namespace

void ApplySectorFmcScenario(const json& target, SectorFmc& fmc) {
    if (!target.is_object()) {
        return;
    }
    if (const auto faults = target.find("sectorFlashFaults"); faults != target.end()) {
        if (!faults->is_object()) {
            Bad("sectorFlashFaults");
        }
        for (const auto& [key, value] : faults->items()) {
            const std::string name = "sectorFlashFaults." + key;
            if (key == "stuckBusy") {
                fmc.Faults().stuckBusy = Flag(value, name);
            } else if (key == "optionStartIgnored") {
                fmc.Faults().optionStartIgnored = Flag(value, name);
            } else if (key == "optionBlocksUnreadable") {
                fmc.Faults().optionBlocksUnreadable = Flag(value, name);
            } else if (key == "obctl0Unreadable") {
                fmc.Faults().obctl0Unreadable = Flag(value, name);
            } else {
                // Throwing here keeps a misspelt fault key from passing as a fault that is simply
                // off.
                throw std::invalid_argument("unknown key " + name);
            }
        }
    }
    if (const auto words = target.find("sectorOptionWords"); words != target.end()) {
        if (!words->is_array() || words->size() != 2) {
            Bad("sectorOptionWords");
        }
        // Both words are converted before the call, so a bad second word leaves the controller's
        // option words as they were.
        fmc.SetOptionWords(Word((*words)[0], "sectorOptionWords"), Word((*words)[1], "sectorOptionWords"));
    }
}

void CheckSectorFmcScenario(const json& target) {
    SectorFlashLayout layout;
    layout.sectors = {SectorSpan{layout.flashBase, 0x4000}};
    SectorFmc scratch(layout);
    ApplySectorFmcScenario(target, scratch);
}

}  // namespace qz::sim
