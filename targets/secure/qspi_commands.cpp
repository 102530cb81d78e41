// The QSPI steps of the flashless series-32101 class: controller set-up, one command, automatic
// polling of the serial flash's status, the data phases, a page program and the geometry from
// the identification. Every wait is a bounded poll.
#include <algorithm>
#include <array>
#include <optional>

#include "targets/bus_sequence.h"
#include "targets/failure_cause.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/secure/qspi_regs.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr int32_t kInitIdleReads = 101;
constexpr int32_t kIdleReads = 1000;
constexpr int32_t kTransferReads = 1000;
constexpr int32_t kWriteEnableReads = 100;
constexpr uint32_t kIdBytes = 4;
constexpr uint32_t kIdSizeByte = 2;

// The controller's waits: while it is busy, and until a status bit shows (a transfer complete,
// the FIFO ready).
fmcsteps::Poll WhileBusy(uint32_t base) {
    return {base + qspi::kCtl, qspi::kCtlBusy};
}
fmcsteps::Poll UntilStatus(uint32_t base, uint32_t bits) {
    return {base + qspi::kStat, bits, 0, true};
}

// The shared wait with `reads` reads, its first behind what `seq` holds: true when it ended. A wait
// whose every read worked without seeing the end notes `stuck` as the operation's cause.
bool Waited(BusSequence& seq, const fmcsteps::Poll& poll, int32_t reads,
            std::optional<ControllerState> stuck = ControllerState::QspiBusy) {
    fmcsteps::ReadBudget budget{reads};
    uint32_t last = 0;
    const fmcsteps::PollResult result = fmcsteps::Wait(seq, poll, budget, last);
    if (result == fmcsteps::PollResult::TimedOut && stuck) {
        NoteControllerState(*stuck);
    }
    return result == fmcsteps::PollResult::Done;
}
bool Waited(TargetBus& bus, const fmcsteps::Poll& poll, int32_t reads) {
    BusSequence nothingInFront(bus);
    return Waited(nothingInFront, poll, reads);
}

}  // namespace

