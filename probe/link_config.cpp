/*
 * Turns the configuration text into a link record, sends its settings to the probe, then switches
 * the target to the chosen wire and identifies it. ConfigureLink fills the current record before
 * it sends anything, and IdentifyTarget takes the wire from that record, so configuration comes
 * first. On SWD, identification goes through several switching sequences and reads IDCODE after
 * each until one read succeeds. Results are words in which nonzero means failure, which is why
 * calls are tested directly in the if conditions.
 */
#include "probe/link_config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

#include "probe/dap_result.h"
#include "probe/jtag_chain.h"

namespace qz::probe {

namespace {

constexpr uint16_t kDefaultWaitRetry = 100;
// An SWD line reset needs at least 50 clocks with the line high; 51 bits fit in the 56 that kOnes
// holds.
constexpr uint32_t kLineResetBits = 51;
constexpr std::array<uint8_t, 7> kOnes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 1> kZeros{0x00};

// The value of `key`: the text between the first "=" after the key and the next ";".
std::optional<std::string> FindValue(const std::string& text, std::string_view key) {
    // A plain substring search in which the first match counts. The key must be lower case,
    // because ParseLinkConfig lowers the text beforehand.
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    size_t eq = text.find('=', at);
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    size_t end = text.find(';', eq);
    // In "clock=50;" the "=" is at 5 and the ";" at 8, so 8 - 5 - 1 = 2 characters are taken.
    return text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
}

// Leading decimal digits, as the text's numbers are read; anything else reads as 0.
int64_t DecimalValue(const std::string& value) {
    int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            break;
        }
        // Clamping after each digit keeps the product within 64 bits however long the number is.
        // "12ab" gives 12 and "-5" gives 0.
        n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
    }
    return n;
}

// One attempt: line reset, the 16-bit select sent by `send16`, line reset, optional idle bits.
template <typename Send16>
uint32_t SwitchAttempt(DapCommands& dap, Send16 send16, bool idleAfter) {
    if (uint32_t w = dap.SwjSequenceReversed(kLineResetBits, kOnes)) {
        return w;
    }
    if (uint32_t w = send16()) {
        return w;
    }
    if (uint32_t w = dap.SwjSequenceReversed(kLineResetBits, kOnes)) {
        return w;
    }
    // The switches to SWD ask for these eight zero bits; the switch to JTAG does not.
    return idleAfter ? dap.SwjSequenceReversed(8, kZeros) : kResultOk;
}

// Runs the attempt again only if a command of the first one failed. Success means that the probe
// accepted the sequences, not that a target answered. The attempt number lets the caller send a
// different pattern the second time, and the individual error words are replaced by
// kResultSwitchFailed.
template <typename Attempt>
uint32_t TwoAttempts(Attempt attempt) {
    for (int i = 0; i < 2; ++i) {
        if (attempt(i) == kResultOk) {
            return kResultOk;
        }
    }
    return kResultSwitchFailed;
}

}  // namespace

// `wire` is numbered like the kWireKind constants (0 JTAG, 1 SWD), not like the port values in
// Wire, where 1 is SWD and 2 is JTAG.
std::string LinkConfigText(int wire, int32_t clockHz) {
    const char* format = nullptr;
    switch (wire) {
        case 1:
            format = "Port=SW;SWJ=Y;Clock=%d;IdleCycles=5;WaitRetry=20000;";
            break;
        case 0:
            format = "Port=JTAG;SWJ=Y;Clock=%d;WaitRetry=20000;";
            break;
        case 2:
            format = "Port=CJTAG;SWJ=Y;Clock=%d;WaitRetry=20000;";
            break;
        default:
            return {};
    }
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<int>(clockHz));
    return text;
}

