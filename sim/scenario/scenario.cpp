/*
 * Turns scenario JSON into a Scenario that is either complete or refused. LoadScenarioFile reads
 * the text and passes it to ParseScenario, which hands the entries of "probes" to
 * ParseProbeOrThrow; that one fills a ProbeSpec and calls on ParseInfo, ParseFaults and
 * CheckTarget for the nested objects. The helpers carry the dotted place of the value they read
 * and throw with it in the message, so an error names the key. ParseProbe and ParseScenario catch
 * what is thrown and turn it into nullopt plus text. ParseFaults calls ParseProbe again for a
 * probe that returns after leaving the bus, so parsing is recursive there.
 */
#include "sim/scenario/scenario.h"

#include "sim/chip/classic/classic_fmc_scenario.h"
#include "sim/chip/hp/hp_scenario.h"
#include "sim/chip/part_chip_scenario.h"
#include "sim/chip/secondgen/second_gen_3273_scenario.h"
#include "sim/chip/secondgen/second_gen_fmc_scenario.h"
#include "sim/chip/sector/sector_fmc_scenario.h"
#include "sim/chip/secure/secure_fmc_scenario.h"
#include "sim/firmware/bootloader_model.h"
#include "sim/firmware/probe_vendor_model.h"
#include "sim/riscv/riscv_config.h"
#include "sim/scenario/json_fields.h"
#include "sim/target/target_config.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

namespace qz::sim {

namespace {

using nlohmann::json;

// Thrown by the helpers below with a message that starts with the place of the bad value. It
// derives from std::runtime_error so that the std::exception handlers in ParseProbe and
// ParseScenario take it together with the JSON library's own errors.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Numbers may be written as JSON integers or as "0x..." / decimal strings.
uint64_t ReadNumber(const json& value, const std::string& key, uint64_t max) {
    uint64_t n = 0;
    // The unsigned test has to come first: is_number_integer() is true for unsigned values too,
    // and one above INT64_MAX read as int64_t would look negative and be refused.
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        if (value.get<int64_t>() < 0)
            throw ScenarioError(key + ": must not be negative");
        n = static_cast<uint64_t>(value.get<int64_t>());
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const std::optional<uint64_t> parsed = NumberFromText(text);
        // NumberFromText would wrap "-1" to 18446744073709551615, so a leading '-' is refused
        // here. An empty text gives no number, and the short circuit then skips the look at
        // text[0]. Base detection follows C notation: "0x10" is 16, "10" is 10 and "010" is 8.
        if (!parsed || text[0] == '-') {
            throw ScenarioError(key + ": not a number: \"" + text + "\"");
        }
        n = *parsed;
    } else {
        throw ScenarioError(key + ": expected a number");
    }
    // Callers cast the result to a narrower type, so `max` must be the largest value that type or
    // field takes. Without this test 0x100 for a byte field would silently become 0. The message
    // shows the number in decimal, even when the scenario wrote it in hex.
    if (n > max)
        throw ScenarioError(key + ": " + std::to_string(n) + " is out of range");
    return n;
}

// Takes JSON true and false alone: 1, 0 and "true" are refused, not converted.
bool ReadBool(const json& value, const std::string& key) {
    if (!value.is_boolean())
        throw ScenarioError(key + ": expected true or false");
    return value.get<bool>();
}

std::string ReadString(const json& value, const std::string& key) {
    if (!value.is_string())
        throw ScenarioError(key + ": expected a text");
    return value.get<std::string>();
}

// Has to run before the keys are looked up: contains() answers false for a value that is not an
// object, so a list or a number given by mistake would otherwise pass as an object with no keys
// set.
void RequireObject(const json& value, const std::string& key) {
    if (!value.is_object())
        throw ScenarioError(key + ": expected an object");
}

// Objects this parser owns are strict, so that a misspelt fault does not pass unnoticed.
void CheckKeys(const json& object, const std::string& where, std::initializer_list<const char*> known) {
    // Stops at the first key that is not in `known`. A key newly read by a caller must also be
    // added to that caller's list, or scenarios using it are refused here.
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* k : known)
            found = found || item.key() == k;
        if (!found)
            throw ScenarioError(where + ": unknown key \"" + item.key() + "\"");
    }
}

