#include "bench/bench_session.h"

#include "QZDap.h"
#include "Zorlib.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "sim/firmware/chip_module.h"
#include "sim/testing/sim_fixture.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

#include <algorithm>
#include <ctime>

namespace qz::bench {

namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// With the peers, the MEM-AP's TAR auto-increments over 4 KB as a Cortex-M3's AHB-AP does:
// OpenOCD relies on it for Cortex-M targets (it rewrites TAR only at 4 KB boundaries). The probe
// library rewrites TAR at every 1 KB either way.
std::string ScenarioJson(BenchTransport transport, const std::string& serial, const std::string& part,
                         bool peers) {
    return std::string(R"({"probes": [{"transport": ")") + TransportName(transport) + R"(", "serial": ")" +
           serial + R"(", "target": {"part": ")" + part + R"(", "wire": "swd")" +
           (peers ? R"(, "aps": [{"index": 0, "autoIncrement": 4096}])" : "") + "}}]}";
}

constexpr const char* kEraseFailedText = "Erasing failed before programming.";
constexpr const char* kOptionBytesFailedText = "Getting option bytes failed!";
// The fixed waits of the library's download before programming (halt settle, program settle).
constexpr uint32_t kHaltSettleMs = 100;
constexpr uint32_t kProgramSettleMs = 30;

std::string StateText() {
    const char* text = Zorlib_GetLastOperationState();
    return text != nullptr ? text : "";
}

}  // namespace

const char* TransportName(BenchTransport transport) {
    return transport == BenchTransport::Hid ? "hid" : "bulk";
}

uint32_t DapPacketBytes(BenchTransport transport) {
    return transport == BenchTransport::Hid ? 64 : 512;
}

BenchSession::BenchSession(const BenchOptions& options, BenchTransport transport)
    : options_(options),
      transport_(transport),
      serial_(transport == BenchTransport::Hid ? "BENCHHID" : "BENCHBLK") {
    sim_ = std::make_unique<sim::testing::SimFixture>(
        ScenarioJson(transport, serial_, options.part, options.peers));
}

BenchSession::~BenchSession() {
    Disconnect();
}

bool BenchSession::Connect(uint32_t maxImageBytes, std::string& error) {
    if (options_.clockKhz != 0) {
        Zorlib_SetSpeed(static_cast<int32_t>(options_.clockKhz));
    }
    Zorlib_SetInterface(1);
    sim_->ClearTrace();
    if (Zorlib_Init() != 1 || Zorlib_SelectUSBDevice("0") != 1) {
        error = "no probe: " + StateText();
        return false;
    }
    connected_ = true;
    if (Zorlib_Connect() != 1) {
        error = "connect failed: " + StateText();
        return false;
    }
    if (Zorlib_RecognizeTarget() != 1) {
        // A build whose target families cannot read option bytes yet stops recognition after
        // the series object is made; the routine path below does not need them.
        if (StateText() != kOptionBytesFailedText || !CurrentTarget) {
            error = "recognition failed: " + StateText();
            return false;
        }
        degraded_ = true;
        recognitionStoppedAt_ = StateText();
    }
    if (CurrentTarget->FlashEnd + 1 - CurrentTarget->FlashBase < maxImageBytes) {
        error = "the part's flash is smaller than the largest image";
        return false;
    }
    // The clock and idle cycles the connection configured stay for the operations after it.
    const std::vector<sim::TraceRecord> connectTrace = sim_->Trace();
    connectRequests_ = sim::timing::CountTrace(connectTrace).outPackets;
    if (const auto modelled =
            sim::timing::ModelTrace(connectTrace, sim::timing::Link(sim::timing::LinkKind::BulkHighSpeed))) {
        swd_ = modelled->swdAfter;
    }
    return true;
}

void BenchSession::Disconnect() {
    if (connected_) {
        sim_->ClearTrace();
        Zorlib_DisConnect();
        disconnectRequests_ = sim::timing::CountTrace(sim_->Trace()).outPackets;
        Zorlib_UnInit();
        connected_ = false;
    }
}

sim::timing::FlashWork BenchSession::FlashWorkNow() {
    sim::timing::FlashWork work;
    sim_->Sim().WithBus([&](sim::UsbBus& bus) {
        sim::SimUsbDevice* device = bus.FindBySerial(serial_);
        if (device == nullptr) {
            return;
        }
        sim::ChipSide& side = device->Firmware().State<sim::ChipSide>();
        if (side.chip) {
            const sim::ClassicFmcWork& fmc = side.chip->Chip().Fmc().Work();
            work = {fmc.programWrites, fmc.pageErases, fmc.massErases};
        }
    });
    return work;
}