uint32_t ParseLinkConfig(DebugSession& session, int deviceIndex, std::string_view input) {
    std::string text(input);
    // For blank text the search returns npos; the minimum turns that into the full length, so
    // everything is erased.
    text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The empty test must come first, since back() on an empty string is undefined.
    if (text.empty() || text.back() != ';') {
        text += ';';
    }
    // The modulo keeps the index inside the table; one past the end wraps round to an earlier
    // record.
    LinkRecord& link = session.links[static_cast<size_t>(deviceIndex) % session.links.size()];

    auto port = FindValue(text, "port");
    // A missing port means SWD, and so does any value that starts with "sw". The other names must
    // match exactly, so even "jtag " with a trailing space switches the wire off.
    if (!port) {
        link.wire = Wire::Swd;
    } else if (port->rfind("sw", 0) == 0) {
        link.wire = Wire::Swd;
    } else if (*port == "jtag") {
        link.wire = Wire::Jtag;
    } else if (*port == "cjtag") {
        link.wire = Wire::Cjtag;
    } else {
        link.wire = Wire::Off;
    }
    switch (link.wire) {
        case Wire::Swd:
            session.wireKind = kWireKindSwd;
            break;
        case Wire::Jtag:
            session.wireKind = kWireKindJtag;
            break;
        case Wire::Cjtag:
            session.wireKind = kWireKindCjtag;
            break;
        // Off has no wire kind of its own, so the session keeps the previous one.
        default:
            break;
    }
    // Without a clock or idlecycles key the record keeps its earlier value, whereas a missing
    // waitretry goes back to the default.
    if (auto clock = FindValue(text, "clock")) {
        link.clock = static_cast<int32_t>(DecimalValue(*clock));
    }
    if (auto idle = FindValue(text, "idlecycles")) {
        // Stored in 8 bits, so the usable range is 0 to 255.
        link.idleCycles = static_cast<uint8_t>(DecimalValue(*idle));
    }
    auto wait = FindValue(text, "waitretry");
    link.waitRetry = wait ? static_cast<uint16_t>(DecimalValue(*wait)) : kDefaultWaitRetry;
    // The text has no keys for these settings; they are zeroed so that nothing carries over from
    // earlier use of the record.
    link.matchRetry = 0;
    link.turnaround = 0;
    link.dataPhase = 0;
    return kResultOk;
}

uint32_t ConfigureLink(DebugSession& session, std::string_view text) {
    // Checked before parsing, so without an exchange the link record and wire kind stay as they
    // were.
    if (session.exchange == nullptr) {
        return kResultWriteFailed;
    }
    ParseLinkConfig(session, session.deviceIndex, text);
    const LinkRecord& link = session.Link();
    DapCommands dap(*session.exchange);
    if (uint32_t w = dap.Connect(link.wire)) {
        return w;
    }
    if (uint32_t w = dap.SwjClock(static_cast<uint32_t>(link.clock))) {
        return w;
    }
    if (uint32_t w = dap.TransferConfigure(link.idleCycles, link.waitRetry, link.matchRetry)) {
        return w;
    }
    // Turnaround and data phase exist only in the SWD protocol, so the other wires are finished
    // here.
    if (link.wire == Wire::Swd) {
        return dap.SwdConfigure(link.turnaround, link.dataPhase);
    }
    return kResultOk;
}

uint32_t SwdToJtag(DapCommands& dap) {
    static constexpr std::array<std::array<uint8_t, 2>, 2> kSelect{{{0x3C, 0xE7}, {0x75, 0x75}}};
    // The second pattern goes out only if sending the first one failed.
    return TwoAttempts([&](int i) {
        return SwitchAttempt(
            dap, [&] { return dap.SwjSequenceReversed(16, kSelect[i]); }, false);
    });
}

uint32_t JtagToSwd(DapCommands& dap) {
    // The standard JTAG-to-SWD select first, then an older form some targets want.
    static constexpr std::array<std::array<uint8_t, 2>, 2> kSelect{{{0x9E, 0xE7}, {0xD6, 0xB7}}};
    return TwoAttempts([&](int i) {
        return SwitchAttempt(
            dap, [&] { return dap.SwjSequence(16, kSelect[i]); }, true);
    });
}

