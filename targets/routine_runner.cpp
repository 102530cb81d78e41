// The target routine runner: loads a routine image into SRAM, starts it on the target core and
// talks to it through the mailbox; program data streams through the ring buffer.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/bus_sequence.h"
#include "targets/free_running_routine.h"
#include "targets/little_endian.h"
#include "targets/qz32mcu.h"
#include "targets/routine_mailbox_layout.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr int kCheckPollExtra = 100;
// Words a check routine is given per poll: 400 bytes per 10 ms, the pace the RISC-V blank check
// allows too and far below any routine's. One poll per word would let a routine that never
// answers hold the caller for minutes (about 3 for 64 KB, 45 for 1 MB).
constexpr int64_t kCheckWordsPerPoll = 100;
constexpr uint32_t kCheckPollSleepMs = 10;
constexpr uint32_t kPrimaskSet = 1;
constexpr uint32_t kPrimaskClear = 0;

void SetPrimask(TargetBus& bus, uint32_t value) {
    bus.WriteWord(kDcrdr, value);
    bus.WriteWord(kDcrsr, kDcrsrWriteSpecial);
}

}  // namespace

// Start steps shared by the three runs, up to the mailbox set-up: watchdogs, halt, register
// image, image load, mailbox cleared with start and count. Returns false with its text shown.
static bool PrepareRoutine(QZ32MCU& target, const RoutineImage& image, bool resetFirst, uint32_t start,
                           uint32_t count, uint32_t sram, bool hostWatchdog = true,
                           uint32_t startAddress = 0) {
    if (hostWatchdog) {
        target.StopWindowWatchdog();
        target.ArmFreeWatchdog();
    }
    const int32_t halted = resetFirst ? target.ResetAndHaltCPU() : target.HaltCPU();
    if (halted == 0) {
        return Fail("Halt CPU failed!");
    }
    if (target.ReadCoreRegisters() == 0) {
        return Fail("Getting ARM core register failed!");
    }
    if (image.IsEmpty() || image.Length < 8) {
        return Fail("Loading routine failed!");
    }
    const uint32_t loadAddress = startAddress != 0 ? startAddress : sram;
    if (startAddress != 0) {
        target.CoreRegisterImage[kRegPc] = startAddress;
    } else {
        target.CoreRegisterImage[kImageMsp] = LoadLe32(image.Data);
        target.CoreRegisterImage[kRegPc] = LoadLe32(image.Data + 4);
    }
    // Thumb state on every start: a halted core keeps the xPSR of its reset, and a reset vector
    // without bit 0 (a blank or zero-filled image) leaves T clear, where no routine can run.
    target.CoreRegisterImage[kImageXpsr] |= kXpsrThumb;
    TargetBus& bus = target.Bus();
    if (!bus.WriteBlock(loadAddress, image.Data, image.Length)) {
        return Fail("Loading routine failed!");
    }
    // Status, command and pointers cleared before start and count, in one block in that order.
    const uint32_t mailbox[kMailboxWords] = {kStatusRunning, 0, count, start, 0, 0};
    if (!bus.WriteBlock(MailboxAddress(sram, 0), reinterpret_cast<const uint8_t*>(mailbox),
                        sizeof(mailbox))) {
        return Fail("Loading routine failed!");
    }
    return true;
}

