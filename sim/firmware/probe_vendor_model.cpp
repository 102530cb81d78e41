// The modelled answers of the probe's vendor commands. They replace the generic echo of
// vendor_commands.cpp for the commands the host sends. Every request is checked as the probe
// would check it: a short request, a length that does not fit or an address outside the probe's
// memory is answered with a bad-request status and changes nothing.
#include "sim/firmware/probe_vendor_model.h"

#include <algorithm>

#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/firmware_modules.h"
#include "sim/firmware/probe_firmware.h"

namespace qz::sim {

namespace {

// A request holds the command at byte 0, a little-endian 32-bit address at bytes 1 to 4, a 16-bit
// length at bytes 5 and 6, and data from byte 7. Each offset is also the smallest size of a
// request that has all the fields before it.
constexpr size_t kAddressAt = 1;
constexpr size_t kLengthAt = 5;
constexpr size_t kDataAt = 7;
constexpr size_t kEchoAndStatus = 2;

// The scenario's injected status (vendorStatusByCommand, else vendorStatus); 0 when none.
uint8_t InjectedStatus(const ProbeFirmware& fw, uint8_t command) {
    // An entry for the command wins even when it is 0, which exempts that command from the general
    // status.
    const auto& byCommand = fw.Spec().vendorStatusByCommand;
    const auto it = byCommand.find(command);
    return it != byCommand.end() ? it->second : fw.Spec().vendorStatus;
}

void Answer(DapReply& reply, uint8_t command, uint8_t status) {
    reply.Put8(command);
    reply.Put8(status);
}

// Wraps a handler: an injected status answers in its place and the command does nothing; a
// fault on this occurrence of the command changes its answer.
DapHandler Modelled(uint8_t command,
                    void (*handler)(ProbeFirmware&, ProbeVendorModel&, std::span<const uint8_t>, DapReply&)) {
    return [command, handler](ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
        ProbeVendorModel& model = fw.State<ProbeVendorModel>();
        // Counted before the lookup, so nth 1 means the first request. Requests answered with an
        // injected status count as well.
        ++model.commandsTaken[command];
        const VendorFault* fault = model.FaultFor(command);
        // The fault's own status goes before the scenario's. Whichever is nonzero ends the command
        // here, so the fault's echo and replyBytes are then not applied.
        if (const uint8_t status = fault && fault->status ? *fault->status : InjectedStatus(fw, command);
            status != 0) {
            Answer(reply, command, status);
            return;
        }
        handler(fw, model, request, reply);
        // Reset leaves its reply empty, so there is no echo byte to change.
        if (fault == nullptr || reply.Bytes().empty())
            return;
        if (fault->echo)
            reply.Bytes()[0] = *fault->echo;
        // A fault can shorten an answer but not lengthen it: replyBytes 1 leaves just the echo,
        // and a count at or above the reply's size changes nothing.
        if (fault->replyBytes && *fault->replyBytes < reply.Size())
            reply.Bytes().resize(*fault->replyBytes);
    };
}

void BeginFileUpdate(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t>, DapReply& reply) {
    ++m.fileUpdatesBegun;
    Answer(reply, kVendorBeginFileUpdate, kVendorStatusOk);
}

void EraseStorage(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t> request, DapReply& reply) {
    if (request.size() < kLengthAt) {
        Answer(reply, kVendorEraseStorage, kVendorStatusBadRequest);
        return;
    }
    const uint32_t address = Le32(request, kAddressAt);
    // Erase returns false both for firmware and for unmapped addresses, so the protected case is
    // told apart here first.
    if (m.Config().flash.TouchesFirmware(address, 1)) {
        Answer(reply, kVendorEraseStorage, kVendorStatusProtected);
        return;
    }
    Answer(reply, kVendorEraseStorage, m.Erase(address) ? kVendorStatusOk : kVendorStatusBadRequest);
}

void WriteStorage(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t> request, DapReply& reply) {
    if (request.size() < kDataAt) {
        Answer(reply, kVendorWriteStorage, kVendorStatusBadRequest);
        return;
    }
    // The size check above keeps the subtraction below from wrapping. Bytes beyond the stated
    // length are not programmed.
    const uint16_t length = Le16(request, kLengthAt);
    // The host sends whole words, and all of them inside this one request.
    if (length % 4 != 0 || length > request.size() - kDataAt) {
        Answer(reply, kVendorWriteStorage, kVendorStatusBadRequest);
        return;
    }
    Answer(reply, kVendorWriteStorage,
           m.Program(Le32(request, kAddressAt), request.subspan(kDataAt, length)));
}

void ReadMemory(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t> request, DapReply& reply) {
    if (request.size() < kDataAt) {
        Answer(reply, kVendorReadMemory, kVendorStatusBadRequest);
        return;
    }
    const uint16_t length = Le16(request, kLengthAt);
    // The data must fit behind the echo and status: a capacity of 64 leaves 62 bytes. A longer
    // read is refused, not cut, and gets the same status as an unmapped address.
    const auto bytes = length + kEchoAndStatus <= reply.Capacity()
                           ? m.ReadMemory(Le32(request, kAddressAt), length)
                           : std::nullopt;
    if (!bytes) {
        Answer(reply, kVendorReadMemory, kVendorStatusBadRequest);
        return;
    }
    Answer(reply, kVendorReadMemory, kVendorStatusOk);
    reply.PutBytes(*bytes);
}

// Leaves the reply empty, as RequestRestart expects. The upgrade entry is used when upgrade mode
// was set and the scenario has one; otherwise restartAs applies, and if that is null no probe
// comes back.
void Reset(ProbeFirmware& fw, ProbeVendorModel& m, std::span<const uint8_t>, DapReply&) {
    const ProbeVendorConfig& c = m.Config();
    fw.RequestRestart(m.upgradeMode && c.upgradeRestartAs ? c.upgradeRestartAs : c.restartAs);
}

void SetDownloadLimit(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t> request,
                      DapReply& reply) {
    if (request.size() < kLengthAt) {
        Answer(reply, kVendorSetDownloadLimit, kVendorStatusBadRequest);
        return;
    }
    // The limit is just recorded here; Program does not consult it.
    m.downloadLimit = Le32(request, kAddressAt);
    Answer(reply, kVendorSetDownloadLimit, kVendorStatusOk);
}

void SetKey(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t>, DapReply& reply) {
    m.keySet = true;
    Answer(reply, kVendorSetKey, kVendorStatusOk);
}

void SetUpgradeMode(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t>, DapReply& reply) {
    // Takes effect at the next Reset, which then prefers upgradeRestartAs. The state byte that
    // GetState reports is not changed here.
    m.upgradeMode = true;
    Answer(reply, kVendorSetUpgradeMode, kVendorStatusOk);
}

void GetState(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t>, DapReply& reply) {
    Answer(reply, kVendorGetState, kVendorStatusOk);
    reply.Put8(m.state);
}

void GetFirmwareVersion(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t>, DapReply& reply) {
    Answer(reply, kVendorGetFirmwareVersion, kVendorStatusOk);
    reply.Put32(m.firmwareVersion);
}

void GetUid(ProbeFirmware&, ProbeVendorModel& m, std::span<const uint8_t>, DapReply& reply) {
    Answer(reply, kVendorGetUid, kVendorStatusOk);
    // Four words after the echo and status make an answer of 18 bytes.
    for (uint32_t word : m.uid)
        reply.Put32(word);
}

}  // namespace

// The fields copied here are the probe's live values, while config_ keeps those at power-on;
// SetDownloadLimit, for one, changes the copy alone.
ProbeVendorModel::ProbeVendorModel(ProbeVendorConfig config)
    : state(config.state),
      firmwareVersion(config.firmwareVersion),
      uid(config.uid),
      downloadLimit(config.downloadLimit),
      config_(std::move(config)) {
    // Blocks inside the flash are its contents at power-on; the flash is made only when needed.
    for (const ProbeMemoryBlock& block : config_.memory) {
        // Done byte by byte because a block may straddle the edge of the flash; its bytes outside
        // are served from config_.memory by ReadMemory. Where blocks overlap inside the flash, the
        // later one wins. The bytes are stored directly, without Program's checks, so they may
        // also fill the firmware area.
        for (size_t i = 0; i < block.bytes.size(); ++i) {
            const uint32_t address = block.address + static_cast<uint32_t>(i);
            if (config_.flash.Contains(address, 1))
                Flash()[address - config_.flash.base] = block.bytes[i];
        }
    }
}

std::vector<uint8_t>& ProbeVendorModel::Flash() {
    // An empty vector means the flash was not touched yet. It starts as 0xFF, the erased state,
    // and CheckFlash rules out a size of 0 for configurations it has checked.
    if (flash_.empty())
        flash_.assign(config_.flash.size, 0xFF);
    return flash_;
}

std::vector<uint8_t>& ProbeVendorModel::Storage() {
    if (storage_.empty())
        storage_.assign(config_.storage.size, 0xFF);
    return storage_;
}

// All or nothing: one unmapped byte makes the whole read fail. The storage is not searched, so an
// address there is readable just where a memory block covers it.
std::optional<std::vector<uint8_t>> ProbeVendorModel::ReadMemory(uint32_t address, uint32_t count) const {
    std::vector<uint8_t> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Added in 64 bits, so a read past 0xFFFFFFFF fails instead of going on at address 0.
        const uint64_t at = uint64_t{address} + i;
        if (at > UINT32_MAX)
            return std::nullopt;
        const auto a = static_cast<uint32_t>(at);
        // The flash comes before the blocks, because a block inside it gives the power-on contents
        // and would hide later erases and writes.
        if (config_.flash.Contains(a, 1)) {
            out.push_back(FlashByte(a - config_.flash.base));
            continue;
        }
        bool mapped = false;
        // Outside the flash the first block that holds the address wins.
        for (const ProbeMemoryBlock& block : config_.memory) {
            if (a >= block.address && a - block.address < block.bytes.size()) {
                out.push_back(block.bytes[a - block.address]);
                mapped = true;
                break;
            }
        }
        if (!mapped)
            return std::nullopt;
    }
    return out;
}