// The spellings are matched exactly, case included: "timeout" is found, "Timeout" is not.
constexpr NamedValue<ReadOutcome> kReadOutcomes[] = {
    {"data", ReadOutcome::Data},   {"nothing", ReadOutcome::Nothing},   {"timeout", ReadOutcome::Timeout},
    {"error", ReadOutcome::Error}, {"overflow", ReadOutcome::Overflow},
};

// Uses FindNamed and not NamedOrRefuse because the error has to quote both the place and the
// unknown name, which a fixed refusal text cannot do.
ReadOutcome ReadOutcomeName(const json& value, const std::string& key) {
    const std::string name = ReadString(value, key);
    if (const std::optional<ReadOutcome> outcome = FindNamed(name, kReadOutcomes)) {
        return *outcome;
    }
    throw ScenarioError(key + ": unknown read outcome \"" + name + "\"");
}

// A key that is absent leaves the default of ProbeFaults in place, so an empty object means no
// faults. The contains() tests are also needed for access: `faults` is const, and operator[] on a
// const JSON object requires that the key exists.
ProbeFaults ParseFaults(const json& faults, const std::string& where) {
    RequireObject(faults, where);
    CheckKeys(faults, where,
              {"openFails", "claimFails", "serialUnreadable", "shortWrite", "replyDelays", "readOutcomes",
               "leaveBus", "productIdWhileOpen", "productIdUnreadable", "answersNothing"});
    ProbeFaults f;
    if (faults.contains("openFails"))
        f.openFails = ReadBool(faults["openFails"], where + ".openFails");
    if (faults.contains("claimFails"))
        f.claimFails = ReadBool(faults["claimFails"], where + ".claimFails");
    if (faults.contains("serialUnreadable")) {
        f.serialUnreadable = ReadBool(faults["serialUnreadable"], where + ".serialUnreadable");
    }
    if (faults.contains("shortWrite"))
        f.shortWrite = ReadBool(faults["shortWrite"], where + ".shortWrite");
    if (faults.contains("productIdWhileOpen")) {
        f.productIdWhileOpen = static_cast<uint16_t>(
            ReadNumber(faults["productIdWhileOpen"], where + ".productIdWhileOpen", 0xFFFF));
    }
    if (faults.contains("productIdUnreadable"))
        f.productIdUnreadable = ReadBool(faults["productIdUnreadable"], where + ".productIdUnreadable");
    if (faults.contains("replyDelays")) {
        const json& list = faults["replyDelays"];
        if (!list.is_array())
            throw ScenarioError(where + ".replyDelays: expected a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string w = where + ".replyDelays[" + std::to_string(i) + "]";
            RequireObject(list[i], w);
            CheckKeys(list[i], w, {"command", "nth", "emptyReads", "emptyAs"});
            ReplyDelay d;
            // `command` and `nth` are assigned only when given, since an empty optional widens the
            // match. An entry of {"emptyReads": 2} therefore holds back the reply to any request
            // by two reads, reported as time-outs by default.
            if (list[i].contains("command")) {
                d.command = static_cast<uint8_t>(ReadNumber(list[i]["command"], w + ".command", 0xFF));
            }
            if (list[i].contains("nth")) {
                d.nth = static_cast<uint32_t>(ReadNumber(list[i]["nth"], w + ".nth", UINT32_MAX));
            }
            if (list[i].contains("emptyReads")) {
                d.emptyReads =
                    static_cast<uint32_t>(ReadNumber(list[i]["emptyReads"], w + ".emptyReads", 1000000));
            }
            if (list[i].contains("emptyAs")) {
                d.emptyAs = ReadOutcomeName(list[i]["emptyAs"], w + ".emptyAs");
                // These reads stand for a reply that has not come yet, so just the two outcomes
                // that bring no data and no error fit. The default, Timeout, already qualifies,
                // which is why the test sits inside the branch.
                if (d.emptyAs != ReadOutcome::Nothing && d.emptyAs != ReadOutcome::Timeout) {
                    throw ScenarioError(w + ".emptyAs: must be \"nothing\" or \"timeout\"");
                }
            }
            f.replyDelays.push_back(d);
        }
    }
    if (faults.contains("readOutcomes")) {
        const json& list = faults["readOutcomes"];
        if (!list.is_array())
            throw ScenarioError(where + ".readOutcomes: expected a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string w = where + ".readOutcomes[" + std::to_string(i) + "]";
            RequireObject(list[i], w);
            CheckKeys(list[i], w, {"read", "outcome"});
            // Both keys are required, unlike in replyDelays: reads are numbered from 1, so the
            // default of 0 would name no read. CheckKeys runs first, so a misspelt "outcome" is
            // reported as an unknown key and not as a missing one.
            if (!list[i].contains("read") || !list[i].contains("outcome")) {
                throw ScenarioError(w + ": needs \"read\" and \"outcome\"");
            }
            ForcedRead r;
            r.read = static_cast<uint32_t>(ReadNumber(list[i]["read"], w + ".read", UINT32_MAX));
            r.outcome = ReadOutcomeName(list[i]["outcome"], w + ".outcome");
            f.readOutcomes.push_back(r);
        }
    }
    if (faults.contains("answersNothing")) {
        const json& silent = faults["answersNothing"];
        const std::string w = where + ".answersNothing";
        RequireObject(silent, w);
        CheckKeys(silent, w, {"afterRequests"});
        // The presence of the object switches the fault on, and the count just delays it: {}
        // stores 0, silence from the start, while leaving "answersNothing" out keeps the optional
        // empty and the probe answering.
        f.answersNothingAfter =
            silent.contains("afterRequests")
                ? static_cast<uint32_t>(ReadNumber(silent["afterRequests"], w + ".afterRequests", UINT32_MAX))
                : 0;
    }
    if (faults.contains("leaveBus")) {
        const json& leave = faults["leaveBus"];
        const std::string w = where + ".leaveBus";
        RequireObject(leave, w);
        CheckKeys(leave, w, {"afterRequests", "returnAs"});
        LeaveBus l;
        if (leave.contains("afterRequests")) {
            l.afterRequests =
                static_cast<uint32_t>(ReadNumber(leave["afterRequests"], w + ".afterRequests", UINT32_MAX));
        }
        if (leave.contains("returnAs")) {
            std::string error;
            // The returning probe is a full probe object and may hold a leaveBus of its own; the
            // recursion ends with the nesting of the JSON. ParseProbe starts its places at
            // "probe", and the outer place is put in front, as in
            // "probes[0].faults.leaveBus.returnAs: probe.vid: must not be negative".
            auto back = ParseProbe(leave["returnAs"], &error);
            if (!back)
                throw ScenarioError(w + ".returnAs: " + error);
            // Held by pointer because a ProbeSpec contains its faults and so cannot contain
            // another ProbeSpec by value. Copies of the outer spec share this one object, so a
            // change made through one copy shows in the others.
            l.returnAs = std::make_shared<ProbeSpec>(std::move(*back));
        }
        f.leaveBus = l;
    }
    return f;
}