// Polls the status word of a check routine until it is not 0, at most count / 100 + 100 times; a
// run of failed reads or a stop request ends it at once (false). The command write goes with the
// first read, and each feed after its pause with the read that follows it, in one list where the
// write's failure is passed over: the chip sees the same accesses in the same order.
static bool PollCheckRoutine(QZ32MCU& target, uint32_t sram, uint32_t count, bool feedThroughKey,
                             uint32_t command, uint32_t& status) {
    const uint32_t statusAddress = MailboxAddress(sram, kStatusWord);
    int64_t limit = int64_t(count) / kCheckWordsPerPoll + kCheckPollExtra;
    FailedReadRun failedReads;
    TargetBus& bus = target.Bus();
    const auto readBehind = [&bus, statusAddress](uint32_t address, uint32_t word, uint32_t& value) {
        BusSequence seq(bus);
        seq.Post(address, word, Failure::PassOver);
        const LaterWord read = seq.ReadLater(statusAddress);
        const bool readOk = seq.Flush();
        value = *read;
        return readOk;
    };
    status = 0;
    bool readOk = readBehind(MailboxAddress(sram, kCommandWord), command, status);
    const bool feedListed = feedThroughKey || target.FeedIsKeyWrite();
    const BusAccess feed = target.FreeWatchdogFeed();
    while (status == 0) {
        if (--limit <= 0 || failedReads.Note(readOk) || StopRequested) {
            status = 0;
            return false;
        }
        if (!feedListed) {
            target.FeedFreeWatchdog();
        }
        qz::platform::SleepMs(kCheckPollSleepMs);
        status = 0;
        readOk = feedListed ? readBehind(feed.address, feed.value, status)
                            : static_cast<bool>(bus.ReadWord(statusAddress, status));
    }
    return true;
}

// A check routine made ready: the words it checks and the SRAM base of its mailbox.
struct PreparedCheck {
    uint32_t count;
    uint32_t sram;
};

// The start of both check routines: progress over `length`, the range widened to whole words and
// the routine prepared for them where `steps` says. Nothing when preparing failed (text shown).
static std::optional<PreparedCheck> PrepareCheckRoutine(QZ32MCU& target, const RoutineImage& image,
                                                        uint32_t address, uint32_t length,
                                                        const CheckRoutineSteps& steps) {
    const uint32_t sram = steps.routineBase != 0 ? steps.routineBase : target.SRAMBase;
    target.StartProgress(length);
    const uint32_t misalign = address % 4;
    address -= misalign;
    length += misalign;
    length = (length + 3) & ~3u;
    const uint32_t count = length / 4;
    if (!PrepareRoutine(target, image, steps.resetFirst, address, count, sram, true, steps.startAddress)) {
        return std::nullopt;
    }
    return PreparedCheck{count, sram};
}

int32_t QZ32MCU::BlankCheck(uint32_t address, uint32_t length, uint32_t& result) {
    return RunBlankCheck(address, length, result, CheckRoutineSteps{});
}

int32_t QZ32MCU::RunBlankCheck(uint32_t address, uint32_t length, uint32_t& result,
                               const CheckRoutineSteps& steps) {
    const std::optional<PreparedCheck> prepared =
        PrepareCheckRoutine(*this, BlankCheckRoutine, address, length, steps);
    if (!prepared) {
        return 0;
    }
    const uint32_t count = prepared->count;
    const uint32_t sram = prepared->sram;
    int32_t ok = 0;
    if (WriteCoreRegisters() == 0) {
        Fail("Setting ARM core register failed!");
    } else {
        SetPrimask(Bus(), kPrimaskSet);  // interrupts masked while the routine runs
        if (RunCPU() == 0) {
            Fail("Run CPU failed!");
        } else {
            uint32_t status = 0;
            if (PollCheckRoutine(*this, sram, count, true, BlankCheckCommand, status)) {
                Bus().ReadWord(MailboxAddress(sram, kResultWord), result);
            } else {
                Fail("Blank check timeout!");
                result = 0;
            }
            FinishProgress();
            ok = status == kStatusDone ? 1 : 0;
        }
    }
    SetPrimask(Bus(), kPrimaskClear);
    return ok;
}

int32_t QZ32MCU::MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) {
    return RunMemoryCheck(address, length, checksum, CheckRoutineSteps{});
}

int32_t QZ32MCU::RunMemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum,
                                const CheckRoutineSteps& steps) {
    const std::optional<PreparedCheck> prepared =
        PrepareCheckRoutine(*this, ChecksumRoutine, address, length, steps);
    if (!prepared) {
        return 0;
    }
    const uint32_t count = prepared->count;
    const uint32_t sram = prepared->sram;
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    if (RunCPU() == 0) {
        return Fail("Run CPU failed!");
    }
    uint32_t status = 0;
    int32_t ok = 0;
    if (!PollCheckRoutine(*this, sram, count, false, kCommandProgramOrChecksum, status)) {
        Fail("Memory check timeout!");
        checksum = 0;
    } else if (status == kStatusDone) {
        uint32_t sum = 0;
        if (Bus().ReadWord(MailboxAddress(sram, kResultWord), sum)) {
            ok = sum == checksum ? 1 : 0;
            checksum = sum;
        }
    }
    FinishProgress();
    return ok;
}

