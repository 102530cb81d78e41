/*
 * Runs an outside debugger client against the simulated probe and turns its packets into phases.
 * The image goes out through one temporary file and comes back through a second, while the
 * simulator records the packets. The client's exit code and output decide whether the run counts,
 * and only then is the trace cut at its markers. A run starts out as Failed, so an early return
 * needs to set just a message, or Absent as well.
 */
#include "bench/peer_clients.h"

#include "sim/testing/child_process.h"
#include "sim/testing/sim_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace qz::bench {

namespace {

constexpr int kClientSeconds = 600;     // a hang guard only: a 96 KB run takes about a second
constexpr int kNotFoundExitCode = 127;  // `timeout` (or the shell) could not start the client
// Counted as absent for pyOCD alone; the same code from OpenOCD is a failure.
constexpr int kPyOcdAbsentExitCode = 3;
constexpr const char* kHidVid = "0xFFFE";  // the simulated HID probe's default ids
constexpr const char* kHidPid = "0x068F";
constexpr size_t kMessageTailBytes = 600;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The DAP bytes of a record: a HID output report without its report id.
std::span<const uint8_t> DapBytes(const sim::TraceRecord& record) {
    std::span<const uint8_t> bytes(record.bytes);
    if (record.transport == sim::ProbeTransport::Hid &&
        record.direction == sim::TraceDirection::HostToProbe && !bytes.empty()) {
        bytes = bytes.subspan(1);
    }
    return bytes;
}

// The text after `prefix` up to the end of its line, or "".
std::string LineAfter(const std::string& output, const std::string& prefix) {
    const size_t at = output.find(prefix);
    if (at == std::string::npos) {
        return "";
    }
    const size_t start = at + prefix.size();
    const size_t end = output.find('\n', start);
    std::string value = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A carriage return or trailing spaces would otherwise end up in the version label.
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
        value.pop_back();
    }
    return value;
}

// Keeps the end of long output, where the reason for a stop is likeliest to be.
std::string Tail(const std::string& output) {
    return output.size() <= kMessageTailBytes ? output : output.substr(output.size() - kMessageTailBytes);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also false when the file could not be opened, as the stream is then already in a failed
    // state.
    return static_cast<bool>(out);
}

// A missing file reads as empty, so a client that wrote nothing back does not match a non-empty
// image.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// OpenOCD gets its settings as Tcl variables, set by -c before -f runs the script that needs them.
// The pyOCD script takes them by position, with the clock in Hz: 1000 kHz is passed as 1000000.
std::vector<std::string> ClientArgs(PeerClient client, const PeerSetup& setup, const std::string& imagePath,
                                    const std::string& backPath, size_t imageBytes) {
    const std::string marker = Hex(kPeerMarkerCommand);
    if (client == PeerClient::OpenOcd) {
        const std::string settings =
            "set QZ_VID " + std::string(kHidVid) + "; set QZ_PID " + kHidPid + "; set QZ_SERIAL " +
            setup.serial + "; set QZ_KHZ " + std::to_string(setup.clockKhz) + "; set QZ_SRAM " +
            Hex(setup.sramBase) + "; set QZ_IMAGE " + imagePath + "; set QZ_SIZE " +
            std::to_string(imageBytes) + "; set QZ_BACK " + backPath + "; set QZ_MARKER " + marker;
        return {"openocd", "-c", settings, "-f", std::string(QZ_BENCH_PEERS_DIR) + "/openocd_sram.tcl"};
    }
    return {"/usr/bin/python3",
            std::string(QZ_BENCH_PEERS_DIR) + "/pyocd_sram.py",
            setup.serial,
            Hex(setup.sramBase),
            imagePath,
            backPath,
            std::to_string(setup.clockKhz * 1000),
            marker};
}

