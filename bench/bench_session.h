// One transport's benchmark session: an in-process simulator with one probe and the chosen part,
// the programming library connected to it, and each operation measured on its own: the packets
// it caused, the flash work the simulated controller did, the fixed waits it asked for and the
// host thread's CPU time.
#pragma once

#include "bench/bench_options.h"
#include "sim/timing/link_timing.h"
#include "sim/trace/packet_trace.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace qz::sim::testing {
class SimFixture;
}

namespace qz::bench {

struct Measurement {
    std::string operation;  // "program" or "read"
    BenchTransport transport = BenchTransport::Bulk;
    uint32_t dapPacketBytes = 64;
    uint32_t imageBytes = 0;
    bool write = true;  // data flows host to probe
    bool succeeded = false;
    std::string stateText;  // the library's last state text
    std::string note;       // why a lower layer ran in place of the library's export
    std::vector<sim::TraceRecord> trace;
    sim::timing::SwdSettings swdAtStart;  // clock and idle cycles the connect left
    bool jtag = false;                    // the wire is JTAG (a RISC-V part's chain), not SWD
    uint32_t probePacketCount = 4;        // requests the probe holds (its DAP_Info answer)
    sim::timing::FlashWork flash;
    uint64_t waitCalls = 0;
    uint64_t waitMs = 0;
    double hostCpuSeconds = 0;   // the host's threads, not the simulator's (host_usage.h)
    uint64_t heapPeakBytes = 0;  // the most heap the calling thread held at once beyond the start
    bool heapCounted = false;    // the program counts the heap (qz_bench does; the tests do not)
};

class BenchSession {
public:
    BenchSession(const BenchOptions& options, BenchTransport transport);
    ~BenchSession();
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    // Init, select, connect and recognise the chip; false with `error` set, or when the part's
    // flash is smaller than `maxImageBytes`.
    bool Connect(uint32_t maxImageBytes, std::string& error);
    // True when the build lacks a step of the library's path and the bench runs the lower layer.
    bool Degraded() const { return degraded_; }
    // Downloads the image at the flash base (erasing first; the library verifies by checksum).
    Measurement Program(const std::vector<uint8_t>& image);
    // Reads the image's range back and compares it on the host.
    Measurement ReadBack(const std::vector<uint8_t>& image, bool& matches);
    // Writes the image's first `bytes` into SRAM (Zorlib_Write) and reads them back (Zorlib_Read),
    // at the part's SRAM base, with the core halted first (after a download the programmed image
    // runs and may overwrite SRAM); the halt is not part of the measurement.
    Measurement SramWrite(const std::vector<uint8_t>& image, uint32_t bytes);
    Measurement SramRead(const std::vector<uint8_t>& image, uint32_t bytes, bool& matches);
    uint32_t SramBytes() const;
    void Disconnect();
    // DAP requests of Connect (init to recognition) and of the last Disconnect.
    uint64_t ConnectRequests() const { return connectRequests_; }
    uint64_t DisconnectRequests() const { return disconnectRequests_; }

    // The part's flash base from the chip table (after Connect).
    uint32_t FlashBase() const { return flashBase_; }
    // The part's SRAM base from the chip table (after Connect).
    uint32_t SramBase() const { return sramBase_; }
    const std::string& ProbeSerial() const { return serial_; }
    // The SWD clock and idle cycles the connection configured.
    const sim::timing::SwdSettings& Swd() const { return swd_; }
    sim::testing::SimFixture& Simulator() { return *sim_; }

private:
    template <typename F>
    Measurement Measure(const char* operation, uint32_t bytes, bool write, F&& run);
    sim::timing::FlashWork FlashWorkNow();

    BenchOptions options_;
    BenchTransport transport_;
    std::string serial_;
    std::unique_ptr<sim::testing::SimFixture> sim_;
    std::vector<pid_t> simThreads_;  // the simulator's threads: their CPU time is not the host's
    sim::timing::SwdSettings swd_;
    uint32_t packetCount_ = 4;
    bool connected_ = false;
    bool degraded_ = false;
    uint32_t flashBase_ = 0;
    uint32_t sramBase_ = 0;
    std::string recognitionStoppedAt_;
    uint64_t connectRequests_ = 0;
    uint64_t disconnectRequests_ = 0;
};

const char* TransportName(BenchTransport transport);
uint32_t DapPacketBytes(BenchTransport transport);

}  // namespace qz::bench
