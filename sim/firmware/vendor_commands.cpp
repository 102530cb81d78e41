// The probe's vendor commands, answered generically: the echo, the status byte the scenario
// chooses, then the request's bytes after the command byte. Modules that model a command's
// real answer register over these.
#include "sim/firmware/firmware_modules.h"
#include "sim/firmware/probe_firmware.h"

namespace qz::sim {

namespace {

// The probe's own command range (0xD0-0xF0) and CMSIS-DAP's vendor range (0x80-0x9F).
constexpr uint8_t kProbeVendorFirst = 0xD0;
constexpr uint8_t kProbeVendorLast = 0xF0;
constexpr uint8_t kDapVendorFirst = 0x80;
constexpr uint8_t kDapVendorLast = 0x9F;

void VendorEcho(ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
    const uint8_t command = request[0];
    const auto& byCommand = fw.Spec().vendorStatusByCommand;
    const auto it = byCommand.find(command);
    reply.Put8(command);
    reply.Put8(it != byCommand.end() ? it->second : fw.Spec().vendorStatus);
    reply.PutBytes(request.subspan(1));
}

}  // namespace

void RegisterVendorCommands(CommandTable& table) {
    for (unsigned c = kProbeVendorFirst; c <= kProbeVendorLast; ++c)
        table.Register(static_cast<uint8_t>(c), &VendorEcho);
    for (unsigned c = kDapVendorFirst; c <= kDapVendorLast; ++c)
        table.Register(static_cast<uint8_t>(c), &VendorEcho);
}

}  // namespace qz::sim
