#include "bench/bench_session.h"

#include "bench/controller_kinds.h"
#include "bench/full_packet_ceiling.h"
#include "bench/host_usage.h"

#include "QZDap.h"
#include "Zorlib.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "sim/chip/series_flash.h"
#include "sim/firmware/chip_module.h"
#include "sim/testing/sim_fixture.h"
#include "sim/timing/timed_replies.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

#include <algorithm>

namespace qz::bench {

namespace {

// With the peers, the MEM-AP's TAR auto-increments over 4 KB as a Cortex-M3's AHB-AP does:
// OpenOCD relies on it for Cortex-M targets (it rewrites TAR only at 4 KB boundaries). The probe
// library rewrites TAR at every 1 KB either way.
// A RISC-V part answers on its JTAG chain, the debug transport module alone on it.
std::string ScenarioJson(BenchTransport transport, const std::string& serial, const std::string& part,
                         bool peers) {
    const std::string wire =
        IsRiscvPart(part) ? std::string(R"("swj": false, "jtagChain": [{"riscvDtm": true, "idcode": ")") +
                                RiscvIdcode(part) + R"("}])"
                          : std::string(R"("wire": "swd")");
    return std::string(R"({"probes": [{"transport": ")") + TransportName(transport) + R"(", "serial": ")" +
           serial + R"(", "target": {"part": ")" + part + R"(", )" + wire +
           (peers ? R"(, "aps": [{"index": 0, "autoIncrement": 4096}])" : "") + "}}]}";
}

// Each reply becomes readable when the link and wire model says it reaches the host (HID full
// speed, or bulk full speed), so that every client, ours and the peers, keeps the queue it would
// keep on a real probe. The tests keep the simulator that answers at once.
std::unique_ptr<sim::ReplyTiming> TimedReplies(const sim::SimUsbDevice& device) {
    using sim::timing::LinkKind;
    return std::make_unique<sim::timing::ModelledReplyTiming>(
        sim::timing::Link(device.IsHid() ? LinkKind::HidFullSpeed : LinkKind::BulkFullSpeed));
}

constexpr int32_t kInterfaceJtag = 0;
constexpr int32_t kInterfaceSwd = 1;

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
    const std::vector<pid_t> before = ThreadIds();
    sim_ = std::make_unique<sim::testing::SimFixture>(
        ScenarioJson(transport, serial_, options.part, options.peers));
    sim_->Sim().WithBus([](sim::UsbBus& bus) { bus.TimeReplies(TimedReplies); });
    simThreads_ = NewThreads(before, ThreadIds());
}

BenchSession::~BenchSession() {
    Disconnect();
}

