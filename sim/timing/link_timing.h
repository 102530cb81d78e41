// A timing model applied to the packet trace: how long the traced CMSIS-DAP exchanges would take
// on a real USB link and SWD wire. The simulator itself answers at once; this model puts the
// time back, so a benchmark can print modelled durations that do not depend on the host.
//
// USB:
// - HID full speed: one report per 1 ms frame in each direction (interrupt endpoints with a 1 ms
//   interval). A report goes out in the first free frame of its direction at or after the moment
//   it is ready.
// - Bulk full speed (64-byte packets, at most 19 per 1 ms frame) and bulk high speed (512-byte
//   packets, at most 13 per 125 us microframe): a transfer is split into packets, each taking one
//   slot of the frame's bandwidth; OUT and IN share the bus.
// SWD: every DAP_Transfer / DAP_TransferBlock transfer costs 46 clock cycles plus the idle cycles
// configured by DAP_TransferConfigure; a posted AP read adds its RDBUFF read; DAP_SWJ_Sequence
// costs its bit count. The clock is the one DAP_SWJ_Clock set in the trace.
// Exchanges are strictly serial: request out, probe works on the wire, reply in.
#pragma once

#include "sim/trace/packet_trace.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qz::sim::timing {

enum class LinkKind : uint8_t { HidFullSpeed, BulkFullSpeed, BulkHighSpeed };

struct LinkSpec {
    LinkKind kind = LinkKind::HidFullSpeed;
    const char* name = "";
    uint32_t usbPacketBytes = 64;  // largest USB packet (HID report without its id byte)
    double frameUs = 1000.0;       // frame or microframe
    uint32_t packetsPerFrame = 1;  // HID: per direction; bulk: shared by both directions
    bool interrupt = false;        // HID: frame-aligned, one report per frame each way
};

const LinkSpec& Link(LinkKind kind);
const std::vector<LinkKind>& AllLinks();

// The SWD wire as the trace configures it; defaults stand until a command in the trace sets them.
struct SwdSettings {
    uint32_t clockHz = 1'000'000;  // CMSIS-DAP's default clock before DAP_SWJ_Clock
    uint32_t idleCycles = 0;
    uint32_t dmiAddressBits = 7;  // a RISC-V DMI's address width, as the probe's DTM set-up (0xEE) gives it
    static constexpr uint32_t kCyclesPerTransfer = 46;
};

// Wire clock cycles one DAP request costs on SWD (0 for commands that do not touch the wire).
// Also applies the request to `settings` when it is DAP_SWJ_Clock, DAP_TransferConfigure or the
// DTM set-up. The bulk probe's RISC-V vendor commands cost the JTAG scans the firmware makes for
// them: a DMI access two DR scans (the access and the one that captures its result), a block of
// n accesses n + 1, an instruction or data scan its bits; each DR scan walks 5 TAP states beside
// its bits (abits + 34 for the DMI) and idles 1 cycle, an IR scan of a 5-bit register 7.
uint64_t SwdCycles(std::span<const uint8_t> request, SwdSettings& settings);

struct TraceTotals {
    uint64_t outPackets = 0;  // DAP requests the host wrote
    uint64_t outBytes = 0;
    uint64_t inPackets = 0;  // replies delivered (reads with data)
    uint64_t inBytes = 0;
};

struct ModelledTime {
    double usbUs = 0;  // time the USB link is the bottleneck (frames, slots)
    double swdUs = 0;  // time spent on the SWD wire
    double totalUs = 0;
    uint64_t swdCycles = 0;
    uint64_t usbOutPackets = 0;  // USB packets on this link (a DAP packet may need several)
    uint64_t usbInPackets = 0;
    SwdSettings swdAfter;  // the clock and idle cycles the trace left configured
};

// Counts the DAP packets and bytes of a trace. HID reports count without their report-id byte.
TraceTotals CountTrace(std::span<const TraceRecord> records);

// Models the trace on `link`. Empty when a DAP packet of the trace does not fit the link (a
// 512-byte bulk packet on a HID link). `swd` starts as given and follows the trace.
std::optional<ModelledTime> ModelTrace(std::span<const TraceRecord> records, const LinkSpec& link,
                                       SwdSettings swd = {});

// Flash work the simulated controller did, and the time each piece costs.
struct FlashWork {
    uint64_t programWrites = 0;
    uint64_t pageErases = 0;
    uint64_t massErases = 0;
};
struct FlashTiming {
    double programWriteUs = 40.0;  // one half-word or word program
    double pageEraseUs = 20'000.0;
    double massEraseUs = 40'000.0;
};
double FlashBusyUs(const FlashWork& work, const FlashTiming& timing);

// The most payload a DAP packet of `dapPacketBytes` carries: a DAP_TransferBlock write request
// (5 header bytes) or read reply (4 header bytes), in whole words.
uint32_t BlockWriteWordsPerPacket(uint32_t dapPacketBytes);
uint32_t BlockReadWordsPerPacket(uint32_t dapPacketBytes);

// Ceiling of the payload rate in bytes per second of `link` for DAP packets of `dapPacketBytes`
// when every packet of the data direction is full and nothing else is on the bus; 0 when the
// packet does not fit the link.
double UsbCeilingBytesPerSecond(const LinkSpec& link, uint32_t dapPacketBytes, bool write);
// Ceiling of the SWD wire: one word per transfer.
double SwdCeilingBytesPerSecond(const SwdSettings& swd);

}  // namespace qz::sim::timing