// Expects commandsTaken to include the current request already. If two faults name the same
// occurrence, the first in the list applies.
const VendorFault* ProbeVendorModel::FaultFor(uint8_t command) const {
    for (const VendorFault& f : config_.faults) {
        if (f.command == command && f.nth == commandsTaken[command])
            return &f;
    }
    return nullptr;
}

bool ProbeVendorModel::Erase(uint32_t address) {
    if (config_.flash.TouchesFirmware(address, 1))
        return false;
    if (config_.flash.Contains(address, 1)) {
        // The unit is looked up by address because the banks may differ in unit size. With base
        // 0x08000000 and a unit of 0x800, address 0x08001234 is masked to 0x08001000, so erasing
        // starts at offset 0x1000.
        const uint32_t unit = config_.flash.UnitAt(address);
        const uint32_t start = (address & ~(unit - 1)) - config_.flash.base;
        std::fill_n(Flash().begin() + start, unit, 0xFF);
        return true;
    }
    if (config_.storage.Contains(address, 1)) {
        // The storage starts at address 0, so the masked address is already the offset.
        const uint32_t start = address & ~(config_.storage.unit - 1);
        std::fill_n(Storage().begin() + start, config_.storage.unit, 0xFF);
        return true;
    }
    return false;
}

uint8_t ProbeVendorModel::Program(uint32_t address, std::span<const uint8_t> data) {
    const auto count = static_cast<uint32_t>(data.size());
    std::vector<uint8_t>* memory = nullptr;
    uint32_t offset = 0;
    // The whole range must lie in one memory; a write that fits neither is a bad request.
    if (config_.flash.Contains(address, count)) {
        if (config_.flash.TouchesFirmware(address, count))
            return kVendorStatusProtected;
        memory = &Flash();
        offset = address - config_.flash.base;
    } else if (config_.storage.Contains(address, count)) {
        memory = &Storage();
        offset = address;
    } else {
        return kVendorStatusBadRequest;
    }
    // Flash turns bits from 1 to 0 only; a write that needs a 1 back stores nothing.
    for (uint32_t i = 0; i < count; ++i) {
        // A cell of 0xF0 accepts 0x30, since 0xF0 & 0x30 is 0x30, but refuses 0x0F, since the
        // result is 0. The full range is checked before the first byte is stored.
        if (((*memory)[offset + i] & data[i]) != data[i])
            return kVendorStatusNotErased;
    }
    for (uint32_t i = 0; i < count; ++i)
        (*memory)[offset + i] &= data[i];
    return kVendorStatusOk;
}

