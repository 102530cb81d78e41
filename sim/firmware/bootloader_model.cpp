/*
 * Reads the bootloader section of a scenario's probe, then answers command reports as that
 * bootloader, up to the probe that appears once an image runs. ReadBootloaderConfig checks the
 * section up front, and Take dispatches a report by its command byte and the generation. Erase
 * opens a write stream, Write fills flash_ until the announced length is reached, and Run decrypts
 * the image's first block to decide which application comes back. Except on the first generation,
 * the host must also have sent a CRC before Run accepts the image. Replies are laid out by Reply
 * and pass through Finish, which applies the configured reply faults.
 */
#include "sim/firmware/bootloader_model.h"

#include <nettle/aes.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "probefirmware/firmware_image_format.h"
#include "sim/scenario/json_fields.h"

namespace qz::sim {

namespace {

using nlohmann::json;
namespace fw = qz::maintenance::firmware;

constexpr uint8_t kReportIdOut = 1;
constexpr uint8_t kReportIdIn = 2;
constexpr uint32_t kIap2AppBase = 0x08009000;
// Caps both a write stream and a FlashBytes read, so a length sent by the host cannot demand a
// buffer of up to 4 GiB.
constexpr uint32_t kMaxImageBytes = 0x100000;

[[noreturn]] void Bad(const std::string& key, const std::string& why) {
    throw std::invalid_argument("bootloader." + key + ": " + why);
}

uint32_t Word(const json& value, const std::string& key) {
    const std::optional<uint64_t> n = UnsignedNumber(value);
    if (!n || *n > UINT32_MAX)
        Bad(key, "expected a number up to 0xFFFFFFFF");
    return uint32_t(*n);
}

// Little-endian, so 78 56 34 12 gives 0x12345678. The caller must have checked that at + 3 lies
// inside the span.
uint32_t U32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char piece[4];
        std::snprintf(piece, sizeof piece, "%02X ", b);
        text += piece;
    }
    return text;
}

std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// What a run brings back, before the scenario's `runsAs` is merged in.
struct ApplicationValues {
    // Run fills this struct by position, so reordering the fields means changing its initializer
    // too.
    std::string serial;
    uint16_t vendorId = 0;
    uint16_t inReportLength = 0;
    uint16_t outReportLength = 0;
    uint32_t imageVersion = 0;  // from the image (the loader's version)
    uint8_t storedVersion = 0;  // given by 0x1B / 0x0A
    uint32_t returnAfterSearches = 0;
    std::array<uint8_t, 16> info{};
};

