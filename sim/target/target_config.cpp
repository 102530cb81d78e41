/*
 * Turns the JSON description of a chip into the TargetConfig that DebugTarget is built from.
 * ParseTargetConfig goes through it section by section, using small typed readers that return a
 * fallback for an absent key and throw for a value they cannot read. Scalars therefore override
 * the struct's defaults one by one, while a chain, AP or port list replaces its default list
 * entirely. Checks that span several fields, or are narrower than the field's type, stand in the
 * section concerned, before the entry is stored.
 */
#include "sim/target/target_config.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sim/scenario/json_fields.h"

namespace qz::sim {

namespace {

using nlohmann::json;

// Numbers are JSON integers or strings such as "0x20000000".
uint64_t Number(const json& value, const char* key) {
    if (const std::optional<uint64_t> n = UnsignedNumber(value)) {
        return *n;
    }
    throw std::invalid_argument(std::string("target: bad number for ") + key);
}

// The value is compared with T's maximum before it is narrowed, so for a uint8_t field 255 passes
// and 256 throws instead of wrapping to 0.
template <typename T>
T Get(const json& object, const char* key, T fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    const uint64_t n = Number(object.at(key), key);
    if (n > std::numeric_limits<T>::max()) {
        throw std::invalid_argument(std::string("target: value too large for ") + key);
    }
    return static_cast<T>(n);
}

bool Flag(const json& object, const char* key, bool fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    // Only a JSON true or false is accepted; 0, 1 and "true" are refused.
    if (!object.at(key).is_boolean()) {
        throw std::invalid_argument(std::string("target: ") + key + " must be true or false");
    }
    return object.at(key).get<bool>();
}

std::string Text(const json& object, const char* key, const std::string& fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object.at(key).is_string()) {
        throw std::invalid_argument(std::string("target: ") + key + " must be a string");
    }
    return object.at(key).get<std::string>();
}

// Callers check that the key exists first. The result refers into `object`, which must outlive its
// use.
const json& Array(const json& object, const char* key) {
    if (!object.at(key).is_array()) {
        throw std::invalid_argument(std::string("target: ") + key + " must be an array");
    }
    return object.at(key);
}

constexpr NamedValue<LinkState> kLinkStates[] = {
    {"jtag", LinkState::Jtag},
    {"swd", LinkState::Swd},
    {"dormant", LinkState::Dormant},
};

constexpr NamedValue<FaultKind> kFaultKinds[] = {
    {"wait", FaultKind::Wait},
    {"fault", FaultKind::Fault},
    {"noack", FaultKind::NoAck},
    {"wdataerr", FaultKind::WdataErr},
};

constexpr NamedValue<RegionKind> kRegionKinds[] = {
    {"ram", RegionKind::Ram},
    {"flash", RegionKind::Flash},
    {"error", RegionKind::BusError},
};

LinkState ParseLinkState(const std::string& text) {
    return NamedOrRefuse(text, kLinkStates, "target: startState must be jtag, swd or dormant");
}

// The scenario's codes are added after the standard one, which stays valid. Each keeps its low 16
// bits, so 0x1E79E is stored as 0xE79E.
std::vector<uint16_t> Codes(const json& object, const char* key, std::vector<uint16_t> standard) {
    if (object.contains(key)) {
        for (const json& code : Array(object, key)) {
            standard.push_back(static_cast<uint16_t>(Number(code, key) & 0xFFFF));
        }
    }
    return standard;
}

FaultRule ParseFault(const json& f) {
    FaultRule rule;
    rule.kind = NamedOrRefuse(Text(f, "kind", ""), kFaultKinds,
                              "target: fault kind must be wait, fault, noack or wdataerr");
    rule.nth = Get<uint32_t>(f, "nth", 1);
    rule.times = Get<uint32_t>(f, "times", 1);
    // These filters are assigned only when their key is present; a rule that omits one keeps
    // FaultRule's own default, which an explicit false would overwrite.
    if (f.contains("ap"))
        rule.ap = Flag(f, "ap", false);
    if (f.contains("read"))
        rule.read = Flag(f, "read", false);
    // The mask keeps bits 2 and 3, the register select of a DP or AP access: 0x7 becomes 0x4.
    if (f.contains("address"))
        rule.address = static_cast<uint8_t>(Get<uint8_t>(f, "address", 0) & 0xC);
    return rule;
}

}  // namespace

