/*
 * Turns traced packets into modelled time by walking them in order with one clock. ModelTrace adds
 * the USB time of each counted packet and, for requests, the wire time that SwdCycles derives from
 * the command bytes. SwdCycles also updates the settings it is given, so a clock or idle-cycle
 * command changes the cost of later requests and the order of records matters. Command lists are
 * split by CommandLength and fed back to SwdCycles one by one. The remaining functions compute
 * flash time and throughput ceilings without a trace.
 */
#include "sim/timing/link_timing.h"

#include <algorithm>
#include <cmath>

namespace qz::sim::timing {

namespace {

constexpr uint8_t kDapTransferConfigure = 0x04;
constexpr uint8_t kDapTransfer = 0x05;
constexpr uint8_t kDapTransferBlock = 0x06;
constexpr uint8_t kDapSwjClock = 0x11;
constexpr uint8_t kDapSwjSequence = 0x12;
constexpr uint8_t kDapJtagSequence = 0x14;
constexpr uint8_t kDapSwdSequence = 0x1D;
constexpr uint8_t kDapInfo = 0x00;
constexpr uint8_t kDapExecuteCommands = 0x7F;
// The bulk probe's RISC-V vendor commands.
constexpr uint8_t kVendorDmiAccess = 0xEC;
constexpr uint8_t kVendorDmiBlock = 0xED;
constexpr uint8_t kVendorDtmConfig = 0xEE;
constexpr uint8_t kVendorJtagIr = 0xEF;
constexpr uint8_t kVendorJtagDr = 0xF0;
constexpr uint64_t kDrScanWalkCycles = 5 + 1;  // Select, Capture, Shift ... Exit1, Update; one idle
constexpr uint64_t kIrScanCycles = 5 + 7;      // a 5-bit DTM instruction register and its walk
constexpr uint64_t kDmiDataAndOpBits = 34;
constexpr uint8_t kDmiOpWrite = 2;

constexpr uint8_t kRequestApNDp = 1u << 0;
constexpr uint8_t kRequestRnW = 1u << 1;
constexpr uint8_t kRequestMatchValue = 1u << 4;
constexpr uint8_t kRequestTimestamp = 1u << 7;

// Bytes a full-speed packet spends on the bus besides its payload (token, handshake, CRC, gaps).
constexpr double kFullSpeedPacketOverheadBytes = 13.0;
constexpr double kFullSpeedBitsPerUs = 12.0;

// No bounds check: callers make sure that `at + 4` bytes exist.
uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// With 2 idle cycles, 3 transfers cost 3 * (46 + 2) = 144 cycles.
uint64_t TransferCycles(uint64_t transfers, const SwdSettings& swd) {
    return transfers * (SwdSettings::kCyclesPerTransfer + swd.idleCycles);
}

// DAP_Transfer: the transfers the request carries, plus the RDBUFF read that ends posted AP reads.
uint64_t TransferCommandCycles(std::span<const uint8_t> request, const SwdSettings& swd) {
    if (request.size() < 3) {
        return 0;
    }
    const uint32_t count = request[2];
    size_t at = 3;
    uint64_t transfers = 0;
    // One extra read serves the whole command, however many AP reads it holds: two AP reads and no
    // idle cycles cost 3 * 46 = 138 cycles.
    bool apRead = false;
    for (uint32_t i = 0; i < count && at < request.size(); ++i) {
        const uint8_t req = request[at++];
        const bool read = (req & kRequestRnW) != 0;
        if (read && (req & kRequestApNDp)) {
            apRead = true;
        }
        // Writes and value-match reads carry a 4-byte word in the request; plain reads do not.
        // Skipping it keeps `at` on the next request byte.
        if (!read || (req & kRequestMatchValue)) {
            at += 4;
        }
        if (req & kRequestTimestamp) {
            break;  // the probe stops the command here
        }
        ++transfers;
    }
    return TransferCycles(transfers + (apRead ? 1 : 0), swd);
}

uint64_t TransferBlockCycles(std::span<const uint8_t> request, const SwdSettings& swd) {
    if (request.size() < 5) {
        return 0;
    }
    // One request byte covers all the transfers, so the count alone sets the cost: 100 AP reads
    // make 101 transfers, or 4646 cycles with no idle cycles. A count of zero adds no final read.
    const uint64_t count = static_cast<uint64_t>(request[2]) | static_cast<uint64_t>(request[3]) << 8;
    const uint8_t req = request[4];
    const bool apRead = (req & kRequestRnW) && (req & kRequestApNDp);
    return TransferCycles(count + (apRead && count > 0 ? 1 : 0), swd);
}

// DAP_SWD_Sequence and DAP_JTAG_Sequence: sequences of up to 64 cycles, each with its info byte
// (count in bits 0-5, 0 meaning 64) and, for output sequences, its data bytes.
uint64_t SequenceCycles(std::span<const uint8_t> request, bool jtag) {
    if (request.size() < 2) {
        return 0;
    }
    uint64_t cycles = 0;
    size_t at = 2;
    for (uint32_t i = 0; i < request[1] && at < request.size(); ++i) {
        const uint8_t info = request[at++];
        const uint32_t count = (info & 0x3F) == 0 ? 64 : (info & 0x3F);
        cycles += count;
        const bool input = (info & 0x80) != 0;
        // Data is padded to whole bytes: 9 cycles take 2 bytes. For SWD, info 0x88 means 8 cycles
        // with no data in the request, and 0x08 means 8 cycles followed by one data byte.
        const size_t dataBytes = (count + 7) / 8;
        if (jtag || !input) {
            at += dataBytes;  // JTAG always sends TDI; SWD sends data on output sequences
        }
    }
    return cycles;
}

// A RISC-V vendor command: the JTAG scans the probe's firmware makes for it.
uint64_t VendorScanCycles(std::span<const uint8_t> request, SwdSettings& settings) {
    // With the default 7 address bits this is 7 + 34 + 6 = 47 cycles.
    const uint64_t dmiScan = settings.dmiAddressBits + kDmiDataAndOpBits + kDrScanWalkCycles;
    switch (request[0]) {
        case kVendorDmiAccess:
            return 2 * dmiScan;
        case kVendorDmiBlock: {
            // A byte count, four per access: 16 bytes make 4 accesses and 5 scans, 235 cycles at
            // 47 each. A request too short to hold the count is charged a single scan.
            const uint64_t bytes =
                request.size() >= 6
                    ? (static_cast<uint64_t>(request[4]) | static_cast<uint64_t>(request[5]) << 8)
                    : 0;
            return (bytes / 4 + 1) * dmiScan;
        }
        case kVendorDtmConfig:
            // Costs nothing itself but changes the length of later DMI scans. A zero width keeps
            // the previous one.
            if (request.size() >= 6 && request[5] != 0) {
                settings.dmiAddressBits = request[5];
            }
            return 0;
        case kVendorJtagIr:
            return kIrScanCycles;
        case kVendorJtagDr:
            return request.size() >= 3 ? request[2] + kDrScanWalkCycles : 0;
        default:
            return 0;
    }
}

// Bytes of a sequence command's request (DAP_SWD_Sequence, DAP_JTAG_Sequence).
size_t SequenceLength(std::span<const uint8_t> request, bool jtag) {
    // Steps through the bytes just as SequenceCycles does, so the two must change together. The
    // result can exceed the request when data is cut short; CommandListCycles rejects such a
    // length.
    size_t at = 2;
    for (uint32_t i = 0; request.size() >= 2 && i < request[1] && at < request.size(); ++i) {
        const uint8_t info = request[at++];
        const uint32_t count = (info & 0x3F) == 0 ? 64 : (info & 0x3F);
        if (jtag || (info & 0x80) == 0) {
            at += (count + 7) / 8;
        }
    }
    return at;
}

// Bytes of the command at the start of `request`, so the commands inside DAP_ExecuteCommands can
// be walked; 0 for a command whose length the model does not know (the walk stops there).
size_t CommandLength(std::span<const uint8_t> request) {
    if (request.empty()) {
        return 0;
    }
    // The lengths follow from the command's own fields and may be larger than `request`, so the
    // caller has to compare them. A command added to SwdCycles needs its length here too, or a
    // list stops being counted when it reaches that command.
    switch (request[0]) {
        case kDapInfo:
            return 2;
        case kDapTransferConfigure:
            return 6;
        case kDapSwjClock:
            return 5;
        case kDapSwjSequence:
            // A bit count of 0 stands for 256, which gives 2 + 32 = 34 bytes.
            return request.size() < 2 ? 0 : 2 + ((request[1] == 0 ? 256u : request[1]) + 7) / 8;
        case kDapSwdSequence:
            return SequenceLength(request, false);
        case kDapJtagSequence:
            return SequenceLength(request, true);
        case kDapTransfer: {
            size_t at = 3;
            for (uint32_t i = 0; request.size() >= 3 && i < request[2] && at < request.size(); ++i) {
                const uint8_t req = request[at++];
                if ((req & kRequestRnW) == 0 || (req & kRequestMatchValue) != 0) {
                    at += 4;
                }
            }
            return at;
        }
        case kVendorDmiAccess:
        case kVendorDmiBlock: {
            if (request.size() < 6) {
                return 0;
            }
            const size_t data = static_cast<size_t>(request[4]) | static_cast<size_t>(request[5]) << 8;
            // Only a write carries its data in the request; for other operations the count
            // describes data that is not in these bytes.
            return 6 + (request[3] == kDmiOpWrite ? data : 0);
        }
        case kVendorDtmConfig:
            return 6;
        case kVendorJtagIr:
            return 5;
        case kVendorJtagDr:
            return request.size() < 3 ? 0 : 3 + (static_cast<size_t>(request[2]) + 7) / 8;
        case kDapTransferBlock:
            if (request.size() < 5) {
                return 0;
            }
            // A write of 10 words is 5 + 40 = 45 bytes, while a read of any count is 5.
            return 5 + ((request[4] & kRequestRnW) != 0
                            ? 0
                            : 4 * (static_cast<size_t>(request[2]) | static_cast<size_t>(request[3]) << 8));
        default:
            return 0;
    }
}

// DAP_ExecuteCommands: the wire cycles of every command it carries, in order.
uint64_t CommandListCycles(std::span<const uint8_t> request, SwdSettings& settings) {
    if (request.size() < 2) {
        return 0;
    }
    uint64_t cycles = 0;
    size_t at = 2;
    for (uint32_t i = 0; i < request[1] && at < request.size(); ++i) {
        const std::span<const uint8_t> command = request.subspan(at);
        const size_t length = CommandLength(command);
        // Without a valid length the next command cannot be found, so the walk ends and keeps the
        // cycles counted so far. Refusing a nested list bounds the recursion through SwdCycles to
        // one level.
        if (length == 0 || length > command.size() || command[0] == kDapExecuteCommands) {
            break;
        }
        // The settings are shared with the caller, so an idle-cycle command inside the list
        // affects the commands after it and later requests.
        cycles += SwdCycles(command.first(length), settings);
        at += length;
    }
    return cycles;
}

// The DAP packet of a trace record: a HID report loses its report-id byte.
std::span<const uint8_t> DapBytes(const TraceRecord& record) {
    // A view into the record, valid only while the record lives. Replies are left whole, as the
    // report id is removed from HID requests only.
    std::span<const uint8_t> bytes(record.bytes);
    if (record.transport == ProbeTransport::Hid && record.direction == TraceDirection::HostToProbe &&
        !bytes.empty()) {
        bytes = bytes.subspan(1);
    }
    return bytes;
}

// Requests, and replies that delivered data; the simulator's notes are neither.
bool Counted(const TraceRecord& record) {
    return record.direction == TraceDirection::HostToProbe ||
           (record.direction == TraceDirection::ProbeToHost && record.outcome == ReadOutcome::Data);
}

double FullSpeedPacketUs(size_t payloadBytes) {
    // A 64-byte payload takes (64 + 13) * 8 / 12, about 51.3 us.
    return (static_cast<double>(payloadBytes) + kFullSpeedPacketOverheadBytes) * 8.0 / kFullSpeedBitsPerUs;
}

}  // namespace

const LinkSpec& Link(LinkKind kind) {
    // Function-local statics, so the returned reference stays valid and can be kept, as LinkSlots
    // does. One bulk slot lasts 1000 / 19, about 52.6 us, at full speed and 125 / 13, about 9.6
    // us, at high speed.
    static const LinkSpec kHidFs{LinkKind::HidFullSpeed, "HID full speed", 64, 1000.0, 1, true};
    static const LinkSpec kBulkFs{LinkKind::BulkFullSpeed, "bulk full speed", 64, 1000.0, 19, false};
    static const LinkSpec kBulkHs{LinkKind::BulkHighSpeed, "bulk high speed", 512, 125.0, 13, false};
    switch (kind) {
        case LinkKind::HidFullSpeed:
            return kHidFs;
        case LinkKind::BulkFullSpeed:
            return kBulkFs;
        case LinkKind::BulkHighSpeed:
            break;
    }
    return kBulkHs;
}

const std::vector<LinkKind>& AllLinks() {
    static const std::vector<LinkKind> kAll{LinkKind::HidFullSpeed, LinkKind::BulkFullSpeed,
                                            LinkKind::BulkHighSpeed};
    return kAll;
}

uint64_t SwdCycles(std::span<const uint8_t> request, SwdSettings& settings) {
    if (request.empty()) {
        return 0;
    }
    switch (request[0]) {
        case kDapSwjClock:
            // A zero clock is ignored, because ModelTrace divides by this value.
            if (request.size() >= 5 && ReadLe32(request, 1) != 0) {
                settings.clockHz = ReadLe32(request, 1);
            }
            return 0;
        case kDapTransferConfigure:
            if (request.size() >= 2) {
                settings.idleCycles = request[1];
            }
            return 0;
        case kDapTransfer:
            return TransferCommandCycles(request, settings);
        case kDapTransferBlock:
            return TransferBlockCycles(request, settings);
        case kDapSwjSequence:
            if (request.size() >= 2) {
                // As in CommandLength, a count byte of 0 means 256 bits.
                return request[1] == 0 ? 256 : request[1];
            }
            return 0;
        case kDapSwdSequence:
            return SequenceCycles(request, false);
        case kDapJtagSequence:
            return SequenceCycles(request, true);
        case kDapExecuteCommands:
            return CommandListCycles(request, settings);
        case kVendorDmiAccess:
        case kVendorDmiBlock:
        case kVendorDtmConfig:
        case kVendorJtagIr:
        case kVendorJtagDr:
            return VendorScanCycles(request, settings);
        default:
            return 0;
    }
}

TraceTotals CountTrace(std::span<const TraceRecord> records) {
    TraceTotals totals;
    for (const TraceRecord& record : records) {
        if (!Counted(record)) {
            continue;
        }
        // Measured after DapBytes, so a traced HID request of 65 bytes counts as 64.
        const size_t size = DapBytes(record).size();
        if (record.direction == TraceDirection::HostToProbe) {
            ++totals.outPackets;
            totals.outBytes += size;
        } else {
            ++totals.inPackets;
            totals.inBytes += size;
        }
    }
    return totals;
}

std::optional<ModelledTime> ModelTrace(std::span<const TraceRecord> records, const LinkSpec& link,
                                       SwdSettings swd) {
    // On HID at 1 MHz, a request costing 46 cycles leaves at 0, has crossed at about 51.3 us and
    // is done on the wire at 97.3. Its reply waits for the frame at 1000 and arrives at about
    // 1051.3.
    ModelledTime result;
    const double slotUs = link.frameUs / link.packetsPerFrame;
    double now = 0;
    double nextFrame[2] = {0, 0};  // HID: the first frame still free, per direction
    for (const TraceRecord& record : records) {
        if (!Counted(record)) {
            continue;  // a poll that found no reply: the model's reply is ready when the wire is done
        }
        const std::span<const uint8_t> bytes = DapBytes(record);
        const int direction = record.direction == TraceDirection::HostToProbe ? 0 : 1;
        const double before = now;
        uint64_t usbPackets = 0;
        if (link.interrupt) {
            // One oversized packet voids the whole result, since a total without it would mislead.
            if (bytes.size() > link.usbPacketBytes) {
                return std::nullopt;
            }
            const double frameStart = std::ceil(now / link.frameUs) * link.frameUs;
            const double start = std::max(frameStart, nextFrame[direction]);
            // The full report size is charged even when the packet is shorter.
            now = start + FullSpeedPacketUs(link.usbPacketBytes);
            nextFrame[direction] = start + link.frameUs;
            usbPackets = 1;
        } else {
            usbPackets =
                std::max<uint64_t>(1, (bytes.size() + link.usbPacketBytes - 1) / link.usbPacketBytes);
            now += static_cast<double>(usbPackets) * slotUs;
        }
        // Includes the wait for a frame, so USB and wire time together make up the total. In the
        // HID case above the reply adds about 954 us.
        result.usbUs += now - before;
        if (direction == 0) {
            result.usbOutPackets += usbPackets;
            const uint64_t cycles = SwdCycles(bytes, swd);
            const double wireUs = static_cast<double>(cycles) * 1e6 / swd.clockHz;
            result.swdCycles += cycles;
            result.swdUs += wireUs;
            now += wireUs;
        } else {
            result.usbInPackets += usbPackets;
        }
    }
    result.totalUs = now;
    // `swd` was passed by value, so the caller's settings are untouched; passing this result to
    // the next call continues from where the trace ended.
    result.swdAfter = swd;
    return result;
}

double FlashBusyUs(const FlashWork& work, const FlashTiming& timing) {
    return static_cast<double>(work.programWrites) * timing.programWriteUs +
           static_cast<double>(work.pageErases) * timing.pageEraseUs +
           static_cast<double>(work.massErases) * timing.massEraseUs;
}

uint32_t BlockWriteWordsPerPacket(uint32_t dapPacketBytes) {
    // The guard keeps the unsigned subtraction from wrapping. A 64-byte packet holds 59 / 4 = 14
    // words, a 512-byte one 126.
    return dapPacketBytes < 5 ? 0 : (dapPacketBytes - 5) / 4;
}

uint32_t BlockReadWordsPerPacket(uint32_t dapPacketBytes) {
    // The shorter reply header leaves room for 15 words in 64 bytes and 127 in 512.
    return dapPacketBytes < 4 ? 0 : (dapPacketBytes - 4) / 4;
}

double UsbCeilingBytesPerSecond(const LinkSpec& link, uint32_t dapPacketBytes, bool write) {
    const uint32_t words =
        write ? BlockWriteWordsPerPacket(dapPacketBytes) : BlockReadWordsPerPacket(dapPacketBytes);
    const double payload = 4.0 * words;
    if (link.interrupt) {
        // One packet per frame: a 64-byte write packet carries 56 bytes, so the ceiling is 56,000
        // bytes per second.
        return dapPacketBytes > link.usbPacketBytes ? 0.0 : payload * 1e6 / link.frameUs;
    }
    const uint32_t usbPackets =
        std::max<uint32_t>(1, (dapPacketBytes + link.usbPacketBytes - 1) / link.usbPacketBytes);
    // A 512-byte write packet carries 504 bytes. Bulk high speed sends it as one USB packet,
    // giving 504 * 13 * 8000 = 52,416,000 bytes per second; bulk full speed needs 8 packets and
    // reaches 1,197,000.
    return payload * link.packetsPerFrame / usbPackets * 1e6 / link.frameUs;
}

double SwdCeilingBytesPerSecond(const SwdSettings& swd) {
    // The default 1 MHz clock without idle cycles gives 4,000,000 / 46, about 86,957 bytes per
    // second.
    return 4.0 * swd.clockHz / (SwdSettings::kCyclesPerTransfer + swd.idleCycles);
}

}  // namespace qz::sim::timing
