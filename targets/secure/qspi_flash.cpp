// The flashless series-32101 class's flash operations: recognition with the serial flash's
// geometry, reads through the memory window, sector and chip erase and direct programming by
// QSPI commands, blank check and checksum by routine over the window. The serial-flash offset
// is address - FlashBase for all of them; ranges outside the serial flash are refused before
// anything is sent.
#include <algorithm>
#include <cstring>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "targets/routine_images.h"
#include "targets/secure/qspi_regs.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kIdWordAddress = 0x40022100;
// The flashless parts carry no id word of their own: the class names its id.
constexpr uint32_t kFlashlessId = 0x6C305035;
constexpr uint32_t kNoSecondIdWord = 0xFFFFFFFF;
constexpr uint32_t kSecureAliasBit = 0x04000000;
constexpr uint32_t kSecureSram = 0x30000000;
constexpr uint32_t kSectorEraseSleepMs = 1;
constexpr uint32_t kChipEraseSleepMs = 20;

}  // namespace

// Halted first, as for the erases: a running program could drive the controller or read the
// window while the host's commands are under way.
int32_t QZ32MCU_32101_0Flash::HaltAndInitQSPI() {
    if (HaltCPU() == 0) {
        ShowMessageText("Halt CPU failed!");
        return 0;
    }
    SaveClockWords();
    if (QSPIInit() == 0) {
        ShowMessageText("QSPI initial failed!");
        return 0;
    }
    return 1;
}

bool QZ32MCU_32101_0Flash::InsideFlash(uint32_t address, uint64_t length) const {
    const uint64_t size = uint64_t(FlashKB) * 1024;
    return size != 0 && address >= FlashBase && uint64_t(address - FlashBase) + length <= size;
}

int32_t QZ32MCU_32101_0Flash::RecognizeTarget(int32_t) {
    uint32_t unused = 0;
    Bus().ReadWord(kIdWordAddress, unused);
    MCUIdWords[0] = kFlashlessId;
    MCUIdWords[1] = kNoSecondIdWord;
    if (QZ32MCU_InitParaByMCUID(MCUIdWords) == 0) {
        return 0;
    }
    LoadChipParameters();
    SelectAliasesByEfuse();
    if (FlashKB == 0) {
        // Without a geometry the range checks refuse every flash range.
        qz::targets::ClearFailureCause();
        FlashGeometryFailure =
            LoadQSPIGeometry() != 0 ? qz::targets::FailureCause{} : qz::targets::CurrentFailureCause();
        qz::targets::ClearFailureCause();  // kept for the writes it refuses; recognition goes on
    }
    SRAMEnd = SRAMBase + uint32_t(SRAMKB) * 1024 - 1;
    return 1;
}

