// The probe's `vendorCommands` scenario object (format in sim/README.md).
#include <nlohmann/json.hpp>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/firmware/probe_vendor_model.h"
#include "sim/scenario/json_fields.h"
#include "sim/scenario/scenario.h"

namespace qz::sim {

namespace {

using nlohmann::json;

constexpr const char* kObject = "vendorCommands";
// The model holds flash and storage as byte vectors of full size, so these limits bound what a
// scenario can make it allocate.
constexpr uint32_t kMaxFlashSize = 16u << 20;
constexpr uint32_t kMaxStorageSize = 64u << 20;
constexpr size_t kMaxBlockSize = 1u << 20;

// The message names the path of the faulty key, such as "vendorCommands.flash.size: out of range".
// It never returns, so the code after a failed check can rely on the value.
[[noreturn]] void Bad(const std::string& key, const std::string& why) {
    throw std::invalid_argument(std::string(kObject) + "." + key + ": " + why);
}

uint64_t Number(const json& value, const std::string& key, uint64_t max) {
    const std::optional<uint64_t> n = UnsignedNumber(value);
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // The sign is looked at separately, so text with a leading minus is refused even if
        // UnsignedNumber gives a value for it.
        if (!n || text[0] == '-')
            Bad(key, "not a number");
    } else if (!n) {
        Bad(key, "expected a number");
    }
    if (*n > max)
        Bad(key, "out of range");
    return *n;
}

uint32_t Word(const json& value, const std::string& key) {
    return static_cast<uint32_t>(Number(value, key, UINT32_MAX));
}

// Unknown keys are errors, because a misspelled key would otherwise leave its default in force
// without notice.
void CheckKeys(const json& object, const std::string& where, std::initializer_list<const char*> known) {
    if (!object.is_object())
        Bad(where, "expected an object");
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* k : known)
            found = found || item.key() == k;
        if (!found)
            throw std::invalid_argument(std::string(kObject) + (where.empty() ? "" : "." + where) +
                                        ": unknown key \"" + item.key() + "\"");
    }
}

// "0A 00 00 00" (blanks optional) or a list of numbers.
std::vector<uint8_t> Bytes(const json& value, const std::string& key) {
    std::vector<uint8_t> bytes;
    if (value.is_array()) {
        for (const json& b : value)
            bytes.push_back(static_cast<uint8_t>(Number(b, key, 0xFF)));
    } else if (value.is_string()) {
        std::string digits;
        for (char c : value.get<std::string>()) {
            if (c == ' ')
                continue;
            // isxdigit is undefined for negative values other than EOF, and a plain char may be
            // negative, hence the cast.
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                Bad(key, "not hexadecimal bytes");
            digits += c;
        }
        // Blanks are gone before the digits are paired, so "0 A1 2" reads as 0A 12, while "0A 1"
        // has three digits and fails.
        if (digits.size() % 2 != 0)
            Bad(key, "an odd number of hexadecimal digits");
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    } else {
        Bad(key, "expected hexadecimal text or a list of bytes");
    }
    if (bytes.empty() || bytes.size() > kMaxBlockSize)
        Bad(key, "must hold 1 to 1048576 bytes");
    return bytes;
}

bool PowerOfTwo(uint32_t n) {
    // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 is 8. The model's Erase finds
    // the start of a unit by masking with unit - 1, which works for powers of two alone.
    return n >= 4 && (n & (n - 1)) == 0;
}

void ReadFlash(const json& flash, ProbeFlashGeometry& g) {
    CheckKeys(flash, "flash", {"base", "size", "bank1Start", "unit", "bank1Unit", "firmwareSize"});
    if (flash.contains("base"))
        g.base = Word(flash["base"], "flash.base");
    if (flash.contains("size"))
        g.size = Word(flash["size"], "flash.size");
    // The default is the middle of the flash, so base and size must be read first. Base 0x08000000
    // with size 0x100000 gives 0x08080000.
    g.bank1Start =
        flash.contains("bank1Start") ? Word(flash["bank1Start"], "flash.bank1Start") : g.base + g.size / 2;
    if (flash.contains("unit"))
        g.unit = Word(flash["unit"], "flash.unit");
    if (flash.contains("bank1Unit"))
        g.bank1Unit = Word(flash["bank1Unit"], "flash.bank1Unit");
    if (flash.contains("firmwareSize"))
        g.firmwareSize = Word(flash["firmwareSize"], "flash.firmwareSize");
}