// Absent keys keep the defaults of ProbeInfo. A key given as "" does replace its default, so
// "vendor": "" yields an empty vendor and not the built-in one.
ProbeInfo ParseInfo(const json& info, const std::string& where) {
    RequireObject(info, where);
    CheckKeys(info, where,
              {"vendor", "product", "serial", "protocolVersion", "firmwareVersion", "capabilities",
               "packetCount", "packetSize"});
    ProbeInfo i;
    if (info.contains("vendor"))
        i.vendor = ReadString(info["vendor"], where + ".vendor");
    if (info.contains("product"))
        i.product = ReadString(info["product"], where + ".product");
    if (info.contains("serial"))
        i.serial = ReadString(info["serial"], where + ".serial");
    if (info.contains("protocolVersion")) {
        i.protocolVersion = ReadString(info["protocolVersion"], where + ".protocolVersion");
    }
    if (info.contains("firmwareVersion")) {
        i.firmwareVersion = ReadString(info["firmwareVersion"], where + ".firmwareVersion");
    }
    if (info.contains("capabilities")) {
        i.capabilities =
            static_cast<uint8_t>(ReadNumber(info["capabilities"], where + ".capabilities", 0xFF));
    }
    if (info.contains("packetCount")) {
        i.packetCount = static_cast<uint8_t>(ReadNumber(info["packetCount"], where + ".packetCount", 0xFF));
    }
    if (info.contains("packetSize")) {
        i.packetSize = static_cast<uint16_t>(ReadNumber(info["packetSize"], where + ".packetSize", 0xFFFF));
    }
    return i;
}

