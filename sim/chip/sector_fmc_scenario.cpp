/*
 * Reads the sector flash controller's scenario keys with its own strict converters and sets them
 * on a SectorFmc. Faults go in before the option words, and the first bad value throws, leaving
 * earlier settings in place. Checking a scenario means applying it to a scratch controller and
 * letting the same exceptions out.
 */
#include "sim/chip/sector_fmc_scenario.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace qz::sim {

namespace {

using nlohmann::json;

// Being noreturn, it lets the converters below call it on a bad value without a fallback result.
[[noreturn]] void Bad(const std::string& key) {
    throw std::invalid_argument("bad value of " + key);
}

// A JSON integer or a text such as "0x0FFFAAEC", at most 32 bits.
uint32_t Word(const json& value, const std::string& key) {
    uint64_t n = 0;
    // Negative integers and fractions match neither branch and end in Bad.
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        size_t used = 0;
        try {
            // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10 and "010" is octal
            // 8.
            n = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            Bad(key);
        }
        // stoull stops at the first character it can't use, so "12zz" would pass as 12 without the
        // length test. It also wraps negative text modulo 2^64: "-18446744073709551615" would
        // become 1 and get past the 32-bit limit below.
        if (used != text.size() || text.empty() || text[0] == '-') {
            Bad(key);
        }
    } else {
        Bad(key);
    }
    if (n > UINT32_MAX) {
        Bad(key);
    }
    return static_cast<uint32_t>(n);
}

bool Flag(const json& value, const std::string& key) {
    if (!value.is_boolean()) {
        Bad(key);
    }
    return value.get<bool>();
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
            } else {
                throw std::invalid_argument("unknown key " + name);
            }
        }
    }
    if (const auto words = target.find("sectorOptionWords"); words != target.end()) {
        if (!words->is_array() || words->size() != 2) {
            Bad("sectorOptionWords");
        }
        // Word throws before SetOptionWords is entered, so the pair is never half applied.
        fmc.SetOptionWords(Word((*words)[0], "sectorOptionWords"), Word((*words)[1], "sectorOptionWords"));
    }
}

void CheckSectorFmcScenario(const json& target) {
    SectorFlashLayout layout;
    // One 0x4000-byte sector gives the scratch controller a layout; its contents play no part in
    // reading the keys.
    layout.sectors = {SectorSpan{layout.flashBase, 0x4000}};
    SectorFmc scratch(layout);
    ApplySectorFmcScenario(target, scratch);
}

}  // namespace qz::sim