// Both attempts send the same pattern. It is a separate function because TwoAttempts does not
// notice a silent target: IdentifyTarget has to read IDCODE between this select and those of
// JtagToSwd.
uint32_t JtagToSwdAlt(DapCommands& dap) {
    static constexpr std::array<uint8_t, 2> kSelect{0xB6, 0xED};
    return TwoAttempts([&](int) {
        return SwitchAttempt(
            dap, [&] { return dap.SwjSequence(16, kSelect); }, true);
    });
}

uint32_t DormantWakeup(DapCommands& dap) {
    // 8 ones, JTAG-to-dormant and one more one, 8 ones, the 128-bit selection alert, 4 idle
    // cycles and the SWD activation code; the second attempt sends zeros in their place.
    static constexpr std::array<uint8_t, 24> kWakeup{0xFF, 0xBA, 0xBB, 0xBB, 0xB3, 0xFF, 0x92, 0xF3,
                                                     0x09, 0x62, 0x95, 0x2D, 0x85, 0x86, 0xE9, 0xAF,
                                                     0xDD, 0xE3, 0xA2, 0x0E, 0xBC, 0x19, 0xA0, 0x01};
    static constexpr std::array<uint8_t, 24> kNone{};
    // 8 + 32 + 8 + 128 + 4 + 8 = 188 bits, which leaves four bits of the 24th byte unused.
    constexpr uint32_t kWakeupBits = 188;
    return TwoAttempts([&](int i) {
        return SwitchAttempt(
            dap, [&] { return dap.SwjSequence(kWakeupBits, i == 0 ? kWakeup : kNone); }, true);
    });
}

uint32_t ReadIdcode(DapCommands& dap, std::span<uint32_t> ids) {
    uint32_t value = 0;
    // The read is made even when `ids` is empty, because its result shows whether a target
    // answers. After a line reset, SWD also requires this register to be read before other
    // accesses.
    if (uint32_t w = dap.ReadRegister(0x02, value)) {
        return w;
    }
    if (!ids.empty()) {
        ids[0] = value;
    }
    return kResultOk;
}

uint32_t IdentifyTarget(DebugSession& session, std::span<uint32_t> ids, int& count) {
    session.apCache.Forget();  // the switching sequences reset the debug port
    const uint8_t wire = session.Link().wire;
    if (wire == Wire::Off) {
        return kResultOk;
    }
    // Handled before the exchange check because this identity needs no traffic; the count is 1
    // even if `ids` has no room for it.
    if (wire == Wire::Cjtag) {
        if (!ids.empty()) {
            ids[0] = kCjtagIdentity;
        }
        count = 1;
        return kResultOk;
    }
    if (session.exchange == nullptr) {
        return kResultWriteFailed;
    }
    // Every switching sequence passes through Test-Logic-Reset.
    session.riscv.lastDtmInstruction = kDtmInstructionUnknown;
    DapCommands dap(*session.exchange);
    if (wire == Wire::Jtag) {
        if (uint32_t w = SwdToJtag(dap)) {
            return w;
        }
        return ScanJtagChain(session, ids, count);
    }
    using Switch = uint32_t (*)(DapCommands&);
    const Switch switches[] = {JtagToSwd, JtagToSwdAlt, DormantWakeup};
    uint32_t result = kResultOk;
    // A switch that cannot be sent ends the search at once, since the probe itself failed. A
    // failed IDCODE read only moves on to the next sequence, and the error of the last read is
    // returned if none succeeds.
    for (Switch toSwd : switches) {
        if (uint32_t w = toSwd(dap)) {
            return w;
        }
        result = ReadIdcode(dap, ids);
        if (result == kResultOk) {
            break;
        }
    }
    // On failure `count` keeps the caller's value.
    if (result == kResultOk) {
        count = 1;
    }
    return result;
}

}  // namespace qz::probe
