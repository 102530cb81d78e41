/*
 * Turns the "riscv" object of a probe's target into a RiscvConfig, checking it on the way. The
 * keys of each object are held against a fixed list before its values are read, so a misspelt key
 * stops the load instead of leaving a default in force. Absent keys take their defaults partly
 * from the config structs and partly from the fallbacks passed here. The first bad value throws,
 * so a caller gets a whole configuration or none.
 */
#include "sim/riscv/riscv_config.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "sim/scenario/json_fields.h"

namespace qz::sim {

namespace {

using nlohmann::json;

void CheckKeys(const json& object, const std::set<std::string>& known, const char* where) {
    // The type test comes first because items() also walks an array, whose indices would then be
    // reported as unknown keys.
    if (!object.is_object()) {
        throw std::invalid_argument(std::string("riscv: ") + where + " must be an object");
    }
    for (const auto& [key, value] : object.items()) {
        if (known.count(key) == 0) {
            throw std::invalid_argument("riscv: unknown key " + key);
        }
    }
}

uint32_t Number(const json& object, const char* key, uint32_t fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    const std::optional<uint64_t> n = UnsignedNumber(object.at(key));
    // The range test keeps the cast below lossless: 0x100000000 is refused rather than wrapping to
    // 0.
    if (!n || *n > 0xFFFFFFFFu) {
        throw std::invalid_argument(std::string("riscv: bad number for ") + key);
    }
    return static_cast<uint32_t>(*n);
}

bool Flag(const json& object, const char* key, bool fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object.at(key).is_boolean()) {
        throw std::invalid_argument(std::string("riscv: ") + key + " must be true or false");
    }
    return object.at(key).get<bool>();
}

}  // namespace

RiscvConfig ParseRiscvConfig(const json& target) {
    RiscvConfig c;
    if (!target.is_object() || !target.contains("riscv")) {
        return c;
    }
    const json& r = target.at("riscv");
    CheckKeys(r, {"hartreset", "impebreak", "resetVector", "sliceInstructions", "busyReads", "faults"},
              "riscv");
    c.module.hartreset = Flag(r, "hartreset", c.module.hartreset);
    c.module.impebreak = Flag(r, "impebreak", c.module.impebreak);
    c.module.busyReads = Number(r, "busyReads", 0);
    c.hart.resetVector = Number(r, "resetVector", c.hart.resetVector);
    c.hart.sliceInstructions = Number(r, "sliceInstructions", c.hart.sliceInstructions);
    // RunSlice returns this number, and its callers read 0 as a hart that did not run; Unicorn
    // also takes an instruction count of 0 as no limit.
    if (c.hart.sliceInstructions == 0) {
        throw std::invalid_argument("riscv: sliceInstructions must be at least 1");
    }
    if (r.contains("faults")) {
        const json& f = r.at("faults");
        CheckKeys(
            f,
            {"noHarts", "neverHalts", "passScans", "busyScans", "failedScans", "reservedScans", "shortReply"},
            "faults");
        c.module.noHarts = Flag(f, "noHarts", false);
        c.module.neverHalts = Flag(f, "neverHalts", false);
        c.dmi.passScans = Number(f, "passScans", 0);
        c.dmi.busyScans = Number(f, "busyScans", 0);
        c.dmi.failedScans = Number(f, "failedScans", 0);
        c.dmi.reservedScans = Number(f, "reservedScans", 0);
        if (f.contains("shortReply")) {
            const json& s = f.at("shortReply");
            CheckKeys(s, {"command", "length"}, "shortReply");
            ShortVendorReply reply;
            // A missing command reads as 0, which the range test refuses, so the key is required
            // in practice. A missing length keeps 2 bytes, the echo and the status.
            const uint32_t command = Number(s, "command", 0);
            if (command < 0xEC || command > 0xF0) {
                throw std::invalid_argument("riscv: shortReply command must be 0xEC to 0xF0");
            }
            reply.command = static_cast<uint8_t>(command);
            reply.length = Number(s, "length", 2);
            c.shortReply = reply;
        }
    }
    return c;
}

}  // namespace qz::sim