int32_t QZ32MCU_32101_0Flash::WriteSecurityWord(uint32_t value) {
    return Bus().WriteWord(qspi::kSecurityWord, value) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::SaveClockWords() {
    if (SavedClockWord != 0 && SavedQSPISecurityWord != 0) {
        return 1;
    }
    // One list: the second read goes only when the first worked.
    BusSequence seq(Bus());
    const LaterWord clock = seq.ReadLater(RCUBase + qspi::kRcuQspiClock);
    const LaterWord security = seq.ReadLater(qspi::kSecurityWord);
    const bool read = seq.Flush();
    if (clock.Done()) {
        SavedClockWord = *clock;
    }
    if (security.Done()) {
        SavedQSPISecurityWord = *security;
    }
    return read ? 1 : 0;
}

// Each chain of writes goes in one list with the read that follows it; a list stops at its first
// failure as the chain of calls did.
int32_t QZ32MCU_32101_0Flash::QSPIInit() {
    const uint32_t ctl = ActiveQSPIBase + qspi::kCtl;
    const uint32_t dcfg = ActiveQSPIBase + qspi::kDcfg;
    BusSequence seq(Bus());
    seq.Post(RCUBase + qspi::kRcuQspiReset, qspi::kRcuQspiResetValue);
    seq.Post(RCUBase + qspi::kRcuQspiClock, qspi::kRcuQspiClockValue);
    seq.Post(qspi::kSecurityWord, qspi::kSecurityWordQspi);
    seq.Post(ctl, qspi::kCtlInitial);
    if (!Waited(seq, WhileBusy(ActiveQSPIBase), kInitIdleReads)) {
        return 0;
    }
    uint32_t value = 0;
    if (!Bus().ReadWord(ctl, value)) {
        return 0;
    }
    seq.Post(ctl, (value & qspi::kCtlKeep) | qspi::kCtlPrescaler6 | qspi::kCtlBit4);
    const LaterWord dcfgWord = seq.ReadLater(dcfg);
    if (!seq.Flush()) {
        return 0;
    }
    seq.Post(dcfg, (*dcfgWord & qspi::kDcfgKeep) | qspi::kDcfgSize27 | qspi::kDcfgCsHigh1);
    const LaterWord ctlWord = seq.ReadLater(ctl);
    if (!seq.Flush()) {
        return 0;
    }
    return Bus().WriteWord(ctl, *ctlWord | qspi::kCtlEnable) ? 1 : 0;
}

namespace {

// The writes that set a transfer up, in their order.
void PostSetup(BusSequence& seq, uint32_t base, const QSPICommandRecord& record, uint32_t functionalMode) {
    const auto write = [&seq, base](uint32_t offset, uint32_t value) { seq.Post(base + offset, value); };
    const bool mapped = functionalMode == qspi::kMemoryMapped;
    if (record.dataMode != 0 && !mapped) {
        write(qspi::kDtlen, record.dataLength - 1);
    }
    uint32_t config =
        (record.instruction & 0xFF) | record.instructionMode << qspi::kInstructionModeShift |
        record.addressMode << qspi::kAddressModeShift | record.alternateMode << qspi::kAlternateModeShift |
        record.dataMode << qspi::kDataModeShift | record.dummyCycles << qspi::kDummyShift | functionalMode;
    if (record.addressMode != 0) {
        config |= record.addressSize << qspi::kAddressSizeShift;
    }
    if (record.alternateMode != 0) {
        config |= record.alternateSize << qspi::kAlternateSizeShift;
        write(qspi::kAlte, record.alternateBytes);
    }
    if (record.addressMode != 0) {
        write(qspi::kTcfg, config);
        if (!mapped) {
            write(qspi::kAddr, record.address);
        }
    } else if (record.instructionMode != 0 || record.dataMode != 0) {
        write(qspi::kTcfg, config);
    }
}

}  // namespace

int32_t QZ32MCU_32101_0Flash::QSPISetupTransfer(const QSPICommandRecord& record, uint32_t functionalMode) {
    BusSequence seq(Bus());
    PostSetup(seq, ActiveQSPIBase, record, functionalMode);
    return seq.Flush() ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPICommand(const QSPICommandRecord& record) {
    if (!Waited(Bus(), WhileBusy(ActiveQSPIBase), kIdleReads)) {
        return 0;
    }
    // The status read, the set-up and the first completion read in one list.
    BusSequence seq(Bus());
    seq.ReadLater(ActiveQSPIBase + qspi::kStat);
    PostSetup(seq, ActiveQSPIBase, record, qspi::kIndirectWrite);
    if (record.dataMode != 0) {
        return seq.Flush() ? 1 : 0;  // the caller moves the data
    }
    if (!Waited(seq, UntilStatus(ActiveQSPIBase, qspi::kStatTransferComplete), kTransferReads)) {
        return 0;
    }
    return Bus().WriteWord(ActiveQSPIBase + qspi::kStatc, qspi::kStatTransferComplete) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPIAutoPoll(QSPICommandRecord record, uint32_t match, uint32_t mask,
                                           uint32_t dataLength, uint32_t matchMode, int32_t reads,
                                           uint32_t sleepMs) {
    const uint32_t base = ActiveQSPIBase;
    if (!Waited(Bus(), WhileBusy(base), kIdleReads)) {
        return 0;
    }
    // The match set-up with the mode's read, then the mode with the transfer set-up and the first
    // status read: each list stops at its first failure, as the chain of calls did.
    BusSequence seq(Bus());
    seq.Post(base + qspi::kPollMatch, match);
    seq.Post(base + qspi::kPollMask, mask);
    seq.Post(base + qspi::kPollIntervalRegister, qspi::kPollInterval);
    const LaterWord mode = seq.ReadLater(base + qspi::kCtl);
    if (!seq.Flush() || reads <= 0) {
        return 0;
    }
    seq.Post(base + qspi::kCtl, (*mode & ~qspi::kCtlPollModes) | matchMode | qspi::kCtlStopOnMatch);
    record.dataLength = dataLength;
    PostSetup(seq, base, record, qspi::kAutoPolling);
    fmcsteps::Poll untilMatch = UntilStatus(base, qspi::kStatMatch);
    untilMatch.sleepMs = sleepMs;
    // The data and mode reads, whose outcome nothing looks at, go with the next status read when
    // no pause lies between.
    untilMatch.afterWorking = [base](BusSequence& next) {
        next.ReadLater(base + qspi::kData, Failure::PassOver);
        next.ReadLater(base + qspi::kCtl, Failure::PassOver);
    };
    // Run out, the serial flash never answered the match: its busy bit stayed set.
    const std::optional<ControllerState> stuck =
        mask == qspi::kFlashBusy ? std::optional(ControllerState::SerialFlashBusy) : std::nullopt;
    if (!Waited(seq, untilMatch, reads, stuck)) {
        return 0;
    }
    return Bus().WriteWord(base + qspi::kStatc, qspi::kStatMatch) ? 1 : 0;
}

namespace {

QSPICommandRecord StatusRead() {
    QSPICommandRecord record;
    record.instruction = qspi::kReadStatus;
    record.instructionMode = qspi::kOneLine;
    record.dataMode = qspi::kOneLine;
    return record;
}

}  // namespace

int32_t QZ32MCU_32101_0Flash::QSPIWaitReady(int32_t reads, uint32_t sleepMs) {
    return QSPIAutoPoll(StatusRead(), 0, qspi::kFlashBusy, 1, 0, reads, sleepMs);
}

int32_t QZ32MCU_32101_0Flash::QSPIWriteEnable() {
    QSPICommandRecord record;
    record.instruction = qspi::kWriteEnable;
    record.instructionMode = qspi::kOneLine;
    QSPICommand(record);
    return QSPIAutoPoll(StatusRead(), qspi::kFlashWriteEnabled, qspi::kFlashWriteEnabled, 1, 0,
                        kWriteEnableReads, 0);
}

int32_t QZ32MCU_32101_0Flash::QSPIReadData(uint8_t* buffer, uint32_t length) {
    const uint32_t base = ActiveQSPIBase;
    uint32_t address = 0;
    uint32_t unused = 0;
    if (!Bus().ReadWord(base + qspi::kAddr, address) ||
        !Bus().ModifyWord(base + qspi::kTcfg, qspi::kFunctionalModeMask, qspi::kIndirectRead) ||
        !Bus().ReadWord(base + qspi::kCtl, unused) || !Bus().ReadWord(base + qspi::kDcfg, unused) ||
        !Bus().ReadWord(base + qspi::kTcfg, unused) || !Bus().WriteWord(base + qspi::kAddr, address)) {
        return 0;
    }
    // The caller's count, never the data-length register: the copy stays inside its buffer.
    for (uint32_t done = 0; done < length; done += 4) {
        uint32_t word = 0;
        if (!Waited(Bus(), UntilStatus(base, qspi::kStatTransferComplete | qspi::kStatFifoReady),
                    kTransferReads) ||
            !Bus().ReadWord(base + qspi::kData, word)) {
            return 0;
        }
        StoreLe(buffer + done, word, length - done);
    }
    if (!Waited(Bus(), UntilStatus(base, qspi::kStatTransferComplete), kTransferReads)) {
        return 0;
    }
    return Bus().WriteWord(base + qspi::kStatc, qspi::kStatTransferComplete) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPIWriteData(const uint8_t* bytes, uint32_t length) {
    const uint32_t base = ActiveQSPIBase;
    if (!Bus().ModifyWord(base + qspi::kTcfg, qspi::kFunctionalModeMask, qspi::kIndirectWrite)) {
        return 0;
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (!Waited(Bus(), UntilStatus(base, qspi::kStatFifoReady), kTransferReads) ||
            !Bus().WriteByte(base + qspi::kData, bytes[i])) {
            return 0;
        }
    }
    if (!Waited(Bus(), UntilStatus(base, qspi::kStatTransferComplete), kTransferReads)) {
        return 0;
    }
    return Bus().WriteWord(base + qspi::kStatc, qspi::kStatTransferComplete) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPIPageProgram(uint32_t flashOffset, uint32_t count, const uint8_t* bytes) {
    if (QSPIWriteEnable() == 0) {
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    QSPICommandRecord record;
    record.instruction = qspi::kPageProgram;
    record.address = flashOffset;
    record.addressSize = qspi::kAddress24;
    record.instructionMode = record.addressMode = record.dataMode = qspi::kOneLine;
    record.dataLength = count;
    // A command that did not start takes no data.
    if (QSPICommand(record) == 0 || !Bus().WriteWord(ActiveQSPIBase + qspi::kDtlen, count - 1) ||
        QSPIWriteData(bytes, count) == 0) {
        return 0;
    }
    return QSPIWaitReady();
}

int32_t QZ32MCU_32101_0Flash::LoadQSPIGeometry() {
    // Unset until the identification names a size the addresses reach.
    FlashKB = 0;
    PageCount = 0;
    SaveClockWords();
    std::array<uint8_t, kIdBytes> id{};
    QSPICommandRecord record;
    record.instruction = qspi::kReadId;
    record.addressSize = qspi::kAddress24;
    record.instructionMode = record.addressMode = record.dataMode = qspi::kOneLine;
    record.dataLength = kIdBytes;
    if (QSPIInit() == 0 || QSPICommand(record) == 0 ||
        !Bus().WriteWord(ActiveQSPIBase + qspi::kDtlen, kIdBytes - 1) ||
        QSPIReadData(id.data(), kIdBytes) == 0) {
        return 0;
    }
    const uint32_t sizeCode = id[kIdSizeByte];
    if (sizeCode > qspi::kLargestSizeCode) {
        return 0;
    }
    const uint32_t size = 1u << sizeCode;
    FlashEnd = FlashBase + size - 1;
    PageSize = qspi::kSectorBytes;
    FlashKB = size / 1024;
    PageCount = size / qspi::kSectorBytes;
    return 1;
}