void CheckFlash(const ProbeFlashGeometry& g) {
    // The end is computed in 64 bits: base 0xFFFF0000 with size 0x10000 ends exactly at 2^32 and
    // is accepted, where a 32-bit sum would wrap to 0.
    if (g.size == 0 || g.size > kMaxFlashSize || uint64_t{g.base} + g.size > (uint64_t{1} << 32))
        Bad("flash.size", "must be 1 byte to 16 MB inside the address space");
    if (!PowerOfTwo(g.unit) || !PowerOfTwo(g.bank1Unit))
        Bad("flash.unit", "erase units must be powers of two of at least 4 bytes");
    // The first comparison keeps the subtraction from wrapping. A start equal to the end of the
    // flash passes and leaves bank 1 empty.
    if (g.bank1Start < g.base || g.bank1Start - g.base > g.size)
        Bad("flash.bank1Start", "must lie inside the flash");
    // Both banks must start on a multiple of their unit and hold whole units. Erase masks the
    // absolute address and then subtracts the base, so a misaligned base could put the start of a
    // unit below the flash. The units were checked above, so no remainder divides by zero.
    if (g.base % g.unit != 0 || (g.bank1Start - g.base) % g.unit != 0 ||
        (g.base + g.size - g.bank1Start) % g.bank1Unit != 0 || g.bank1Start % g.bank1Unit != 0) {
        Bad("flash", "the banks must be whole erase units");
    }
    if (g.firmwareSize > g.size)
        Bad("flash.firmwareSize", "must lie inside the flash");
}

// [{"command", "nth", "status" | "echo" | "replyBytes"}]
std::vector<VendorFault> ReadFaults(const json& list) {
    if (!list.is_array())
        Bad("faults", "expected a list");
    std::vector<VendorFault> faults;
    for (size_t i = 0; i < list.size(); ++i) {
        // The index goes into the key, so an error points at its entry, as in "faults[2].nth".
        const std::string key = "faults[" + std::to_string(i) + "]";
        const json& f = list[i];
        CheckKeys(f, key, {"command", "nth", "status", "echo", "replyBytes"});
        if (!f.contains("command") || !f.contains("nth"))
            Bad(key, "needs \"command\" and \"nth\"");
        VendorFault fault;
        fault.command = static_cast<uint8_t>(Number(f["command"], key + ".command", 0xFF));
        fault.nth = Word(f["nth"], key + ".nth");
        // The command counter is raised before faults are looked up, so the first occurrence is 1
        // and a 0 would never match.
        if (fault.nth == 0)
            Bad(key + ".nth", "counts from 1");
        if (f.contains("status")) {
            fault.status = static_cast<uint8_t>(Number(f["status"], key + ".status", 0xFF));
            // Status 0 means "nothing injected" to the command wrapper, which would then run the
            // command as usual.
            if (*fault.status == 0)
                Bad(key + ".status", "must not be 0");
        }
        if (f.contains("echo"))
            fault.echo = static_cast<uint8_t>(Number(f["echo"], key + ".echo", 0xFF));
        // 0 is allowed here: it empties the reply, and Receive then sends nothing for that
        // command.
        if (f.contains("replyBytes"))
            fault.replyBytes = Word(f["replyBytes"], key + ".replyBytes");
        if (!fault.status && !fault.echo && !fault.replyBytes)
            Bad(key, "needs \"status\", \"echo\" or \"replyBytes\"");
        faults.push_back(fault);
    }
    return faults;
}

}  // namespace