int32_t QZ32MCU_32101_0Flash::ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) {
    if (SecureMode && WriteSecurityWord(0) == 0) {
        return 0;
    }
    return Bus().ReadBlock(address, buffer, length) ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::EraseChip() {
    StartProgress(1);
    if (HaltAndInitQSPI() == 0) {
        return 0;
    }
    if (QSPIWriteEnable() == 0) {
        ShowMessageText("QSPI Write Enable failed!");
        return 0;
    }
    QSPICommandRecord record;
    record.instruction = qspi::kChipErase;
    record.instructionMode = qspi::kOneLine;
    if (QSPICommand(record) == 0) {
        return 0;
    }
    // A whole serial-flash chip erase takes minutes at most: ErasePollLimit reads 20 ms apart.
    const int32_t result = QSPIWaitReady(ErasePollLimit, kChipEraseSleepMs);
    FinishProgress();
    return result;
}

int32_t QZ32MCU_32101_0Flash::ErasePageAt(uint32_t address) {
    if (!InsideFlash(address, 1)) {
        return 0;
    }
    if (HaltAndInitQSPI() == 0 || QSPIWriteEnable() == 0) {
        return 0;
    }
    QSPICommandRecord record;
    record.instruction = qspi::kSectorErase;
    record.address = address - FlashBase;
    record.addressSize = qspi::kAddress24;
    record.instructionMode = record.addressMode = qspi::kOneLine;
    if (QSPICommand(record) == 0) {
        return 0;
    }
    return QSPIWaitReady(ErasePollLimit, kSectorEraseSleepMs);
}

int32_t QZ32MCU_32101_0Flash::EraseRange(uint32_t address, uint32_t length) {
    if (int32_t(length) < 0 || (length != 0 && !InsideFlash(address, length))) {
        return 0;
    }
    StartProgress(length);
    if (length == 0) {
        FinishProgress();
        return 1;
    }
    const uint64_t end = uint64_t(address) + length;
    const uint32_t step = std::max<uint32_t>(PageSize, 1);
    for (uint64_t at = address; at < end; at += step) {
        if (ErasePageAt(uint32_t(at)) == 0) {
            return 0;
        }
        AddProgress(step);
    }
    // The sector that holds the range's last byte, which the steps above pass over when the
    // range starts inside a sector.
    if (ErasePageAt(uint32_t(end - 1)) == 0) {
        return 0;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_32101_0Flash::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if ((data == nullptr && length != 0) || !InsideFlash(address, length)) {
        return 0;
    }
    StartProgress(length);
    if (HaltAndInitQSPI() == 0) {
        return 0;
    }
    const uint32_t first = address - FlashBase;
    for (uint32_t done = 0; done < length;) {
        // Up to the next serial-flash page boundary: a page program wraps inside its page.
        const uint32_t offset = first + done;
        const uint32_t chunk =
            std::min(qspi::kFlashPageBytes - offset % qspi::kFlashPageBytes, length - done);
        if (QSPIPageProgram(offset, chunk, data + done) == 0) {
            return 0;
        }
        done += chunk;
        AddProgress(chunk);
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_32101_0Flash::BlankCheck(uint32_t address, uint32_t length, uint32_t& result) {
    if (SecureMode == 0) {
        BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheckQspi32101);
        return QZ32MCU::BlankCheck(address & ~kSecureAliasBit, length, result);
    }
    if (WriteSecurityWord(0) == 0) {
        return 0;
    }
    // The secure image runs from the secure SRAM alias; its mailbox is the same SRAM.
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32101Secure);
    const uint32_t sram = SRAMBase;
    SRAMBase = kSecureSram;
    const int32_t ok = QZ32MCU::BlankCheck(address, length, result);
    SRAMBase = sram;
    return ok;
}

int32_t QZ32MCU_32101_0Flash::MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) {
    StartProgress(length);
    if (HaltCPU() == 0) {
        ShowMessageText("Halt CPU failed!");
        return 0;
    }
    if (WriteSecurityWord(0) == 0) {
        return 0;
    }
    return QZ32MCU::MemoryCheck(address, length, checksum);
}

uint32_t QZ32MCU_32101_0Flash::GetPageInfo(uint32_t address, uint32_t& size) {
    if (!InsideFlash(address, 1)) {
        return QZ32MCU_32101::GetPageInfo(address, size);
    }
    size = qspi::kSectorBytes;
    return FlashBase + (address - FlashBase) / qspi::kSectorBytes * qspi::kSectorBytes;
}

int32_t QZ32MCU_32101_0Flash::WriteBytes(const uint8_t* data, uint32_t address, uint32_t& length,
                                         int32_t accessMode) {
    if (!InsideFlash(address, 1)) {
        return QZ32MCU_32101::WriteBytes(data, address, length, accessMode);
    }
    uint32_t sectorBytes = 0;
    const uint32_t sectorStart = GetPageInfo(address, sectorBytes);
    const uint32_t at = address - sectorStart;
    // Only bytes inside one sector: the caller splits longer runs at sector boundaries.
    if (data == nullptr || length == 0 || uint64_t{at} + length > sectorBytes) {
        return 0;
    }
    std::vector<uint8_t> sector(sectorBytes);
    if (HaltCPU() == 0 || ReadRange(sectorStart, sectorBytes, sector.data()) == 0) {
        return 0;
    }
    if (std::all_of(sector.begin() + at, sector.begin() + at + length, [](uint8_t b) { return b == 0xFF; })) {
        return ProgramDirect(data, length, address) != 0 ? 1 : 0;
    }
    std::memcpy(sector.data() + at, data, length);
    if (ErasePageAt(sectorStart) == 0) {
        return 0;
    }
    if (ProgramDirect(sector.data(), sectorBytes, sectorStart) == 0) {
        SimpleStr text;
        text.Format(
            "Rewriting the sector at 0x%08X failed after its erase: the sector's other bytes are lost.",
            sectorStart);
        ShowMessageText(text);
        return 0;
    }
    return 2;
}
