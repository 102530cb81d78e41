// The target routines on the RISC-V series, driven in slices: the hart runs for a fixed sleep
// and is halted again before the host reads or writes the mailbox or the ring. Every wait is a
// bounded number of slices.
#include <optional>
#include <utility>
#include <vector>

#include "platform/sleep.h"
#include "targets/bus_sequence.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/ring_stream.h"
#include "targets/riscv/riscv_series.h"
#include "targets/routine_mailbox_layout.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kSliceMs = 10;
constexpr uint32_t kFirstBlankCheckSliceMs = 10;
constexpr uint32_t kFirstChecksumSliceMs = 5;
constexpr uint32_t kCheckStartSliceMs = 100;
constexpr int64_t kBlankCheckBytesPerSlice = 400;
// The checksum routine sums a word in about five instructions: even at 8 MHz with flash wait
// states a 10 ms slice covers tens of KB. 4 KB a slice keeps a wide margin and bounds the wait for
// a routine that never answers to seconds, not minutes.
constexpr int64_t kChecksumBytesPerSlice = 4096;
constexpr int64_t kCheckSlicesExtra = 100;
constexpr uint32_t kReserveBytes = 8;

struct MailboxStart {
    uint32_t count;
    uint32_t start;
};

// One slice: run, sleep, halt. False (with its text) when either call fails.
bool Slice(QZ32MCU_32501& target, uint32_t sleepMs, const char* haltText) {
    if (target.RunCPU() == 0) {
        Fail("Run CPU failed!");
        return false;
    }
    qz::platform::SleepMs(sleepMs);
    if (target.HaltCPU() == 0) {
        Fail(haltText);
        return false;
    }
    return true;
}

// Halts the hart, loads `image` at the SRAM base with dpc on its first byte, and writes the
// mailbox: status and command cleared (a word left from an earlier run must not count), count
// and start. False with its text shown.
bool LoadRoutine(QZ32MCU_32501& target, const RoutineImage& image, MailboxStart mailbox) {
    if (target.HaltCPU() == 0) {
        return Fail("Halt CPU failed!");
    }
    if (target.ReadCoreRegisters() == 0) {
        return Fail("Getting ARM core register failed!");
    }
    target.DebugPC = target.SRAMBase;
    if (image.IsEmpty()) {
        return Fail("Loading routine failed!");
    }
    // The image, then the mailbox only behind an image written whole: one list.
    uint32_t words[4] = {kStatusRunning, 0, mailbox.count, mailbox.start};
    BusSequence seq(target.Bus());
    seq.PostBlock(target.SRAMBase, image.Data, image.Length);
    seq.PostBlock(MailboxAddress(target.SRAMBase, kStatusWord), reinterpret_cast<const uint8_t*>(words),
                  sizeof(words));
    if (!seq.Flush()) {
        return Fail("Loading routine failed!");
    }
    return true;
}

struct CheckRun {
    const RoutineImage& image;
    uint32_t command;
    uint32_t firstSliceMs;
    int64_t bytesPerSlice;
    const char* timeoutText;
};

enum class CheckOutcome { Failed, TimedOut, Finished };

// The run shared by blank check and checksum, up to the routine's status (`status`, `result`).
CheckOutcome RunCheck(QZ32MCU_32501& target, const CheckRun& run, uint32_t address, uint32_t length,
                      uint32_t& status, uint32_t& result) {
    target.StartProgress(length);
    target.StopWindowWatchdog();
    target.ArmFreeWatchdog();
    const uint32_t misalign = address % 4;
    const uint64_t widened = (uint64_t(length) + misalign + 3) & ~uint64_t(3);
    if (!LoadRoutine(target, run.image, {uint32_t(widened / 4), address - misalign})) {
        return CheckOutcome::Failed;
    }
    if (target.WriteCoreRegisters() == 0) {
        Fail("Setting ARM core register failed!");
        return CheckOutcome::Failed;
    }
    TargetBus& bus = target.Bus();
    if (!Slice(target, run.firstSliceMs, "Halt CPU failed!") ||
        !bus.WriteWord(MailboxAddress(target.SRAMBase, kCommandWord), run.command) ||
        !Slice(target, kCheckStartSliceMs, "Halt CPU failed!")) {
        return CheckOutcome::Failed;
    }
    int64_t limit = int64_t(length) / run.bytesPerSlice + kCheckSlicesExtra;
    const uint32_t statusAddress = MailboxAddress(target.SRAMBase, kStatusWord);
    status = 0;
    bus.ReadWord(statusAddress, status);
    while (status == 0 && limit > 0) {
        --limit;
        if (StopRequested) {
            limit = 0;
            break;
        }
        target.FeedFreeWatchdog();
        if (!Slice(target, kSliceMs, "Halt CPU failed!")) {
            return CheckOutcome::Failed;
        }
        status = 0;
        bus.ReadWord(statusAddress, status);
    }
    target.HaltCPU();
    if (status == 0) {
        Fail(run.timeoutText);
        return CheckOutcome::TimedOut;
    }
    result = 0;
    bus.ReadWord(MailboxAddress(target.SRAMBase, kResultWord), result);
    return CheckOutcome::Finished;
}

}  // namespace