// A target object's keys, checked when the scenario is read so that a bad target fails it.
void CheckTarget(const json& target, const std::string& where) {
    RequireObject(target, where);
    // Run for their exceptions: whatever these readers return is dropped, and the target stays
    // JSON for its later users. They all see the same object, so the first one to refuse it
    // decides the message. A reader added here must report bad input as std::invalid_argument to
    // get the place put in front.
    try {
        ParseTargetConfig(target);
        ReadPartChipConfig(target);
        ParseRiscvConfig(target);
        CheckClassicFmcScenario(target);
        CheckSecondGenFmcScenario(target);
        CheckSecondGen3273Scenario(target);
        CheckSectorFmcScenario(target);
        CheckSecureFmcScenario(target);
        CheckHpScenario(target);
    } catch (const std::invalid_argument& e) {
        // "probes[0].target.dp: ..." for the probe's target; the entry's place for the others.
        const bool probeTarget = where.size() > 7 && where.ends_with(".target");
        // 7 is the length of ".target", which the reader's message supplies itself.
        // "probes[0].target" is cut to "probes[0]", and "target.dp: ..." follows after a dot.
        // "probes[0].targetSequence[1]" does not end in ".target" and is kept whole, giving
        // "probes[0].targetSequence[1]: target.dp: ...".
        throw ScenarioError(probeTarget ? where.substr(0, where.size() - 7) + "." + e.what()
                                        : where + ": " + e.what());
    }
}

// `where` is the place that starts each message, "probe" or "probes[2]". There is no CheckKeys
// call for the probe object itself, because other layers read keys of their own from `raw`.
ProbeSpec ParseProbeOrThrow(const json& probe, const std::string& where) {
    RequireObject(probe, where);
    ProbeSpec p;
    p.raw = probe;
    if (probe.contains("transport")) {
        const std::string t = ReadString(probe["transport"], where + ".transport");
        if (t == "hid") {
            p.transport = ProbeTransport::Hid;
            // HID changes the default product id, so the transport must be handled before "pid",
            // which then overrides it. With the order reversed, a HID probe would lose the id its
            // scenario gave.
            p.productId = 0x068F;
        } else if (t == "bulk") {
            p.transport = ProbeTransport::Bulk;
        } else {
            throw ScenarioError(where + ".transport: must be \"hid\" or \"bulk\"");
        }
    }
    if (probe.contains("vid"))
        p.vendorId = static_cast<uint16_t>(ReadNumber(probe["vid"], where + ".vid", 0xFFFF));
    if (probe.contains("pid"))
        p.productId = static_cast<uint16_t>(ReadNumber(probe["pid"], where + ".pid", 0xFFFF));
    if (probe.contains("serial")) {
        p.serial = ReadString(probe["serial"], where + ".serial");
        // A USB string descriptor stores its length in one byte and holds two header bytes plus
        // two bytes per character: 126 characters take 254 bytes, while 127 would need 256.
        if (p.serial.size() > 126)
            throw ScenarioError(where + ".serial: longer than a USB string (126)");
        for (char c : p.serial) {
            // Keeping to ASCII also makes size() above a count of characters. An accented letter
            // arrives as two UTF-8 bytes of 0x80 or more and is refused. The casts give the same
            // comparison whether char is signed or not.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
                throw ScenarioError(where + ".serial: only printable ASCII is supported");
            }
        }
    }
    if (probe.contains("reportLengths")) {
        const json& r = probe["reportLengths"];
        const std::string w = where + ".reportLengths";
        RequireObject(r, w);
        CheckKeys(r, w, {"in", "out", "feature"});
        if (r.contains("in"))
            p.inReportLength = static_cast<uint16_t>(ReadNumber(r["in"], w + ".in", 0xFFFF));
        if (r.contains("out"))
            p.outReportLength = static_cast<uint16_t>(ReadNumber(r["out"], w + ".out", 0xFFFF));
        if (r.contains("feature")) {
            p.featureReportLength = static_cast<uint16_t>(ReadNumber(r["feature"], w + ".feature", 0xFFFF));
        }
    }
    if (probe.contains("info"))
        p.info = ParseInfo(probe["info"], where + ".info");
    if (probe.contains("vendorStatus")) {
        p.vendorStatus =
            static_cast<uint8_t>(ReadNumber(probe["vendorStatus"], where + ".vendorStatus", 0xFF));
    }
    if (probe.contains("vendorStatusByCommand")) {
        const json& m = probe["vendorStatusByCommand"];
        RequireObject(m, where + ".vendorStatusByCommand");
        for (const auto& item : m.items()) {
            const std::string w = where + ".vendorStatusByCommand." + item.key();
            // JSON object keys are texts, so the key is wrapped in a JSON string to go through
            // ReadNumber's text branch. "0x10" and "16" both mean command 16; if both are present,
            // the one visited later overwrites the other.
            const auto command = static_cast<uint8_t>(ReadNumber(json(item.key()), w, 0xFF));
            p.vendorStatusByCommand[command] = static_cast<uint8_t>(ReadNumber(item.value(), w, 0xFF));
        }
    }
    if (probe.contains("faults"))
        p.faults = ParseFaults(probe["faults"], where + ".faults");
    try {
        // Needs the final product id, so it has to stay after the handling of "transport" and
        // "pid".
        ReadBootloaderConfig(probe, p.productId);  // checked here, read again when the device is made
    } catch (const std::invalid_argument& e) {
        throw ScenarioError(where + "." + e.what());
    }
    try {
        ReadProbeVendorConfig(probe);  // checked here, read again when the probe is made
    } catch (const std::invalid_argument& e) {
        throw ScenarioError(where + "." + e.what());
    }
    if (probe.contains("target")) {
        CheckTarget(probe["target"], where + ".target");
        // Stored after the check has passed. An explicit null is refused by CheckTarget here; a
        // probe without a chip leaves the key out, and `target` then stays null.
        p.target = probe["target"];
    }
    if (probe.contains("targetSequence")) {
        // The chips put behind the probe at its 1st, 2nd, ... DAP_Connect (null: no chip).
        const json& list = probe["targetSequence"];
        // The sequence gets no field of its own: it is checked here and remains available through
        // `raw`. An empty list passes.
        if (!list.is_array())
            throw ScenarioError(where + ".targetSequence: expected a list of targets");
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_null())
                CheckTarget(list[i], where + ".targetSequence[" + std::to_string(i) + "]");
        }
    }
    return p;
}

}  // namespace

