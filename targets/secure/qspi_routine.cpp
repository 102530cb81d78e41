// ProgramBySRAM of the flashless series-32101 class: the QSPI programming routine runs from
// SRAM + 0x1000 and takes the data through its own ring (control words at SRAM + 0x3F0, data
// from SRAM + 0x3F8 to SRAM + 0x7F0) with a parameter block at SRAM + 0x800, whose word + 0x04
// the routine sets when it ends (1 done, 3 error). The host bounds every wait on the routine.
#include <optional>
#include <vector>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/bus_sequence.h"
#include "targets/little_endian.h"
#include "targets/ring_stream.h"
#include "targets/routine_images.h"
#include "targets/secure/qspi_regs.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kNonSecureSram = 0x20000000;
constexpr uint32_t kSecureSram = 0x30000000;
constexpr uint32_t kImageOffset = 0x1000;
constexpr uint32_t kBlockOffset = 0x800;
constexpr uint32_t kRingControlOffset = 0x3F0;  // write pointer; the read pointer follows
constexpr uint32_t kRingDataOffset = 0x3F8;
constexpr uint32_t kRingEndOffset = 0x7F0;  // exclusive
constexpr uint32_t kBlockStatus = 0x04;
constexpr uint32_t kBlockHandedOver = 0x1C;
constexpr uint32_t kCommandProgram = 2;
constexpr uint32_t kStatusDone = 1;
constexpr uint32_t kPassSleepMs = 10;
constexpr uint32_t kDebugHaltingStatus = 0xE000EDF0;

// The parameter block and the ring of one run, at the SRAM alias of the routine: whole words,
// one word kept free so that full and empty differ.
RingLayout QspiRing(uint32_t sram) {
    RingLayout ring;
    ring.writePointer = sram + kRingControlOffset;
    ring.readPointer = sram + kRingControlOffset + 4;
    ring.start = sram + kRingDataOffset;
    ring.end = sram + kRingEndOffset;
    ring.unit = 4;
    ring.reserve = 4;
    ring.padUnit = 4;
    return ring;
}

// The core runs freely; the host hands over blocks of words, writes W and the bytes handed over
// so far, and looks at the core and the QSPI controller on every pass the ring stays full.
class BlockHandOver final : public RoutineRunPolicy {
public:
    BlockHandOver(QZ32MCU_32101_0Flash& target, uint32_t block, const RingLayout& ring, uint32_t byteCount)
        : target_(target),
          bus_(target.Bus()),
          block_(block),
          ring_(ring),
          byteCount_(byteCount),
          w_(ring.start) {}

    ~BlockHandOver() override { SendHandedCount(); }

    bool BeginStep(uint32_t& readPointer, uint32_t& writePointer) override {
        writePointer = w_;
        return ReadBehindHandedCount(ring_.readPointer, readPointer);
    }
    void ReadPointerOutside() override {}  // ends the run without a text
    bool RingFull(int64_t fullSteps) override {
        // The routine has taken nothing since the last words.
        if (target_.HaltCPU() == 0) {
            return Fail("Halt CPU failed!");
        }
        uint32_t unused = 0;
        if (!bus_.ReadWord(target_.ActiveQSPIBase + qspi::kCtl, unused)) {
            return false;
        }
        if (target_.ReadCoreRegisters() == 0) {
            return Fail("Getting ARM core register failed!");
        }
        bus_.ReadWord(target_.ActiveQSPIBase + qspi::kStat, unused);
        bus_.ReadWord(target_.ActiveQSPIBase + qspi::kTcfg, unused);
        uint32_t state = 0;
        if (ReadStatus(state) && state != 0) {
            target_.HaltCPU();
            return Fail("programming data failed!");  // it ended before taking every word
        }
        if (target_.RunCPU() == 0) {
            return Fail("Run CPU failed!");
        }
        if (fullSteps > target_.QSPIRoutineIdlePasses || StopRequested) {
            target_.HaltCPU();
            return Fail("programming timeout!");
        }
        qz::platform::SleepMs(kPassSleepMs);
        return true;
    }
    bool Hand(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t nextWritePointer,
              const RingChunk&) override {
        // The data and W in one list: W goes right behind the data, never after a failed block.
        w_ = nextWritePointer;
        BusSequence seq(bus_);
        seq.PostBlock(address, bytes.data(), uint32_t(bytes.size()));
        seq.Post(ring_.writePointer, w_);
        if (!seq.Flush()) {
            return Fail("programming data failed!");
        }
        return true;
    }
    bool Handed(uint32_t taken, uint32_t remaining) override {
        target_.AddProgress(taken);
        // Nothing looks at this write's outcome: it goes with the read that follows it.
        handedCount_ = byteCount_ - remaining;
        return true;
    }
    // Every word handed over: the routine still programs the last of them.
    int64_t EndPolls() const override { return int64_t(target_.QSPIRoutineIdlePasses) + 1; }
    EndPoll PollEnd() override {
        if (StopRequested) {
            SendHandedCount();
            return EndPoll::GaveUp;
        }
        uint32_t state = 0;
        if (ReadBehindHandedCount(block_ + kBlockStatus, state) && state != 0) {
            target_.HaltCPU();
            if (state != kStatusDone) {
                Fail("programming data failed!");
                return EndPoll::Failed;
            }
            return EndPoll::Done;
        }
        qz::platform::SleepMs(kPassSleepMs);
        return EndPoll::Running;
    }
    void EndTimedOut() override {
        target_.HaltCPU();
        Fail("programming timeout!");
    }

private:
    // The routine's status: 0 while it runs; false when it cannot be read.
    bool ReadStatus(uint32_t& value) {
        return static_cast<bool>(bus_.ReadWord(block_ + kBlockStatus, value));
    }

