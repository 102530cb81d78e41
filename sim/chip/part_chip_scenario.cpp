/*
 * Turns the JSON `target` of a scenario into the PartChipConfig that a PartChip is built from.
 * Without a `part` there is no configuration; with one, each further field read here is optional
 * and keeps the struct's default when absent. Values of the wrong type or range throw
 * std::invalid_argument with a text that names the field. The finished configuration is then tried
 * on ClassicConfigForPart before it is returned, so the caller gets one whose part the model can
 * stand for.
 */
#include "sim/chip/part_chip_scenario.h"

#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/scenario/json_fields.h"

namespace qz::sim {

namespace {

using nlohmann::json;

// `key` serves only the error texts. The range test has to come before the cast: 4294967296 is
// refused, where the cast alone would turn it into 0.
uint32_t Word(const json& value, const std::string& key) {
    const std::optional<uint64_t> n = UnsignedNumber(value);
    if (!n) {
        throw std::invalid_argument("target: bad number for " + key);
    }
    if (*n > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument("target: value too large for " + key);
    }
    return static_cast<uint32_t>(*n);
}

// An absent key counts as false, which matches the defaults in PartChipFaults. A present one must
// be a JSON boolean, so 1, "true" and null are refused.
bool Flag(const json& object, const char* key) {
    if (!object.contains(key)) {
        return false;
    }
    if (!object.at(key).is_boolean()) {
        throw std::invalid_argument(std::string("target: faults.") + key + " must be true or false");
    }
    return object.at(key).get<bool>();
}

// The names a scenario may use for `faults.routine`. A new RoutineFault needs an entry here and a
// mention in the refusal text of ReadRoutineFault, which lists the names by hand.
constexpr NamedValue<RoutineFault> kRoutineFaults[] = {
    {"none", RoutineFault::None},
    {"neverAnswers", RoutineFault::NeverAnswers},
    {"errorStatus", RoutineFault::ErrorStatus},
    {"readPointerOutsideRing", RoutineFault::ReadPointerOutsideRing},
    {"readPointerStuck", RoutineFault::ReadPointerStuck},
    {"stallsBeforeLastBlock", RoutineFault::StallsBeforeLastBlock},
};

RoutineFault ReadRoutineFault(const json& value) {
    // A number or other non-string becomes a text that no table entry has, so it gets the same
    // refusal as a misspelt name.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    return NamedOrRefuse(
        text, kRoutineFaults,
        "target: faults.routine must be none, neverAnswers, errorStatus, readPointerOutsideRing, "
        "readPointerStuck or stallsBeforeLastBlock");
}

}  // namespace

std::optional<PartChipConfig> ReadPartChipConfig(const json& target) {
    // No `part` is not an error: the caller gets nullopt, and the other keys are not looked at.
    if (!target.is_object() || !target.contains("part")) {
        return std::nullopt;
    }
    PartChipConfig config;
    if (!target.at("part").is_string()) {
        throw std::invalid_argument("target: part must be a part number text");
    }
    config.part = target.at("part").get<std::string>();
    if (target.contains("uid")) {
        const json& uid = target.at("uid");
        if (!uid.is_array() || uid.size() != 3) {
            throw std::invalid_argument("target: uid must be an array of three words");
        }
        config.uid = std::array<uint32_t, 3>{Word(uid[0], "uid"), Word(uid[1], "uid"), Word(uid[2], "uid")};
    }
    if (target.contains("idWords")) {
        const json& id = target.at("idWords");
        if (!id.is_array() || id.size() != 2) {
            throw std::invalid_argument("target: idWords must be an array of two words");
        }
        config.idWords = std::array<uint32_t, 2>{Word(id[0], "idWords"), Word(id[1], "idWords")};
    }
    if (target.contains("flashSizeWord")) {
        const uint32_t kb = Word(target.at("flashSizeWord"), "flashSizeWord");
        // Word lets through 32 bits, but the field holds 16: 65536 would be stored as 0 without
        // this test, while 65535 (0xFFFF, a blank size word) is still accepted.
        if (kb > 0xFFFF) {
            throw std::invalid_argument("target: flashSizeWord must be a half-word");
        }
        config.flashSizeWord = static_cast<uint16_t>(kb);
    }
    if (target.contains("sliceInstructions")) {
        config.sliceInstructions = Word(target.at("sliceInstructions"), "sliceInstructions");
        // This is the number of instructions the core runs per probe packet, so with 0 it would
        // never advance.
        if (config.sliceInstructions == 0) {
            throw std::invalid_argument("target: sliceInstructions must be at least 1");
        }
    }
    if (target.contains("secureDebug")) {
        if (!target.at("secureDebug").is_boolean()) {
            throw std::invalid_argument("target: secureDebug must be true or false");
        }
        config.secureDebug = target.at("secureDebug").get<bool>();
    }
    if (target.contains("unmodelledRegisters")) {
        const json& rule = target.at("unmodelledRegisters");
        const std::string text = rule.is_string() ? rule.get<std::string>() : std::string();
        if (text != "report" && text != "busError") {
            throw std::invalid_argument("target: unmodelledRegisters must be report or busError");
        }
        // Only the two accepted texts get this far, so one comparison settles the choice.
        config.unmodelledAreBusErrors = text == "busError";
    }
    if (target.contains("uidReadProtected")) {
        if (!target.at("uidReadProtected").is_boolean()) {
            throw std::invalid_argument("target: uidReadProtected must be true or false");
        }
        config.uidReadProtected = target.at("uidReadProtected").get<bool>();
    }
    if (target.contains("faults") && target.at("faults").is_object()) {
        const json& f = target.at("faults");
        config.faults.neverHalts = Flag(f, "neverHalts");
        config.faults.regReadyNeverSet = Flag(f, "regReadyNeverSet");
        config.faults.resumeRefused = Flag(f, "resumeRefused");
        config.faults.registerWritesRefused = Flag(f, "registerWritesRefused");
        config.faults.sramWritesRefused = Flag(f, "sramWritesRefused");
        if (f.contains("routine")) {
            config.faults.routine = ReadRoutineFault(f.at("routine"));
        }
    }
    // Called for its exceptions alone; the chip configuration it builds is dropped. No core exists
    // yet, so the `core` argument keeps its null default, which the resume fault's rule tests for
    // before use.
    ClassicConfigForPart(config);  // an unknown or unsupported part fails here, with the scenario
    return config;
}

}  // namespace qz::sim
