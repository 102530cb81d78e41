// The QSPI steps of the flashless series-32101 class: controller set-up, one command, automatic
// polling of the serial flash's status, the data phases, a page program and the geometry from
// the identification. Every wait is a bounded poll.
#include <algorithm>
#include <array>

#include "platform/sleep.h"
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

int32_t QZ32MCU_32101_0Flash::WaitQSPI(uint32_t offset, uint32_t mask, bool whileSet, int32_t reads) {
    const uint32_t address = ActiveQSPIBase + offset;
    for (int32_t i = 0; i < reads; ++i) {
        uint32_t value = 0;
        if (!Bus().ReadWord(address, value)) {
            return 0;
        }
        if (((value & mask) != 0) != whileSet) {
            return 1;
        }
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
    if (!Bus().ReadWord(RCUBase + qspi::kRcuQspiClock, SavedClockWord) ||
        !Bus().ReadWord(qspi::kSecurityWord, SavedQSPISecurityWord)) {
        return 0;
    }
    return 1;
}

int32_t QZ32MCU_32101_0Flash::QSPIInit() {
    const uint32_t ctl = ActiveQSPIBase + qspi::kCtl;
    const uint32_t dcfg = ActiveQSPIBase + qspi::kDcfg;
    if (!Bus().WriteWord(RCUBase + qspi::kRcuQspiReset, qspi::kRcuQspiResetValue) ||
        !Bus().WriteWord(RCUBase + qspi::kRcuQspiClock, qspi::kRcuQspiClockValue) ||
        !WriteSecurityWord(qspi::kSecurityWordQspi) || !Bus().WriteWord(ctl, qspi::kCtlInitial) ||
        WaitQSPI(qspi::kCtl, qspi::kCtlBusy, true, kInitIdleReads) == 0) {
        return 0;
    }
    uint32_t value = 0;
    if (!Bus().ReadWord(ctl, value) ||
        !Bus().WriteWord(ctl, (value & qspi::kCtlKeep) | qspi::kCtlPrescaler6 | qspi::kCtlBit4) ||
        !Bus().ReadWord(dcfg, value) ||
        !Bus().WriteWord(dcfg, (value & qspi::kDcfgKeep) | qspi::kDcfgSize27 | qspi::kDcfgCsHigh1)) {
        return 0;
    }
    return Bus().ModifyWord(ctl, 0, qspi::kCtlEnable) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPISetupTransfer(const QSPICommandRecord& record, uint32_t functionalMode) {
    const bool mapped = functionalMode == qspi::kMemoryMapped;
    if (record.dataMode != 0 && !mapped &&
        !Bus().WriteWord(ActiveQSPIBase + qspi::kDtlen, record.dataLength - 1)) {
        return 0;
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
        if (!Bus().WriteWord(ActiveQSPIBase + qspi::kAlte, record.alternateBytes)) {
            return 0;
        }
    }
    if (record.addressMode != 0) {
        if (!Bus().WriteWord(ActiveQSPIBase + qspi::kTcfg, config)) {
            return 0;
        }
        return mapped || Bus().WriteWord(ActiveQSPIBase + qspi::kAddr, record.address) ? 1 : 0;
    }
    if (record.instructionMode != 0 || record.dataMode != 0) {
        return Bus().WriteWord(ActiveQSPIBase + qspi::kTcfg, config) ? 1 : 0;
    }
    return 1;
}

int32_t QZ32MCU_32101_0Flash::QSPICommand(const QSPICommandRecord& record) {
    uint32_t stat = 0;
    if (WaitQSPI(qspi::kCtl, qspi::kCtlBusy, true, kIdleReads) == 0 ||
        !Bus().ReadWord(ActiveQSPIBase + qspi::kStat, stat) ||
        QSPISetupTransfer(record, qspi::kIndirectWrite) == 0) {
        return 0;
    }
    if (record.dataMode != 0) {
        return 1;  // the caller moves the data
    }
    if (WaitQSPI(qspi::kStat, qspi::kStatTransferComplete, false, kTransferReads) == 0) {
        return 0;
    }
    return Bus().WriteWord(ActiveQSPIBase + qspi::kStatc, qspi::kStatTransferComplete) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::QSPIAutoPoll(QSPICommandRecord record, uint32_t match, uint32_t mask,
                                           uint32_t dataLength, uint32_t matchMode, int32_t reads,
                                           uint32_t sleepMs) {
    const uint32_t base = ActiveQSPIBase;
    if (WaitQSPI(qspi::kCtl, qspi::kCtlBusy, true, kIdleReads) == 0 ||
        !Bus().WriteWord(base + qspi::kPollMatch, match) || !Bus().WriteWord(base + qspi::kPollMask, mask) ||
        !Bus().WriteWord(base + qspi::kPollIntervalRegister, qspi::kPollInterval) ||
        !Bus().ModifyWord(base + qspi::kCtl, qspi::kCtlPollModes, matchMode | qspi::kCtlStopOnMatch)) {
        return 0;
    }
    record.dataLength = dataLength;
    if (QSPISetupTransfer(record, qspi::kAutoPolling) == 0) {
        return 0;
    }
    for (int32_t i = 0; i < reads; ++i) {
        uint32_t stat = 0;
        if (!Bus().ReadWord(base + qspi::kStat, stat)) {
            return 0;
        }
        if ((stat & qspi::kStatMatch) != 0) {
            return Bus().WriteWord(base + qspi::kStatc, qspi::kStatMatch) ? 1 : 0;
        }
        uint32_t unused = 0;
        Bus().ReadWord(base + qspi::kData, unused);
        Bus().ReadWord(base + qspi::kCtl, unused);
        if (sleepMs != 0) {
            qz::platform::SleepMs(sleepMs);
        }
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
