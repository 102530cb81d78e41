// The outside CMSIS-DAP clients the bench runs beside the probe library (OpenOCD and pyOCD):
// each runs as a child process against the bench's own simulator through the hidapi stand-in,
// halts the core, writes the image into SRAM and reads it back. Each client sends a marker (a
// vendor command the simulated probe echoes) before every phase after connecting, so that its
// packets split into connect, write, read and disconnect.
#pragma once

#include "sim/trace/packet_trace.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::sim::testing {
class SimFixture;
}

namespace qz::bench {

enum class PeerClient : uint8_t { OpenOcd, PyOcd };
enum class PeerStatus : uint8_t { Ok, Absent, Failed };

// The vendor command the clients send as a phase marker, followed by the phase number.
inline constexpr uint8_t kPeerMarkerCommand = 0x9E;

struct PeerPhases {
    std::vector<sim::TraceRecord> connect;     // from the first packet to marker 1 (the core halted)
    std::vector<sim::TraceRecord> write;       // marker 1 to marker 2
    std::vector<sim::TraceRecord> read;        // marker 2 to marker 3
    std::vector<sim::TraceRecord> disconnect;  // after marker 3
};

struct PeerRun {
    PeerClient client = PeerClient::OpenOcd;
    PeerStatus status = PeerStatus::Failed;
    std::string version;  // as the client reports it
    std::string message;  // why absent or failed
    bool readBackMatches = false;
    PeerPhases phases;
};

struct PeerSetup {
    std::string serial;  // of the simulator's HID probe
    uint32_t sramBase = 0x20000000;
    uint32_t clockKhz = 1000;
};

const char* PeerName(PeerClient client);

// Runs `client` against `sim`'s probe with `image` (written at the SRAM base and read back).
// A client that is not installed comes back Absent; one that fails, hangs or reads back other
// bytes comes back Failed with its output's last lines in `message`.
PeerRun RunPeer(PeerClient client, const PeerSetup& setup, sim::testing::SimFixture& sim,
                const std::vector<uint8_t>& image);

// Splits a client's trace at its markers: the marker requests and their replies belong to no
// phase. False when the three markers are not all there, in order.
bool SplitAtMarkers(std::span<const sim::TraceRecord> trace, PeerPhases& phases);

}  // namespace qz::bench