// Unlike ReadMemory, this stops at the first address outside the storage and returns what it has,
// so the result may be shorter than count. Storage not yet allocated reads as 0xFF without being
// created.
std::vector<uint8_t> ProbeVendorModel::ReadStorage(uint32_t address, uint32_t count) const {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count && config_.storage.Contains(address + i, 1); ++i)
        out.push_back(storage_.empty() ? uint8_t{0xFF} : storage_[address + i]);
    return out;
}

void RegisterProbeVendorModel(CommandTable& table) {
    // The id appears twice for two uses: the table finds the handler by it, and the wrapper counts
    // requests and matches faults and statuses with it. The two must agree.
    table.Register(kVendorBeginFileUpdate, Modelled(kVendorBeginFileUpdate, &BeginFileUpdate));
    table.Register(kVendorEraseStorage, Modelled(kVendorEraseStorage, &EraseStorage));
    table.Register(kVendorWriteStorage, Modelled(kVendorWriteStorage, &WriteStorage));
    table.Register(kVendorReadMemory, Modelled(kVendorReadMemory, &ReadMemory));
    table.Register(kVendorReset, Modelled(kVendorReset, &Reset));
    table.Register(kVendorSetDownloadLimit, Modelled(kVendorSetDownloadLimit, &SetDownloadLimit));
    table.Register(kVendorSetKey, Modelled(kVendorSetKey, &SetKey));
    table.Register(kVendorSetUpgradeMode, Modelled(kVendorSetUpgradeMode, &SetUpgradeMode));
    table.Register(kVendorGetState, Modelled(kVendorGetState, &GetState));
    table.Register(kVendorGetFirmwareVersion, Modelled(kVendorGetFirmwareVersion, &GetFirmwareVersion));
    table.Register(kVendorGetUid, Modelled(kVendorGetUid, &GetUid));
}

// Must run before the first command, because the handlers fetch this model through State, which
// would otherwise make a default one. A bad vendorCommands object throws from here, out of the
// ProbeFirmware constructor.
void AttachProbeVendorModel(ProbeFirmware& firmware, const ProbeSpec& spec) {
    firmware.SetState(std::make_shared<ProbeVendorModel>(ReadProbeVendorConfig(spec.raw)));
}

}  // namespace qz::sim
