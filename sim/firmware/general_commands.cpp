// DAP_Info, DAP_HostStatus and DAP_Disconnect as Arm's CMSIS-DAP defines them.
#include "sim/firmware/firmware_modules.h"
#include "sim/firmware/probe_firmware.h"

#include <string>

namespace qz::sim {

namespace {

// DAP_Info ids.
constexpr uint8_t kInfoVendor = 0x01;
constexpr uint8_t kInfoProduct = 0x02;
constexpr uint8_t kInfoSerial = 0x03;
constexpr uint8_t kInfoProtocolVersion = 0x04;
constexpr uint8_t kInfoFirmwareVersion = 0x09;
constexpr uint8_t kInfoCapabilities = 0xF0;
constexpr uint8_t kInfoPacketCount = 0xFE;
constexpr uint8_t kInfoPacketSize = 0xFF;

// A string answer is the text with its terminating NUL; its length byte counts the NUL.
void PutInfoString(DapReply& reply, const std::string& text) {
    // Three bytes are held back for the command echo, the length byte and the NUL. With a capacity
    // of 64, at most 61 characters go out and the length byte reads 62; longer text is cut.
    const size_t room = reply.Capacity() > 3 ? reply.Capacity() - 3 : 0;
    const size_t n = text.size() < room ? text.size() : room;
    reply.Put8(static_cast<uint8_t>(n + 1));
    for (size_t i = 0; i < n; ++i)
        reply.Put8(static_cast<uint8_t>(text[i]));
    reply.Put8(0);
}

void DapInfo(ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
    reply.Put8(kDapInfo);
    // Without an id byte the answer is length 0, the same as for an unknown id.
    if (request.size() < 2) {
        reply.Put8(0);
        return;
    }
    const ProbeInfo& info = fw.Spec().info;
    switch (request[1]) {
        case kInfoVendor:
            PutInfoString(reply, info.vendor);
            break;
        case kInfoProduct:
            PutInfoString(reply, info.product);
            break;
        case kInfoSerial:
            // A serial in the info block wins; when it is empty, the serial of the probe entry
            // itself is reported.
            PutInfoString(reply, info.serial.empty() ? fw.Spec().serial : info.serial);
            break;
        case kInfoProtocolVersion:
            PutInfoString(reply, info.protocolVersion);
            break;
        case kInfoFirmwareVersion:
            PutInfoString(reply, info.firmwareVersion);
            break;
        case kInfoCapabilities:
            reply.Put8(1);
            reply.Put8(info.capabilities);
            break;
        case kInfoPacketCount:
            reply.Put8(1);
            // Receive uses the same count as its queue limit but treats 0 as 1, while here 0 is
            // reported as it stands.
            reply.Put8(info.packetCount);
            break;
        case kInfoPacketSize:
            reply.Put8(2);
            // A packet size set in the scenario changes just this answer; Execute still builds
            // replies with the transport's own size.
            reply.Put16(info.packetSize.value_or(fw.PacketSize()));
            break;
        default:
            reply.Put8(0);  // no information for this id
            break;
    }
}

void DapHostStatus(ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
    reply.Put8(kDapHostStatus);
    // Byte 1 selects the indicator and byte 2 switches it. A short request or a type above 1
    // leaves both indicators as they were.
    if (request.size() < 3 || request[1] > 1) {
        reply.Put8(kDapError);
        return;
    }
    fw.SetIndicator(request[1], request[2] != 0);
    reply.Put8(kDapOk);
}

void DapDisconnect(ProbeFirmware& fw, std::span<const uint8_t>, DapReply& reply) {
    // The port is cleared whether or not one was connected, so a repeated disconnect also answers
    // OK.
    fw.SetConnectedPort(0);
    reply.Put8(kDapDisconnect);
    reply.Put8(kDapOk);
}

}  // namespace

void RegisterGeneralCommands(CommandTable& table) {
    table.Register(kDapInfo, &DapInfo);
    table.Register(kDapHostStatus, &DapHostStatus);
    table.Register(kDapDisconnect, &DapDisconnect);
}

}  // namespace qz::sim