template <typename F>
Measurement BenchSession::Measure(const char* operation, uint32_t bytes, bool write, F&& run) {
    Measurement m;
    m.operation = operation;
    m.transport = transport_;
    m.dapPacketBytes = DapPacketBytes(transport_);
    m.imageBytes = bytes;
    m.write = write;
    m.swdAtStart = swd_;
    const sim::timing::FlashWork flashBefore = FlashWorkNow();
    const platform::SleepTally sleepBefore = platform::SleepTallyNow();
    sim_->ClearTrace();
    const double cpuBefore = ThreadCpuSeconds();
    m.succeeded = run();
    m.hostCpuSeconds = ThreadCpuSeconds() - cpuBefore;
    m.trace = sim_->Trace();
    const platform::SleepTally sleepAfter = platform::SleepTallyNow();
    const sim::timing::FlashWork flashAfter = FlashWorkNow();
    m.waitCalls = sleepAfter.calls - sleepBefore.calls;
    m.waitMs = sleepAfter.requestedMs - sleepBefore.requestedMs;
    m.flash = {flashAfter.programWrites - flashBefore.programWrites,
               flashAfter.pageErases - flashBefore.pageErases,
               flashAfter.massErases - flashBefore.massErases};
    m.stateText = StateText();
    if (const auto modelled =
            sim::timing::ModelTrace(m.trace, sim::timing::Link(sim::timing::LinkKind::BulkHighSpeed), swd_)) {
        swd_ = modelled->swdAfter;
    }
    return m;
}

uint32_t BenchSession::SramBytes() const {
    if (!CurrentTarget || CurrentTarget->SRAMEnd < CurrentTarget->SRAMBase) {
        return 0;
    }
    return CurrentTarget->SRAMEnd + 1 - CurrentTarget->SRAMBase;
}

Measurement BenchSession::SramWrite(const std::vector<uint8_t>& image, uint32_t bytes) {
    return Measure("SRAM write", bytes, true, [&] {
        int32_t length = static_cast<int32_t>(bytes);
        return Zorlib_Write(reinterpret_cast<const char*>(image.data()), kSramBase, &length, 0) == 1;
    });
}

Measurement BenchSession::SramRead(const std::vector<uint8_t>& image, uint32_t bytes, bool& matches) {
    std::vector<uint8_t> back(bytes);
    int32_t length = static_cast<int32_t>(bytes);
    Measurement m =
        Measure("SRAM read", bytes, false, [&] { return Zorlib_Read(back.data(), kSramBase, &length) == 1; });
    matches = m.succeeded && std::equal(back.begin(), back.end(), image.begin());
    return m;
}

Measurement BenchSession::Program(const std::vector<uint8_t>& image) {
    const auto size = static_cast<uint32_t>(image.size());
    std::string stoppedAt = recognitionStoppedAt_;
    if (!degraded_) {
        Measurement m = Measure("program", size, true, [&] {
            return Zorlib_Download(reinterpret_cast<const char*>(image.data()), kFlashBase,
                                   static_cast<int32_t>(size), 1) == 1;
        });
        if (m.succeeded || (m.stateText != kEraseFailedText && m.stateText != kOptionBytesFailedText)) {
            return m;
        }
        degraded_ = true;
        stoppedAt = m.stateText;
    }
    // A build whose target families cannot erase or read option bytes yet: the steps of the
    // download after them, on the target object (the chip of a new session is erased).
    Measurement m = Measure("program (target object: ProgramBySRAM, MemoryCheck)", size, true, [&] {
        QZ32MCU& target = *CurrentTarget;
        platform::SleepMs(kHaltSettleMs);
        if (!target.HaltCPU() || !target.ResetAndHaltCPU()) {
            return false;
        }
        platform::SleepMs(kProgramSettleMs);
        if (!target.ProgramBySRAM(image.data(), size, kFlashBase)) {
            return false;
        }
        const uint32_t checksum = imagefile::WordChecksum(image.data(), size, kFlashBase);
        uint32_t expected = checksum;
        return target.MemoryCheck(kFlashBase, size, expected) == 1;
    });
    m.note = "Zorlib_Download not usable in this build: \"" + stoppedAt + "\"";
    return m;
}

Measurement BenchSession::ReadBack(const std::vector<uint8_t>& image, bool& matches) {
    std::vector<uint8_t> back(image.size(), 0);
    const auto size = static_cast<uint32_t>(image.size());
    int32_t length = static_cast<int32_t>(size);
    Measurement m =
        Measure("read", size, false, [&] { return Zorlib_Read(back.data(), kFlashBase, &length) == 1; });
    if (!m.succeeded) {
        const std::string stoppedAt = m.stateText;
        // A build whose target families cannot read flash yet: the probe library's memory read,
        // the layer such a read ends in.
        m = Measure("read (QZDAP_ReadMem)", size, false, [&] {
            uint32_t address = kFlashBase;
            length = QZDAP_ReadMem(&address, back.data(), size) == 0 ? static_cast<int32_t>(size) : 0;
            return length == static_cast<int32_t>(size);
        });
        m.note = "Zorlib_Read not usable in this build: \"" + stoppedAt + "\"";
    }
    matches = m.succeeded && length == static_cast<int32_t>(size) && back == image;
    return m;
}

}  // namespace qz::bench