int32_t QZ32MCU_32501::BlankCheck(uint32_t address, uint32_t length, uint32_t& result) {
    const CheckRun run{BlankCheckRoutine, kCommandBlankCheck, kFirstBlankCheckSliceMs,
                       kBlankCheckBytesPerSlice, "Blank check timeout!"};
    uint32_t status = 0;
    uint32_t word = 0;
    const CheckOutcome outcome = RunCheck(*this, run, address, length, status, word);
    if (outcome == CheckOutcome::Failed) {
        return 0;
    }
    result = word;
    FinishProgress();
    return outcome == CheckOutcome::Finished && status == kStatusDone ? 1 : 0;
}

int32_t QZ32MCU_32501::MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) {
    const CheckRun run{ChecksumRoutine, kCommandProgramOrChecksum, kFirstChecksumSliceMs,
                       kChecksumBytesPerSlice, "Memory check timeout!"};
    uint32_t status = 0;
    uint32_t sum = 0;
    const CheckOutcome outcome = RunCheck(*this, run, address, length, status, sum);
    if (outcome == CheckOutcome::Failed) {
        return 0;
    }
    int32_t ok = 0;
    if (outcome == CheckOutcome::TimedOut) {
        checksum = 0;
    } else if (status == kStatusDone) {
        ok = sum == checksum ? 1 : 0;
        checksum = sum;
    }
    FinishProgress();
    return ok;
}

namespace {

// The RISC-V routines' ring: the mailbox ring, where W counts data bytes only (the 0xFF padding
// of the last word lies behind it) and 8 bytes stay free so that full and empty differ.
RingLayout SlicedRing(uint32_t sram) {
    RingLayout ring = MailboxRing(sram, 1);
    ring.reserve = kReserveBytes;
    ring.padUnit = 4;
    ring.padMovesPointer = false;
    return ring;
}

// The hart runs only in slices: the host reads and writes the mailbox and the ring while it is
// halted, and every wait is a bounded number of slices.
class SlicedRoutine final : public RoutineRunPolicy {
public:
    SlicedRoutine(QZ32MCU_32501& target, const RingLayout& ring)
        : target_(target), bus_(target.Bus()), ring_(ring) {}