// Catches std::exception and not just ScenarioError, so errors of the JSON library also end as
// nullopt. `error` may be null, and it is left untouched on success.
std::optional<ProbeSpec> ParseProbe(const json& probe, std::string* error) {
    try {
        return ParseProbeOrThrow(probe, "probe");
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::optional<Scenario> ParseScenario(const std::string& jsonText, std::string* error) {
    try {
        // Malformed JSON throws here and takes the same way out as a bad key. The smallest valid
        // scenario is {}, which gives no probes and no bus faults. Unknown keys at the top level
        // are not refused; they remain visible in `raw`.
        const json root = json::parse(jsonText);
        RequireObject(root, "scenario");
        Scenario s;
        s.raw = root;
        if (root.contains("bus")) {
            const json& bus = root["bus"];
            RequireObject(bus, "bus");
            CheckKeys(bus, "bus", {"libusbInitFails", "deviceListFails"});
            if (bus.contains("libusbInitFails")) {
                s.bus.libusbInitFails = ReadBool(bus["libusbInitFails"], "bus.libusbInitFails");
            }
            if (bus.contains("deviceListFails")) {
                s.bus.deviceListFails = ReadBool(bus["deviceListFails"], "bus.deviceListFails");
            }
        }
        if (root.contains("probes")) {
            const json& probes = root["probes"];
            if (!probes.is_array())
                throw ScenarioError("probes: expected a list");
            for (size_t i = 0; i < probes.size(); ++i) {
                // List order is kept, so the index in a message is also the index in `probes`. One
                // bad entry fails the whole scenario, and the probes parsed before it are
                // discarded.
                s.probes.push_back(ParseProbeOrThrow(probes[i], "probes[" + std::to_string(i) + "]"));
            }
        }
        return s;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

// Reads in binary so that the parser gets the bytes as stored. A file that opens but is empty
// gives an empty text, which json::parse refuses, so it ends in nullopt with a parse message and
// not with "cannot read".
std::optional<Scenario> LoadScenarioFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), error);
}

}  // namespace qz::sim