bool BenchSession::Connect(uint32_t maxImageBytes, std::string& error) {
    if (options_.clockKhz != 0) {
        Zorlib_SetSpeed(static_cast<int32_t>(options_.clockKhz));
    }
    Zorlib_SetInterface(IsRiscvPart(options_.part) ? kInterfaceJtag : kInterfaceSwd);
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
    // Kept for the clients that run after the library let the chip go.
    flashBase_ = CurrentTarget->FlashBase;
    sramBase_ = CurrentTarget->SRAMBase;
    // The clock and idle cycles the connection configured stay for the operations after it.
    const std::vector<sim::TraceRecord> connectTrace = sim_->Trace();
    connectRequests_ = sim::timing::CountTrace(connectTrace).outPackets;
    if (const auto modelled =
            sim::timing::ModelTrace(connectTrace, sim::timing::Link(sim::timing::LinkKind::BulkHighSpeed))) {
        swd_ = modelled->swdAfter;
    }
    packetCount_ = ProbePacketCount(connectTrace, packetCount_);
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
        if (!side.chip) {
            return;
        }
        sim::ClassicChip& chip = side.chip->Chip();
        if (!chip.Config().seriesFlash) {
            const sim::ClassicFmcWork& fmc = chip.Fmc().Work();
            work = {fmc.programWrites, fmc.pageErases, fmc.massErases};
        } else {
            const sim::SeriesFlashWork counted = chip.Config().seriesFlash->CountedWork();
            work = {counted.programWrites, counted.pageErases, counted.massErases};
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
    m.jtag = IsRiscvPart(options_.part);
    m.probePacketCount = packetCount_;
    const sim::timing::FlashWork flashBefore = FlashWorkNow();
    const platform::SleepTally sleepBefore = platform::SleepTallyNow();
    sim_->ClearTrace();
    const double cpuBefore = CpuSecondsExcept(simThreads_);
    HeapCountStart();
    m.succeeded = run();
    const HeapWindow heap = HeapCountStop();
    m.hostCpuSeconds = CpuSecondsExcept(simThreads_) - cpuBefore;
    m.heapCounted = heap.counted;
    m.heapPeakBytes = heap.peakBytes;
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
    if (Zorlib_HaltCPU() != 1) {
        Measurement m;
        m.operation = "SRAM write";
        m.transport = transport_;
        m.imageBytes = bytes;
        m.stateText = "halting the core failed: " + StateText();
        return m;
    }
    const uint32_t base = SramBase();
    return Measure("SRAM write", bytes, true, [&] {
        int32_t length = static_cast<int32_t>(bytes);
        return Zorlib_Write(reinterpret_cast<const char*>(image.data()), base, &length, 0) == 1;
    });
}

Measurement BenchSession::SramRead(const std::vector<uint8_t>& image, uint32_t bytes, bool& matches) {
    std::vector<uint8_t> back(bytes);
    int32_t length = static_cast<int32_t>(bytes);
    const uint32_t base = SramBase();
    Measurement m =
        Measure("SRAM read", bytes, false, [&] { return Zorlib_Read(back.data(), base, &length) == 1; });
    matches = m.succeeded && std::equal(back.begin(), back.end(), image.begin());
    return m;
}

Measurement BenchSession::Program(const std::vector<uint8_t>& image) {
    const auto size = static_cast<uint32_t>(image.size());
    std::string stoppedAt = recognitionStoppedAt_;
    if (!degraded_) {
        Measurement m = Measure("program", size, true, [&] {
            return Zorlib_Download(reinterpret_cast<const char*>(image.data()), FlashBase(),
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
        if (!target.ProgramBySRAM(image.data(), size, FlashBase())) {
            return false;
        }
        const uint32_t checksum = imagefile::WordChecksum(image.data(), size, FlashBase());
        uint32_t expected = checksum;
        return target.MemoryCheck(FlashBase(), size, expected) == 1;
    });
    m.note = "Zorlib_Download not usable in this build: \"" + stoppedAt + "\"";
    return m;
}

Measurement BenchSession::ReadBack(const std::vector<uint8_t>& image, bool& matches) {
    std::vector<uint8_t> back(image.size(), 0);
    const auto size = static_cast<uint32_t>(image.size());
    int32_t length = static_cast<int32_t>(size);
    Measurement m =
        Measure("read", size, false, [&] { return Zorlib_Read(back.data(), FlashBase(), &length) == 1; });
    if (!m.succeeded) {
        const std::string stoppedAt = m.stateText;
        // A build whose target families cannot read flash yet: the probe library's memory read,
        // the layer such a read ends in.
        m = Measure("read (QZDAP_ReadMem)", size, false, [&] {
            uint32_t address = FlashBase();
            length = QZDAP_ReadMem(&address, back.data(), size) == 0 ? static_cast<int32_t>(size) : 0;
            return length == static_cast<int32_t>(size);
        });
        m.note = "Zorlib_Read not usable in this build: \"" + stoppedAt + "\"";
    }
    matches = m.succeeded && length == static_cast<int32_t>(size) && back == image;
    return m;
}

}  // namespace qz::bench