// Describes the application in the JSON form a scenario uses for a probe, so `runsAs` can be
// merged into it and ParseProbe can validate the result like a hand-written one.
json ApplicationObject(fw::FirmwareRole role, const ApplicationValues& v) {
    json app = {{"serial", v.serial}, {"vid", Hex16(v.vendorId)}};
    // Lowest byte first: version 5 becomes 05 00 00 00.
    const auto version4 = [](uint32_t n) {
        return HexBytes(
            std::array<uint8_t, 4>{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    };
    switch (role) {
        case fw::FirmwareRole::Iap2Loader:
            app["transport"] = "hid";
            app["pid"] = "0x808A";
            app["reportLengths"] = {{"in", v.inReportLength}, {"out", v.outReportLength}};
            // The loader is itself a bootloader, so the probe that comes back carries a bootloader
            // section of its own and can take the next stage of an update.
            app["bootloader"] = {{"generation", "second"},
                                 {"version", v.imageVersion},
                                 {"returnAfterSearches", v.returnAfterSearches}};
            break;
        case fw::FirmwareRole::LegacyApp:
            app["transport"] = "hid";
            app["pid"] = "0x058F";
            app["vendorCommands"] = {{"firmwareVersion", v.imageVersion}};
            break;
        case fw::FirmwareRole::HidApp:
            // The application's second memory layout: its marker, information block and version.
            app["transport"] = "hid";
            app["pid"] = "0x068F";
            app["vendorCommands"] = {{"firmwareVersion", v.storedVersion},
                                     {"memory",
                                      {{{"address", "0x08004034"}, {"bytes", "A5 5A A5 5A"}},
                                       {{"address", "0x0800401C"}, {"bytes", HexBytes(v.info)}},
                                       {{"address", "0x0800901C"}, {"bytes", version4(v.storedVersion)}}}}};
            break;
        // Also catches role values the enum does not list, since Run casts the number from the
        // image without checking it; those get the last product ID.
        default: {
            const char* pid = role == fw::FirmwareRole::BulkAppKind6   ? "0x0697"
                              : role == fw::FirmwareRole::BulkAppKind8 ? "0x0698"
                                                                       : "0x0497";
            app["transport"] = "bulk";
            app["pid"] = pid;
            app["vendorCommands"] = {{"firmwareVersion", v.storedVersion}};
            break;
        }
    }
    return app;
}

// The images the update writes to a bootloader of this generation: `runsAs` is meant for these
// (an image of another kind comes back as itself).
std::vector<fw::FirmwareRole> RolesRunBy(BootloaderGeneration generation) {
    switch (generation) {
        case BootloaderGeneration::First:
            return {fw::FirmwareRole::LegacyApp, fw::FirmwareRole::Iap2Loader};
        case BootloaderGeneration::Second:
            return {fw::FirmwareRole::HidApp};
        case BootloaderGeneration::Bulk:
            break;
    }
    return {fw::FirmwareRole::BulkAppKind6, fw::FirmwareRole::BulkAppKind8, fw::FirmwareRole::BulkAppOther};
}

bool Runs(BootloaderGeneration generation, fw::FirmwareRole role) {
    const std::vector<fw::FirmwareRole> roles = RolesRunBy(generation);
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// A `runsAs` that would make an invalid probe of any image the generation runs refuses the
// scenario now rather than failing the run later.
void CheckRunsAs(const BootloaderConfig& c, const json& probe) {
    // Placeholder values for a trial run: the versions and vendor ID stay zero and the report
    // lengths are 65. Run repeats the same steps with the real values.
    ApplicationValues values;
    values.serial =
        probe.contains("serial") && probe["serial"].is_string() ? probe["serial"].get<std::string>() : "";
    values.inReportLength = values.outReportLength = 65;
    values.returnAfterSearches = c.returnAfterSearches;
    values.info = c.info;
    for (const fw::FirmwareRole role : RolesRunBy(c.generation)) {
        json app = ApplicationObject(role, values);
        // A JSON merge patch: a member in `runsAs` replaces the one built above, a null member
        // removes it, and nested objects are merged member by member.
        app.merge_patch(c.runsAs);
        std::string error;
        if (!ParseProbe(app, &error))
            Bad("runsAs", "the application that comes back is not a valid probe: " + error);
    }
}

}  // namespace

// Returns nothing when the probe has no bootloader section and throws std::invalid_argument when
// the section is malformed. Fields left out take the defaults set along the way.
std::optional<BootloaderConfig> ReadBootloaderConfig(const json& probe, uint16_t productId) {
    if (!probe.is_object() || !probe.contains("bootloader"))
        return std::nullopt;
    const json& b = probe["bootloader"];
    if (!b.is_object())
        Bad("", "expected an object");
    static const char* const kKeys[] = {"generation",          "version", "info",   "key",
                                        "returnAfterSearches", "runsAs",  "faults", "keyPowerUpAs"};
    // A misspelt key stops the scenario here instead of silently leaving a default in force.
    for (const auto& item : b.items()) {
        if (std::find_if(std::begin(kKeys), std::end(kKeys),
                         [&](const char* k) { return item.key() == k; }) == std::end(kKeys))
            Bad(item.key(), "unknown key");
    }
    BootloaderConfig c;
    // The product ID only supplies the default; an explicit `generation` below overrides it.
    c.generation = productId == 0x028A   ? BootloaderGeneration::First
                   : productId == 0x808A ? BootloaderGeneration::Second
                                         : BootloaderGeneration::Bulk;
    if (b.contains("generation")) {
        const std::string g = b["generation"].is_string() ? b["generation"].get<std::string>() : "";
        if (g == "first")
            c.generation = BootloaderGeneration::First;
        else if (g == "second")
            c.generation = BootloaderGeneration::Second;
        else if (g == "bulk")
            c.generation = BootloaderGeneration::Bulk;
        else
            Bad("generation", "must be \"first\", \"second\" or \"bulk\"");
    }
    if (b.contains("version"))
        c.version = Word(b["version"], "version");
    // Default information block: the probe's information word, then its generation (9) at 12..15.
    c.info = {0xEE, 0xFF, 0xC0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x00, 0x00, 0x00};
    if (b.contains("info")) {
        if (!b["info"].is_array() || b["info"].size() != 16)
            Bad("info", "expected 16 numbers");
        for (size_t i = 0; i < 16; ++i)
            c.info[i] = uint8_t(Word(b["info"][i], "info"));
    }
    c.key = fw::kTestFirmwareKey;
    if (b.contains("key")) {
        if (!b["key"].is_array() || b["key"].size() != 32)
            Bad("key", "expected 32 numbers");
        for (size_t i = 0; i < 32; ++i)
            c.key[i] = uint8_t(Word(b["key"][i], "key"));
    }
    if (b.contains("returnAfterSearches"))
        c.returnAfterSearches = Word(b["returnAfterSearches"], "returnAfterSearches");
    // Without this key c.runsAs stays a null JSON value, which is what the later is_null tests
    // rely on.
    if (b.contains("runsAs")) {
        if (!b["runsAs"].is_object())
            Bad("runsAs", "expected an object");
        c.runsAs = b["runsAs"];
    }
    if (b.contains("keyPowerUpAs")) {
        std::string error;
        auto spec = ParseProbe(b["keyPowerUpAs"], &error);
        if (!spec)
            Bad("keyPowerUpAs", error);
        c.keyPowerUpAs = std::make_shared<ProbeSpec>(std::move(*spec));
    }
    if (b.contains("faults")) {
        const json& f = b["faults"];
        if (!f.is_object())
            Bad("faults", "expected an object");
        for (const auto& item : f.items()) {
            const std::string& k = item.key();
            if (k == "noReplyTo") {
                for (const json& v : item.value())
                    c.noReplyTo.push_back(uint8_t(Word(v, "faults.noReplyTo")));
            } else if (k == "wrongReply") {
                for (const auto& r : item.value().items()) {
                    std::vector<uint8_t> bytes;
                    for (const json& v : r.value())
                        bytes.push_back(uint8_t(Word(v, "faults.wrongReply")));
                    // JSON object keys are text, so the command number is wrapped as a JSON string
                    // before Word converts it.
                    c.wrongReply[uint8_t(Word(json(r.key()), "faults.wrongReply"))] = bytes;
                }
            } else if (k == "failWriteReport") {
                c.failWriteReport = Word(item.value(), "faults.failWriteReport");
            } else if (k == "neverReturns") {
                c.neverReturns = item.value().is_boolean() && item.value().get<bool>();
            } else if (k == "crcMismatch") {
                c.crcMismatch = item.value().is_boolean() && item.value().get<bool>();
            } else {
                Bad("faults." + k, "unknown key");
            }
        }
    }
    // Must come last, because the check uses the generation, information block and search count
    // settled above.
    if (!c.runsAs.is_null())
        CheckRunsAs(c, probe);
    return c;
}

BootloaderModel::BootloaderModel(BootloaderConfig config, const ProbeSpec& spec)
    : config_(std::move(config)), spec_(spec) {}

// Byte 0 is the report ID and the given bytes follow from index 1. The rest stays zero, so
// Reply({}) and Reply({0}) produce identical reports. Bytes beyond the report length are dropped.
std::vector<uint8_t> BootloaderModel::Reply(std::initializer_list<uint8_t> bytes) const {
    std::vector<uint8_t> reply(spec_.inReportLength, 0);
    if (!reply.empty())
        reply[0] = kReportIdIn;
    size_t at = 1;
    for (uint8_t b : bytes) {
        if (at < reply.size())
            reply[at++] = b;
    }
    return reply;
}

// Addresses with no entry in flash_ read as 0xFF, like erased flash. The size test precedes the
// allocation because Run passes on a count that came from the host.
std::optional<std::vector<uint8_t>> BootloaderModel::FlashBytes(uint32_t address, uint32_t count) const {
    if (count > kMaxImageBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(count, 0xFF);
    for (uint32_t i = 0; i < count; ++i) {
        const auto it = flash_.find(address + i);
        if (it != flash_.end())
            bytes[i] = it->second;
    }
    return bytes;
}

// Silence is tested first, so a command listed in both `noReplyTo` and `wrongReply` gets no reply.
BootloaderModel::Outcome BootloaderModel::Finish(uint8_t command, std::vector<uint8_t> reply) {
    Outcome out;
    if (std::find(config_.noReplyTo.begin(), config_.noReplyTo.end(), command) != config_.noReplyTo.end())
        return out;
    const auto wrong = config_.wrongReply.find(command);
    if (wrong != config_.wrongReply.end()) {
        // The configured bytes replace the whole report, starting with the report ID at byte 0;
        // they are cut or zero-padded to the input report length.
        reply.assign(spec_.inReportLength, 0);
        std::copy_n(wrong->second.begin(), std::min(wrong->second.size(), reply.size()), reply.begin());
    }
    out.reply = std::move(reply);
    return out;
}

BootloaderModel::Outcome BootloaderModel::Take(std::span<const uint8_t> report) {
    // Counts malformed reports as well, and from 1: a failWriteReport of 3 rejects the third
    // report of any kind, and 0 turns the fault off. The rejected report is still kept in requests
    // but changes nothing else in the model.
    ++reportsTaken_;
    requests.emplace_back(report.begin(), report.end());
    if (config_.failWriteReport != 0 && reportsTaken_ == config_.failWriteReport)
        return Outcome{false, std::nullopt, false, nullptr, 0};
    if (report.size() < 2 || report[0] != kReportIdOut)
        return Outcome{false, std::nullopt, false, nullptr, 0};
    const uint8_t command = report[1];
    const bool second = config_.generation == BootloaderGeneration::Second;
    const bool bulk = config_.generation == BootloaderGeneration::Bulk;
    const auto needs = [&](size_t bytes) { return report.size() >= bytes; };

    // The second generation numbers erase, write and run 0x10 higher than the others. A command in
    // the wrong numbering matches nothing and ends at the 0xFF reply. Erase needs 11 bytes because
    // its length field occupies bytes 7 to 10.
    if ((command == 0x02 && !second) || (command == 0x12 && second))
        return needs(11) ? Erase(report) : Finish(command, Reply({0}));
    if ((command == 0x03 && !second) || (command == 0x13 && second))
        return Write(report);
    if ((command == 0x04 && !second) || (command == 0x14 && second))
        return Run();
    if (second && command == 0x16) {
        const uint32_t v = config_.version;
        return Finish(command, Reply({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}));
    }
    // Sends the information block as a single AES-256 block under the configured key, so a host
    // holding the same key can decrypt it. The copy is clamped to the room after the report ID.
    if (second && command == 0x18) {
        aes256_ctx context;
        aes256_set_encrypt_key(&context, config_.key.data());
        std::array<uint8_t, 16> block{};
        aes256_encrypt(&context, block.size(), block.data(), config_.info.data());
        std::vector<uint8_t> reply = Reply({});
        std::copy_n(block.begin(), std::min<size_t>(16, reply.size() > 1 ? reply.size() - 1 : 0),
                    reply.begin() + 1);
        return Finish(command, std::move(reply));
    }
    if (second && command == 0x19) {
        // Only the fact that a key was sent is recorded; Run goes on decrypting with config_.key.
        keySet = true;
        return Finish(command, Reply({0}));
    }
    if ((second && command == 0x1A) || (bulk && command == 0x09)) {
        if (!needs(14))
            return Finish(command, Reply({1}));
        // First the expected CRC from bytes 6 to 9, then the number of bytes it covers from bytes
        // 10 to 13. Nothing is compared until Run.
        crc_ = std::make_pair(U32(report, 6), U32(report, 10));
        return Finish(command, Reply({0}));
    }
    if (second && command == 0x1B) {
        // Byte 3 becomes the version that HID and bulk applications report after Run; a shorter
        // report keeps the earlier value and gets the same reply.
        if (needs(4))
            storedVersion_ = report[3];
        return Finish(command, Reply({}));
    }
    if (bulk && command == 0x0A) {
        if (needs(4))
            storedVersion_ = report[3];
        return Finish(command, Reply({0}));
    }
    return Finish(command, Reply({0xFF}));
}

BootloaderModel::Outcome BootloaderModel::Erase(std::span<const uint8_t> report) {
    const uint32_t address = U32(report, 2);
    const uint32_t length = U32(report, 7);
    // Comparing the distance from the start avoids computing address + length, which could wrap:
    // from 0xFFFFFF00 with length 0x200, the cell at 0xFFFFFFF0 is 0xF0 away and is erased.
    for (auto it = flash_.lower_bound(address); it != flash_.end() && it->first - address < length;)
        it = flash_.erase(it);
    streamAddress_ = address;
    streamLength_ = length;
    streamWritten_ = 0;
    // A zero or oversized length still gets the erase reply, but no stream opens, so the next
    // write is answered with 0.
    streamOpen_ = length > 0 && length <= kMaxImageBytes;
    lastEraseAddress_ = address;
    return Finish(report[1], Reply({1}));
}

// Write reports carry no address; each continues where the last one ended, so their order decides
// where the data lands.
BootloaderModel::Outcome BootloaderModel::Write(std::span<const uint8_t> report) {
    const uint8_t command = report[1];
    if (!streamOpen_)
        return Finish(command, Reply({0}));  // a write stream must follow an erase
    const size_t payload = report.size() - 2;
    // Leaves padding out of the last report: with a length of 100 and 65-byte reports, the first
    // gives 63 bytes and the second 37. It also keeps streamWritten_ from passing streamLength_,
    // so the subtraction cannot wrap.
    const uint32_t take = uint32_t(std::min<size_t>(payload, streamLength_ - streamWritten_));
    for (uint32_t i = 0; i < take; ++i)
        flash_[streamAddress_ + streamWritten_ + i] = report[2 + i];
    streamWritten_ += take;
    if (streamWritten_ < streamLength_)
        return Outcome{};  // mid-stream: no reply
    streamOpen_ = false;
    return Finish(command, Reply({2}));
}

// Builds no reply and bypasses Finish, so `noReplyTo` and `wrongReply` have no effect on the run
// commands. Success shows as the device leaving, failure as a raised crcMismatches.
BootloaderModel::Outcome BootloaderModel::Run() {
    ++runs;
    Outcome out;
    const bool first = config_.generation == BootloaderGeneration::First;
    // The second generation starts at a fixed address wherever the image was written; the others
    // start at the address of the latest erase.
    const uint32_t start =
        config_.generation == BootloaderGeneration::Second ? kIap2AppBase : lastEraseAddress_;
    const auto head = FlashBytes(start, fw::kFirmwareBlockBytes);
    std::array<uint8_t, 16> plain{};
    aes256_ctx context;
    aes256_set_decrypt_key(&context, config_.key.data());
    // Only the first 16 bytes are decrypted. They hold the magic at the start, the role at offset
    // 4 and the image version at offset 12.
    aes256_decrypt(&context, plain.size(), plain.data(), head->data());
    const bool isImage = std::equal(fw::kFirmwareMagic.begin(), fw::kFirmwareMagic.end(), plain.begin());
    const auto role = fw::FirmwareRole(U32(plain, 4));
    const uint32_t imageVersion = U32(plain, 12);

    // The second generation and the bulk bootloaders run only an image that passes the CRC the
    // host gave; the first generation takes none and runs what it holds.
    bool passes = isImage && !config_.crcMismatch;
    if (!first && passes) {
        // The CRC is taken over the bytes as they lie in flash, still encrypted. With no CRC
        // received, or a length above kMaxImageBytes, there is nothing to compare and the image is
        // refused.
        const auto bytes = crc_ ? FlashBytes(start, crc_->second) : std::nullopt;
        passes = bytes && fw::FirmwareCrc32(bytes->data(), bytes->size()) == crc_->first;
    }
    if (!passes) {
        // Also counts images whose magic did not match and runs failed by the crcMismatch fault,
        // which works on the first generation too.
        ++crcMismatches;
        return out;
    }

    json app = ApplicationObject(
        role, ApplicationValues{spec_.serial, spec_.vendorId, spec_.inReportLength, spec_.outReportLength,
                                imageVersion, storedVersion_, config_.returnAfterSearches, config_.info});
    if (!config_.runsAs.is_null() && Runs(config_.generation, role))
        app.merge_patch(config_.runsAs);
    // Set even under `neverReturns`: the device then leaves and no successor is given.
    out.leaves = true;
    if (!config_.neverReturns) {
        std::string error;
        auto spec = ParseProbe(app, &error);
        if (!spec)  // checked when the scenario was read
            throw std::logic_error("bootloader: the application that runs is not a valid probe: " + error);
        out.comesBackAs = std::make_shared<const ProbeSpec>(std::move(*spec));
        out.hiddenForListings = config_.returnAfterSearches;
    }
    return out;
}

}  // namespace qz::sim