// Without a vendorCommands object the defaults are returned as they are. Otherwise each key
// present overrides its default, and the first bad value ends the reading with an exception, so a
// caller never gets a half-read configuration.
ProbeVendorConfig ReadProbeVendorConfig(const json& probe) {
    ProbeVendorConfig c;
    if (!probe.is_object() || !probe.contains(kObject))
        return c;
    const json& v = probe[kObject];
    CheckKeys(v, "",
              {"state", "firmwareVersion", "uid", "memory", "flash", "storage", "downloadLimit", "restartAs",
               "upgradeRestartAs", "keyPowerUpAs", "faults"});
    if (v.contains("state"))
        c.state = static_cast<uint8_t>(Number(v["state"], "state", 0xFF));
    if (v.contains("firmwareVersion"))
        c.firmwareVersion = Word(v["firmwareVersion"], "firmwareVersion");
    if (v.contains("uid")) {
        if (!v["uid"].is_array() || v["uid"].size() != 4)
            Bad("uid", "expected four words");
        for (size_t i = 0; i < 4; ++i)
            c.uid[i] = Word(v["uid"][i], "uid");
    }
    if (v.contains("downloadLimit"))
        c.downloadLimit = Word(v["downloadLimit"], "downloadLimit");
    if (v.contains("flash"))
        ReadFlash(v["flash"], c.flash);
    // Checked even without a "flash" key, because the storage check below relies on the flash
    // base.
    CheckFlash(c.flash);
    if (v.contains("storage")) {
        const json& s = v["storage"];
        CheckKeys(s, "storage", {"size", "unit"});
        if (s.contains("size"))
            c.storage.size = Word(s["size"], "storage.size");
        if (s.contains("unit"))
            c.storage.unit = Word(s["unit"], "storage.unit");
    }
    // The unit is tested before the remainder is taken, so a unit of 0 is refused instead of
    // dividing by zero. A size of 0 passes.
    if (c.storage.size > kMaxStorageSize || !PowerOfTwo(c.storage.unit) ||
        c.storage.size % c.storage.unit != 0)
        Bad("storage", "the size must be whole units (a power of two) and at most 64 MB");
    // Storage addresses are offsets from 0, so its size is also its end. Ending at or below the
    // flash base keeps an address from belonging to both.
    if (c.storage.size > c.flash.base)
        Bad("storage.size", "the storage must end below the flash");
    if (v.contains("memory")) {
        const json& list = v["memory"];
        if (!list.is_array())
            Bad("memory", "expected a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string key = "memory[" + std::to_string(i) + "]";
            CheckKeys(list[i], key, {"address", "bytes"});
            if (!list[i].contains("address") || !list[i].contains("bytes"))
                Bad(key, "needs \"address\" and \"bytes\"");
            ProbeMemoryBlock block{Word(list[i]["address"], key + ".address"),
                                   Bytes(list[i]["bytes"], key + ".bytes")};
            // A block may end exactly at 2^32. The model adds byte offsets to the address in 32
            // bits and depends on this limit.
            if (uint64_t{block.address} + block.bytes.size() > (uint64_t{1} << 32))
                Bad(key, "runs past the end of the address space");
            c.memory.push_back(std::move(block));
        }
    }
    if (v.contains("faults"))
        c.faults = ReadFaults(v["faults"]);
    // Each pair holds a key and a pointer to the field it fills, so the copies in the list still
    // write into c. A value is a whole probe entry of its own; a field whose key is absent is not
    // touched.
    for (auto [key, slot] :
         {std::pair{"restartAs", &c.restartAs}, std::pair{"upgradeRestartAs", &c.upgradeRestartAs},
          std::pair{"keyPowerUpAs", &c.keyPowerUpAs}}) {
        if (!v.contains(key))
            continue;
        std::string error;
        auto spec = ParseProbe(v[key], &error);
        if (!spec)
            Bad(key, error);
        *slot = std::make_shared<ProbeSpec>(std::move(*spec));
    }
    return c;
}

}  // namespace qz::sim