    bool BeginStep(uint32_t& readPointer, uint32_t& writePointer) override {
        if (StopRequested) {
            return Fail("programming data failed!");
        }
        const std::optional<StepStart> ahead = std::exchange(ahead_, std::nullopt);
        if (ahead) {
            // Made behind the last step's status read.
            if (!ahead->fed) {
                return Fail("fwdgt failed!");
            }
            readPointer = ahead->readPointer;
            writePointer = ahead->writePointer;
            return true;
        }
        if (!target_.FeedIsKeyWrite()) {
            if (target_.FeedFreeWatchdog() == 0) {
                return Fail("fwdgt failed!");
            }
            bus_.ReadWord(ring_.readPointer, readPointer);
            bus_.ReadWord(ring_.writePointer, writePointer);
            return true;
        }
        // The feed and the two pointer reads in one list: nothing in it waits for a reply.
        BusSequence seq(bus_);
        const LaterWord fed = seq.Queue(target_.FreeWatchdogFeed());
        const LaterWord read = seq.ReadLater(ring_.readPointer);
        const LaterWord write = seq.ReadLater(ring_.writePointer);
        seq.Flush();
        if (!fed.Done()) {
            return Fail("fwdgt failed!");
        }
        // A pointer that could not be read counts as 0 (R then lies outside the ring).
        readPointer = read.Done() ? *read : 0;
        writePointer = write.Done() ? *write : 0;
        return true;
    }
    void ReadPointerOutside() override {
        target_.HaltCPU();
        target_.ReadCoreRegisters();
        Fail("programming address data failed!");
    }
    bool RingFull(int64_t fullSteps) override {
        // Only a slice of the routine makes room.
        if (fullSteps > target_.IdleSliceLimit) {
            return Fail("programming timeout!");
        }
        return Slice(target_, kSliceMs, "halt CPU failed!");
    }
    bool Hand(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t nextWritePointer,
              const RingChunk&) override {
        // The data and the write-pointer update in one list: the update runs only behind data that
        // was written whole.
        BusSequence seq(bus_);
        seq.PostBlock(address, bytes.data(), uint32_t(bytes.size()));
        seq.Post(ring_.writePointer, nextWritePointer);
        if (!seq.Flush()) {
            return Fail("programming data failed!");
        }
        return true;
    }
    bool Handed(uint32_t taken, uint32_t remaining) override {
        if (!Slice(target_, kSliceMs, "halt CPU failed!")) {
            return false;
        }
        target_.AddProgress(taken);
        const uint32_t statusAddress = MailboxAddress(target_.SRAMBase, kStatusWord);
        uint32_t status = 0;
        bool statusRead = false;
        if (remaining > 0 && target_.FeedIsKeyWrite()) {
            // The status read and the next step's feed and pointer reads in one list, in the order
            // the step makes them.
            BusSequence seq(bus_);
            const LaterWord statusWord = seq.ReadLater(statusAddress);
            const LaterWord fed = seq.Queue(target_.FreeWatchdogFeed());
            const LaterWord read = seq.ReadLater(ring_.readPointer);
            const LaterWord write = seq.ReadLater(ring_.writePointer);
            seq.Flush();
            statusRead = statusWord.Done();
            status = *statusWord;
            if (statusRead) {
                ahead_ = StepStart{fed.Done(), read.Done() ? *read : 0, write.Done() ? *write : 0};
            }
        } else {
            statusRead = static_cast<bool>(bus_.ReadWord(statusAddress, status));
        }
        if (statusRead && status == kStatusError) {
            ahead_.reset();
            Diagnose();
            return false;
        }
        return true;
    }
    int64_t EndPolls() const override { return target_.IdleSliceLimit; }
    EndPoll PollEnd() override {
        if (StopRequested) {
            Fail("programming data failed!");
            return EndPoll::Failed;
        }
        if (!Slice(target_, kSliceMs, "halt CPU failed!")) {
            return EndPoll::Failed;
        }
        uint32_t status = 0;
        if (!bus_.ReadWord(MailboxAddress(target_.SRAMBase, kStatusWord), status)) {
            return EndPoll::Running;
        }
        if (status == kStatusDone) {
            return EndPoll::Done;
        }
        if (status == kStatusError) {
            Fail("programming error!");
            return EndPoll::Failed;
        }
        return EndPoll::Running;
    }
    void EndTimedOut() override { Fail("programming timeout!"); }

private:
    // Leaves the hart halted with the registers and the mailbox words read, for a look afterwards.
    void Diagnose() {
        target_.HaltCPU();
        target_.ReadCoreRegisters();
        uint32_t words[4] = {};
        bus_.ReadBlock(MailboxAddress(target_.SRAMBase, kCountWord), reinterpret_cast<uint8_t*>(words), 4);
        bus_.ReadBlock(MailboxAddress(target_.SRAMBase, kResultWord), reinterpret_cast<uint8_t*>(words + 1),
                       8);
    }

    // A step's start made ahead, behind the status read of the step before.
    struct StepStart {
        bool fed = false;
        uint32_t readPointer = 0;
        uint32_t writePointer = 0;
    };

    QZ32MCU_32501& target_;
    TargetBus& bus_;
    RingLayout ring_;
    std::optional<StepStart> ahead_;
};

}  // namespace

int32_t QZ32MCU_32501::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    StartProgress(int64_t(length) + 1);
    if (data == nullptr && length != 0) {
        return Fail("Loading routine failed!");
    }
    const uint32_t words = uint32_t((uint64_t(length) + 3) / 4);
    if (!LoadRoutine(*this, ProgramRoutine, {words, address})) {
        return 0;
    }
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    if (!Slice(*this, kSliceMs, "Halt CPU failed!")) {
        return 0;
    }
    UnlockFlash();
    TargetBus& bus = Bus();
    const RingLayout ring = SlicedRing(SRAMBase);
    // The ring's pointers, the command and the flags cleared: each write made whether the one
    // before it worked or not, as single calls would, in one list.
    BusSequence setUp(bus);
    setUp.Post(ring.readPointer, ring.start, Failure::PassOver);
    setUp.Post(ring.writePointer, ring.start, Failure::PassOver);
    setUp.Post(MailboxAddress(SRAMBase, kCommandWord), kCommandProgramOrChecksum, Failure::PassOver);
    setUp.Post(ActiveFMCBase + classicfmc::kFmcStat0, classicfmc::kFmcStatErrors, Failure::PassOver);
    setUp.Post(ActiveFMCBase + classicfmc::kFmcStat1, classicfmc::kFmcStatErrors, Failure::PassOver);
    setUp.Flush();

    SlicedRoutine policy(*this, ring);
    RingStream stream(ring, policy);
    if (!stream.Stream(data, length) || !stream.Finish()) {
        return 0;
    }
    bus.WriteWord(ActiveFMCBase + classicfmc::kFmcCtl0, 0);
    DebugInit();
    FinishProgress();
    return 1;
}