    // The count of bytes handed over, when one waits to be written, and then the read, in one list
    // where a failed count write is passed over.
    bool ReadBehindHandedCount(uint32_t address, uint32_t& value) {
        BusSequence seq(bus_);
        if (handedCount_) {
            seq.Post(block_ + kBlockHandedOver, *handedCount_, Failure::PassOver);
            handedCount_.reset();
        }
        const LaterWord read = seq.ReadLater(address);
        const bool readOk = seq.Flush();
        value = *read;
        return readOk;
    }
    void SendHandedCount() {
        if (handedCount_) {
            bus_.WriteWord(block_ + kBlockHandedOver, *handedCount_);
            handedCount_.reset();
        }
    }

    QZ32MCU_32101_0Flash& target_;
    TargetBus& bus_;
    uint32_t block_;
    RingLayout ring_;
    uint32_t byteCount_;
    uint32_t w_;
    std::optional<uint32_t> handedCount_;
};

}  // namespace

int32_t QZ32MCU_32101_0Flash::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    StartProgress(int64_t(length) + 1);
    if (data == nullptr && length != 0) {
        return 0;
    }
    SelectAliasesByEfuse();
    if (!InsideFlash(address, length)) {
        return 0;
    }
    const uint32_t sram = SecureMode ? kSecureSram : kNonSecureSram;
    const RingLayout ring = QspiRing(sram);
    const uint32_t block = sram + kBlockOffset;
    ProgramRoutine =
        FindRoutineImage(SecureMode ? RoutineId::ProgramQspi32101Secure : RoutineId::ProgramQspi32101);

    // Whole words; the added bytes program nothing.
    std::vector<uint8_t> words(data, data + length);
    words.resize((words.size() + 3) & ~size_t{3}, 0xFF);
    const auto byteCount = static_cast<uint32_t>(words.size());

    HaltCPU();
    if (ReadCoreRegisters() == 0) {
        return Fail("Getting ARM core register failed!");
    }
    if (ProgramRoutine.IsEmpty() || ProgramRoutine.Length < 8) {
        return Fail("Loading routine failed!");
    }
    CoreRegisterImage[kRegPc] = LoadLe32(ProgramRoutine.Data + 4);
    CoreRegisterImage[kImageMsp] = LoadLe32(ProgramRoutine.Data);
    CoreRegisterImage[kImageXpsr] |= kXpsrThumb;
    // Status cleared with the rest of the block, before the routine can run.
    const uint32_t parameters[8] = {kCommandProgram, 0,         0,       ring.writePointer,
                                    ring.end,        byteCount, address, 0};
    const uint32_t pointers[2] = {ring.start, ring.start};
    TargetBus& bus = Bus();
    if (!bus.WriteBlock(sram + kImageOffset, ProgramRoutine.Data, ProgramRoutine.Length) ||
        !bus.WriteBlock(block, reinterpret_cast<const uint8_t*>(parameters), sizeof(parameters)) ||
        !bus.WriteBlock(ring.writePointer, reinterpret_cast<const uint8_t*>(pointers), sizeof(pointers))) {
        return Fail("Loading routine failed!");
    }
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    if (RunCPU() == 0) {
        return Fail("Run CPU failed!");
    }
    uint32_t unused = 0;
    bus.ReadWord(kDebugHaltingStatus, unused);

    BlockHandOver policy(*this, block, ring, byteCount);
    RingStream stream(ring, policy);
    if (!stream.Stream(words.data(), byteCount) || !stream.Finish()) {
        return 0;
    }
    FinishProgress();
    return 1;
}