int32_t QZ32MCU::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    return RunProgramRoutine(data, length, address, ProgramUnitBits, ProgramSteps);
}

int32_t QZ32MCU::RunProgramRoutine(const uint8_t* data, uint32_t length, uint32_t address, int32_t unitBits,
                                   const RoutineFlashSteps& steps) {
    const uint32_t unit = unitBits >= 8 ? uint32_t(unitBits) / 8 : 0;
    StartProgress(int64_t(length) + 1);
    if (unit == 0 || kRingBytes % unit != 0 || (data == nullptr && length != 0)) {
        return Fail("Loading routine failed!");
    }
    const uint32_t units = (length + unit - 1) / unit;
    const uint32_t sram = steps.routineBase != 0 ? steps.routineBase : SRAMBase;
    if (!PrepareRoutine(*this, ProgramRoutine, false, address, units, sram,
                        steps.hostWatchdog && steps.prepareWatchdogs, steps.startAddress)) {
        return 0;
    }
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    const auto clearStatus = [this, &steps] {
        for (int32_t i = 0; i < std::min(steps.statCount, 2); ++i) {
            Bus().WriteWord(ActiveFMCBase + steps.statOffsets[i], steps.statClear);
        }
    };
    if (steps.clearStatusBeforeRun) {
        clearStatus();
    }
    int32_t result = 0;
    bool running = RunCPU() != 0;
    if (running && steps.restartOnce) {
        // Seen running once, then started again.
        if (HaltCPU() == 0) {
            return Fail("Halt CPU failed!");
        }
        if (ReadCoreRegisters() == 0) {
            return Fail("Getting ARM core register failed!");
        }
        running = RunCPU() != 0;
    }
    if (!running) {
        Fail("Run CPU failed!");
    } else {
        if (steps.unlockFirst) {
            UnlockFlash();
        }
        // The mailbox set-up rides in front of the first step's start.
        const RingLayout ring = MailboxRing(sram, unit);
        // Each write goes whether the one before it worked or not.
        FreeRunningRoutine policy(*this, sram, steps);
        BusSequence& setup = policy.SetUp();
        setup.Post(ring.readPointer, ring.start, Failure::PassOver);
        setup.Post(ring.writePointer, ring.start, Failure::PassOver);
        setup.Post(MailboxAddress(sram, kCommandWord), kCommandProgramOrChecksum, Failure::PassOver);
        if (!steps.clearStatusBeforeRun) {
            for (int32_t i = 0; i < std::min(steps.statCount, 2); ++i) {
                setup.Post(ActiveFMCBase + steps.statOffsets[i], steps.statClear, Failure::PassOver);
            }
        }

        RingStream stream(ring, policy);
        if (stream.Stream(data, length) && stream.Finish()) {
            result = 1;
        }
    }
    HaltCPU();
    // PG cleared in each control word, stopping at the first that cannot be read; the next word's
    // read rides behind each write.
    const int32_t ctls = std::min(steps.ctlCount, 2);
    uint32_t ctl = 0;
    bool ctlRead = ctls > 0 && Bus().ReadWord(ActiveFMCBase + steps.ctlOffsets[0], ctl);
    BusSequence seq(Bus());
    for (int32_t i = 0; ctlRead && i < ctls; ++i) {
        seq.Post(ActiveFMCBase + steps.ctlOffsets[i], ctl & ~steps.pgBit, Failure::PassOver);
        if (i + 1 < ctls) {
            const LaterWord next = seq.ReadLater(ActiveFMCBase + steps.ctlOffsets[i + 1]);
            ctlRead = seq.Flush();
            ctl = *next;
        } else {
            seq.Flush();
        }
    }
    FinishProgress();
    return result;
}