TargetConfig ParseTargetConfig(const json& t) {
    if (!t.is_object()) {
        throw std::invalid_argument("target must be an object");
    }
    // `present` is not read from the JSON, so a parsed target keeps it true.
    TargetConfig c;
    // "wire" is read as the start state when "startState" is absent.
    c.startState = ParseLinkState(Text(t, "startState", Text(t, "wire", "jtag")));
    c.swj = Flag(t, "swj", true);
    c.cjtag = Flag(t, "cjtag", false);
    if (t.contains("dp")) {
        const json& dp = t.at("dp");
        // Passing the field's current value as the fallback keeps the default in one place, the
        // struct.
        c.dp.dpidr = Get<uint32_t>(dp, "dpidr", c.dp.dpidr);
        c.dp.apNeedsPowerUp = Flag(dp, "apNeedsPowerUp", true);
        c.jtagIdcode = Get<uint32_t>(dp, "jtagIdcode", c.jtagIdcode);
        c.codes.jtagToSwd = Codes(dp, "jtagToSwdCodes", {kJtagToSwdSelect});
        c.codes.swdToJtag = Codes(dp, "swdToJtagCodes", {kSwdToJtagSelect});
    }
    if (t.contains("jtagChain")) {
        // The default chain holds one ARM TAP, which must go before the listed devices are added.
        // An empty list leaves a chain with no devices.
        c.chain.clear();
        for (const json& d : Array(t, "jtagChain")) {
            ChainDeviceConfig device;
            device.armDp = Flag(d, "armDp", false);
            device.riscvDtm = Flag(d, "riscvDtm", false);
            if (device.riscvDtm) {
                // A DTM has a fixed IR length and keeps its IDCODE in `dtm`, so the generic TAP
                // keys below are not read for it.
                device.irLength = 5;
                device.dtm.idcode = Get<uint32_t>(d, "idcode", device.dtm.idcode);
                device.dtm.abits = Get<uint8_t>(d, "abits", device.dtm.abits);
                device.dtm.version = Get<uint8_t>(d, "dtmcsVersion", device.dtm.version);
                device.dtm.idle = Get<uint8_t>(d, "idle", device.dtm.idle);
                if (device.dtm.abits < 7 || device.dtm.abits > 30) {
                    throw std::invalid_argument("target: abits must be 7 to 30");
                }
                // These are the widths of the dtmcs fields: four bits for the version, three for
                // idle.
                if (device.dtm.version > 15 || device.dtm.idle > 7) {
                    throw std::invalid_argument("target: dtmcsVersion must be 0 to 15 and idle 0 to 7");
                }
                c.chain.push_back(device);
                continue;
            }
            device.irLength = Get<uint8_t>(d, "irLength", device.armDp ? 4 : 4);
            device.idcode = Get<uint32_t>(d, "idcode", 0);
            device.idcodeInstruction = Get<uint64_t>(d, "idcodeInstruction", 1);
            device.irCapture = Get<uint64_t>(d, "irCapture", 1);
            // The IR instruction and capture values are held in uint64_t, hence the upper limit of
            // 64 bits.
            if (device.irLength == 0 || device.irLength > 64) {
                throw std::invalid_argument("target: irLength must be 1 to 64");
            }
            c.chain.push_back(device);
        }
    }
    if (t.contains("aps")) {
        c.aps.clear();
        for (const json& a : Array(t, "aps")) {
            ApConfig ap;
            ap.index = Get<uint8_t>(a, "index", 0);
            const std::string kind = Text(a, "kind", "mem");
            if (kind != "mem" && kind != "other") {
                throw std::invalid_argument("target: AP kind must be mem or other");
            }
            ap.memory = kind == "mem";
            // A memory AP falls back to MemApConfig's IDR, any other AP to 0, so `memory` has to
            // be set first.
            ap.mem.idr = Get<uint32_t>(a, "idr", ap.memory ? ap.mem.idr : 0);
            ap.mem.base = Get<uint32_t>(a, "base", ap.mem.base);
            ap.mem.cfg = Get<uint32_t>(a, "cfg", 0);
            ap.mem.cswReset = Get<uint32_t>(a, "csw", ap.mem.cswReset);
            ap.mem.autoIncrementSpan = Get<uint32_t>(a, "autoIncrement", ap.mem.autoIncrementSpan);
            const uint32_t span = ap.mem.autoIncrementSpan;
            // A power of two has a single bit set, which `span - 1` masks away: 1024 & 1023 is 0,
            // but 1536 & 1535 is 1024. The lower bound also rules out 0, which would pass the bit
            // test.
            if (span < kTarAutoIncrementSpan || (span & (span - 1)) != 0) {
                throw std::invalid_argument("target: autoIncrement must be a power of two, at least 1024");
            }
            // DebugTarget builds a register-only AP from `ap.idr` and a memory AP from `ap.mem`,
            // so both get the value.
            ap.idr = ap.mem.idr;
            c.aps.push_back(ap);
        }
    }
    if (t.contains("memory")) {
        for (const json& m : Array(t, "memory")) {
            RegionConfig region;
            region.kind = NamedOrRefuse(Text(m, "kind", "ram"), kRegionKinds,
                                        "target: memory kind must be ram, flash or error");
            region.base = Get<uint32_t>(m, "base", 0);
            region.size = Get<uint32_t>(m, "size", 0);
            // The fallback depends on the kind, which must already be parsed.
            region.fill = Get<uint8_t>(m, "fill", region.kind == RegionKind::Flash ? 0xFF : 0);
            // The sum is taken in 64 bits because a region may end exactly at 4 GiB: base
            // 0xFFFFF000 with size 0x1000 gives 2^32 and passes, where 32 bits would wrap to 0.
            // Size 0x1001 is refused. As size falls back to 0, leaving it out is an error too.
            if (region.size == 0 || uint64_t{region.base} + region.size > (uint64_t{1} << 32)) {
                throw std::invalid_argument("target: memory region out of the address space");
            }
            c.memory.push_back(region);
        }
    }
    if (t.contains("faults")) {
        const json& f = t.at("faults");
        if (f.contains("transfers")) {
            for (const json& rule : Array(f, "transfers")) {
                c.transferFaults.push_back(ParseFault(rule));
            }
        }
        c.powerUpNeverAcks = Flag(f, "powerUpNeverAcks", false);
        c.transferConfigureRefused = Flag(f, "transferConfigureRefused", false);
        c.nResetStuckLow = Flag(f, "nResetStuckLow", false);
        c.pinsStuckLow = Get<uint8_t>(f, "pinsStuckLow", 0);
        c.transferCountExcess = Get<uint8_t>(f, "transferCountExcess", 0);
        // Presence matters here: without the key the optional stays empty and TDO follows the
        // chain, while 0 holds it low and any other number up to 255 holds it high.
        if (f.contains("tdoStuck")) {
            c.tdoStuck = Get<uint8_t>(f, "tdoStuck", 0) != 0;
        }
    }
    if (t.contains("ports")) {
        // A given list replaces the default ports 1, 2 and 3 rather than adding to them.
        c.ports.clear();
        for (const json& p : Array(t, "ports")) {
            c.ports.push_back(static_cast<uint8_t>(Number(p, "ports")));
        }
    }
    return c;
}

}  // namespace qz::sim
