// The QSPI steps of the flashless series-32101 class: controller set-up, one command, automatic
// polling of the serial flash's status, the data phases, a page program and the geometry from
// the identification. Every wait is a bounded poll.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/sleep.h"
#include "targets/failure_cause.h"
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

}  // namespace

int32_t QZ32MCU_32101_0Flash::WaitQSPI(uint32_t offset, uint32_t mask, bool whileSet, int32_t reads,
                                       std::vector<BusAccess> front) {
    const uint32_t address = ActiveQSPIBase + offset;
    for (int32_t i = 0; i < reads; ++i) {
        front.push_back({BusAccess::Kind::ReadWord, address});
        if (Bus().RunAccesses(front) < front.size()) {
            return 0;
        }
        const uint32_t value = front.back().value;
        front.clear();
        if (((value & mask) != 0) != whileSet) {
            return 1;
        }
    }
    if (reads <= 0) {
        Bus().RunAccesses(front);  // no read asked for: the calls before the wait still go
    } else {
        NoteControllerState(ControllerState::QspiBusy);  // every read worked: it never got there
    }
    return 0;
}

int32_t QZ32MCU_32101_0Flash::WriteSecurityWord(uint32_t value) {
    return Bus().WriteWord(qspi::kSecurityWord, value) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::SaveClockWords() {
    if (SavedClockWord != 0 && SavedQSPISecurityWord != 0) {
        return 1;
    }
    // One list: the second read goes only when the first worked.
    BusAccess reads[] = {{BusAccess::Kind::ReadWord, RCUBase + qspi::kRcuQspiClock},
                         {BusAccess::Kind::ReadWord, qspi::kSecurityWord}};
    const size_t ran = Bus().RunAccesses(reads);
    if (ran > 0) {
        SavedClockWord = reads[0].value;
    }
    if (ran > 1) {
        SavedQSPISecurityWord = reads[1].value;
    }
    return ran == std::size(reads) ? 1 : 0;
}

// Each chain of writes goes in one list with the read that follows it; a list stops at its first
// failure as the chain of calls did.
int32_t QZ32MCU_32101_0Flash::QSPIInit() {
    const uint32_t ctl = ActiveQSPIBase + qspi::kCtl;
    const uint32_t dcfg = ActiveQSPIBase + qspi::kDcfg;
    if (WaitQSPI(qspi::kCtl, qspi::kCtlBusy, true, kInitIdleReads,
                 {{BusAccess::Kind::WriteWord, RCUBase + qspi::kRcuQspiReset, qspi::kRcuQspiResetValue},
                  {BusAccess::Kind::WriteWord, RCUBase + qspi::kRcuQspiClock, qspi::kRcuQspiClockValue},
                  {BusAccess::Kind::WriteWord, qspi::kSecurityWord, qspi::kSecurityWordQspi},
                  {BusAccess::Kind::WriteWord, ctl, qspi::kCtlInitial}}) == 0) {
        return 0;
    }
    uint32_t value = 0;
    if (!Bus().ReadWord(ctl, value)) {
        return 0;
    }
    BusAccess prescalerAndRead[] = {
        {BusAccess::Kind::WriteWord, ctl, (value & qspi::kCtlKeep) | qspi::kCtlPrescaler6 | qspi::kCtlBit4},
        {BusAccess::Kind::ReadWord, dcfg}};
    if (Bus().RunAccesses(prescalerAndRead) < std::size(prescalerAndRead)) {
        return 0;
    }
    BusAccess sizeAndRead[] = {
        {BusAccess::Kind::WriteWord, dcfg,
         (prescalerAndRead[1].value & qspi::kDcfgKeep) | qspi::kDcfgSize27 | qspi::kDcfgCsHigh1},
        {BusAccess::Kind::ReadWord, ctl}};
    if (Bus().RunAccesses(sizeAndRead) < std::size(sizeAndRead)) {
        return 0;
    }
    return Bus().WriteWord(ctl, sizeAndRead[1].value | qspi::kCtlEnable) ? 1 : 0;
}

namespace {

// The writes that set a transfer up, in their order.
std::vector<BusAccess> SetupWrites(uint32_t base, const QSPICommandRecord& record, uint32_t functionalMode) {
    std::vector<BusAccess> writes;
    const auto write = [&writes, base](uint32_t offset, uint32_t value) {
        writes.push_back({BusAccess::Kind::WriteWord, base + offset, value});
    };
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
    return writes;
}

}  // namespace

int32_t QZ32MCU_32101_0Flash::QSPISetupTransfer(const QSPICommandRecord& record, uint32_t functionalMode) {
    std::vector<BusAccess> writes = SetupWrites(ActiveQSPIBase, record, functionalMode);
    return Bus().RunAccesses(writes) == writes.size() ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPICommand(const QSPICommandRecord& record) {
    if (WaitQSPI(qspi::kCtl, qspi::kCtlBusy, true, kIdleReads) == 0) {
        return 0;
    }
    // The status read, the set-up and the first completion read in one list.
    std::vector<BusAccess> statusAndSetup{{BusAccess::Kind::ReadWord, ActiveQSPIBase + qspi::kStat}};
    for (const BusAccess& write : SetupWrites(ActiveQSPIBase, record, qspi::kIndirectWrite)) {
        statusAndSetup.push_back(write);
    }
    if (record.dataMode != 0) {
        return Bus().RunAccesses(statusAndSetup) == statusAndSetup.size() ? 1
                                                                          : 0;  // the caller moves the data
    }
    if (WaitQSPI(qspi::kStat, qspi::kStatTransferComplete, false, kTransferReads,
                 std::move(statusAndSetup)) == 0) {
        return 0;
    }
    return Bus().WriteWord(ActiveQSPIBase + qspi::kStatc, qspi::kStatTransferComplete) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPIAutoPoll(QSPICommandRecord record, uint32_t match, uint32_t mask,
                                           uint32_t dataLength, uint32_t matchMode, int32_t reads,
                                           uint32_t sleepMs) {
    const uint32_t base = ActiveQSPIBase;
    if (WaitQSPI(qspi::kCtl, qspi::kCtlBusy, true, kIdleReads) == 0) {
        return 0;
    }
    // The match set-up with the mode's read, then the mode with the transfer set-up and the first
    // status read: each list stops at its first failure, as the chain of calls did.
    BusAccess matchAndRead[] = {
        {BusAccess::Kind::WriteWord, base + qspi::kPollMatch, match},
        {BusAccess::Kind::WriteWord, base + qspi::kPollMask, mask},
        {BusAccess::Kind::WriteWord, base + qspi::kPollIntervalRegister, qspi::kPollInterval},
        {BusAccess::Kind::ReadWord, base + qspi::kCtl}};
    if (Bus().RunAccesses(matchAndRead) < std::size(matchAndRead)) {
        return 0;
    }
    const uint32_t ctl = (matchAndRead[3].value & ~qspi::kCtlPollModes) | matchMode | qspi::kCtlStopOnMatch;
    record.dataLength = dataLength;
    std::vector<BusAccess> list{{BusAccess::Kind::WriteWord, base + qspi::kCtl, ctl}};
    for (const BusAccess& write : SetupWrites(base, record, qspi::kAutoPolling)) {
        list.push_back(write);
    }
    size_t passBefore = 0;  // a failed set-up write ends the poll unread
    for (int32_t i = 0; i < reads; ++i) {
        list.push_back({BusAccess::Kind::ReadWord, base + qspi::kStat});
        if (RunPassingOverFailures(Bus(), list, [passBefore](size_t failed) {
                return failed < passBefore ? std::optional(failed + 1) : std::nullopt;
            }) < list.size()) {
            return 0;
        }
        const uint32_t stat = list.back().value;
        if ((stat & qspi::kStatMatch) != 0) {
            return Bus().WriteWord(base + qspi::kStatc, qspi::kStatMatch) ? 1 : 0;
        }
        // The data and mode reads, whose outcome nothing looks at, go with the next status read
        // when no pause lies between.
        list = {{BusAccess::Kind::ReadWord, base + qspi::kData},
                {BusAccess::Kind::ReadWord, base + qspi::kCtl}};
        passBefore = list.size();
        if (sleepMs != 0 || i + 1 == reads) {
            RunPassingOverFailures(Bus(), list);
            list.clear();
            passBefore = 0;
            if (sleepMs != 0) {
                qz::platform::SleepMs(sleepMs);
            }
        }
    }
    if (mask == qspi::kFlashBusy) {
        NoteControllerState(ControllerState::SerialFlashBusy);  // its busy bit never cleared
    }
    return 0;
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
        if (WaitQSPI(qspi::kStat, qspi::kStatTransferComplete | qspi::kStatFifoReady, false,
                     kTransferReads) == 0 ||
            !Bus().ReadWord(base + qspi::kData, word)) {
            return 0;
        }
        StoreLe(buffer + done, word, length - done);
    }
    if (WaitQSPI(qspi::kStat, qspi::kStatTransferComplete, false, kTransferReads) == 0) {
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
        if (WaitQSPI(qspi::kStat, qspi::kStatFifoReady, false, kTransferReads) == 0 ||
            !Bus().WriteByte(base + qspi::kData, bytes[i])) {
            return 0;
        }
    }
    if (WaitQSPI(qspi::kStat, qspi::kStatTransferComplete, false, kTransferReads) == 0) {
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