sim::clients::EnvVars ClientEnvironment(const std::string& socketPath) {
    std::string preload = QZ_SANITIZER_PRELOAD;  // the sanitizer runtimes come first, when built with them
    // LD_PRELOAD needs a separator between libraries; none is added when the shim stands alone.
    preload += std::string(preload.empty() ? "" : " ") + QZ_HIDSHIM_PATH;
    return {{"QZDAP_VUSB", socketPath},
            {"LD_PRELOAD", preload},
            {"PYOCD_USB_BACKEND", "hidapiusb"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

}  // namespace

const char* PeerName(PeerClient client) {
    return client == PeerClient::OpenOcd ? "OpenOCD" : "pyOCD";
}

// `phase` is both the index of the part being filled and the number of markers seen, so marker 1
// is looked for at 0. A marker out of turn, say 2 before 1, is kept as an ordinary packet, and the
// result is false unless the right ones follow.
bool SplitAtMarkers(std::span<const sim::TraceRecord> trace, PeerPhases& phases) {
    std::vector<sim::TraceRecord>* parts[] = {&phases.connect, &phases.write, &phases.read,
                                              &phases.disconnect};
    for (auto* part : parts) {
        part->clear();
    }
    size_t phase = 0;
    bool awaitingMarkerReply = false;
    for (const sim::TraceRecord& record : trace) {
        if (record.direction == sim::TraceDirection::Note) {
            continue;
        }
        const std::span<const uint8_t> bytes = DapBytes(record);
        // The `phase < 3` test stops the search after the third marker and keeps the index within
        // the four parts.
        if (record.direction == sim::TraceDirection::HostToProbe && phase < 3 && bytes.size() >= 2 &&
            bytes[0] == kPeerMarkerCommand && bytes[1] == phase + 1) {
            ++phase;
            awaitingMarkerReply = true;
            continue;
        }
        if (awaitingMarkerReply && record.direction == sim::TraceDirection::ProbeToHost) {
            // The marker's reply (the first reply after it: nothing else is in flight then), and
            // the empty reads before it, belong to no phase.
            awaitingMarkerReply = record.outcome != sim::ReadOutcome::Data;
            continue;
        }
        parts[phase]->push_back(record);
    }
    return phase == 3;
}

PeerRun RunPeer(PeerClient client, const PeerSetup& setup, sim::testing::SimFixture& sim,
                const std::vector<uint8_t>& image) {
    PeerRun run;
    run.client = client;
    sim::clients::TempDir dir;
    const std::string imagePath = dir.File("image.bin");
    const std::string backPath = dir.File("back.bin");
    if (dir.Path().empty() || !WriteFile(imagePath, image)) {
        run.message = "cannot write the image file";
        return run;
    }
    // Drops earlier packets, so they are not taken for this client's connect phase.
    sim.ClearTrace();
    const sim::clients::RunResult result =
        sim::clients::RunBounded(ClientArgs(client, setup, imagePath, backPath, image.size()),
                                 ClientEnvironment(sim.SocketPath()), kClientSeconds);
    const std::vector<sim::TraceRecord> trace = sim.Trace();
    run.version = client == PeerClient::OpenOcd ? LineAfter(result.output, "Open On-Chip Debugger ")
                                                : LineAfter(result.output, "qz: version ");
    // Looked at before the general failure test, which would otherwise report these codes as
    // failed.
    if (!result.timedOut && (result.exitCode == kNotFoundExitCode ||
                             (client == PeerClient::PyOcd && result.exitCode == kPyOcdAbsentExitCode))) {
        run.status = PeerStatus::Absent;
        run.message = "not installed";
        return run;
    }
    // Exit code 0 is not enough: the output must also hold the closing "done ok" text.
    if (result.timedOut || result.exitCode != 0 || result.output.find("qz: done ok") == std::string::npos) {
        run.message = (result.timedOut ? "hung: " : "failed: ") + Tail(result.output);
        return run;
    }
    if (!SplitAtMarkers(trace, run.phases)) {
        run.message = "its phase markers are missing from the packet trace";
        return run;
    }
    // Kept apart from the status: a run with wrong bytes is still Ok, with `readBackMatches`
    // false.
    run.readBackMatches = ReadFile(backPath) == image;
    run.status = PeerStatus::Ok;
    return run;
}

}  // namespace qz::bench
