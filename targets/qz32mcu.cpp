// Construction, chip parameters and the slots whose base contract needs no probe access.
#include "targets/qz32mcu.h"

#include <algorithm>
#include <cstring>

#include "chipdb/qz_mcu_dll.h"
#include "targets/routine_images.h"

QZ32MCU::QZ32MCU() {
    // The member initialisers have already run, so both texts show the default bases. Code that
    // changes FlashBase or SRAMBase later has to format its text again.
    FlashBaseText.Format("0x%0X", FlashBase);
    SRAMBaseText.Format("0x%0X", SRAMBase);
    ClearChipParameters();
    ProgramRoutine = FindRoutineImage(RoutineId::BaseProgram);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BaseBlankCheck);
    ChecksumRoutine = FindRoutineImage(RoutineId::BaseChecksum);
    // The zero bytes are only a placeholder of the default size: OPTBytesImageValid stays false,
    // so they do not count as an image that may be written to the chip.
    OPTBytesImage.assign(size_t(OPTBytesSize), 0);
}

QZ32MCU::~QZ32MCU() = default;

int32_t QZ32MCU::LoadChipParameters() {
    SeriesCode = QZ32MCU_GetMCUSeries();
    CoreCode = QZ32MCU_GetMCUCore();
    const char* id = QZ32MCU_GetMCUID();
    const int32_t idSize = QZ32MCU_GetMCUIDSize();
    if (id != nullptr && idSize > 0) {
        // The copy is capped at the 8 bytes of MCUIdWords. A shorter id leaves the rest as it was:
        // after ClearChipParameters, a 4-byte id keeps 0xFFFFFFFF in the second word.
        std::memcpy(MCUIdWords, id, size_t(std::min(idSize, int32_t(sizeof(MCUIdWords)))));
    }
    PartNumber = SimpleStr(QZ32MCU_GetMCUPartNo());
    FlashKB = QZ32MCU_GetFlashSize();
    PagesPerSector = QZ32MCU_GetPagePerSector();
    PageSize = QZ32MCU_GetPageSize();
    PageCount = QZ32MCU_GetPageNumber();
    SRAMKB = QZ32MCU_GetSRAMSize();
    Bank1PageCount = QZ32MCU_GetBank1PageNumber();
    Bank2PageCount = QZ32MCU_GetBank2PageNumber();
    return 1;
}

void QZ32MCU::ClearChipParameters() {
    SeriesCode = 0;
    CoreCode = 0;
    MCUIdWords[0] = 0;
    MCUIdWords[1] = 0xFFFFFFFF;
    PartNumber = SimpleStr();
    FlashKB = 0;
    PagesPerSector = 0;
    PageSize = 0;
    PageCount = 0;
    SRAMKB = 0;
    Bank1PageCount = 0;
    Bank2PageCount = 0;
}

void QZ32MCU::SetOPTBytesImage(int32_t size, uint8_t fill) {
    OPTBytesImage.assign(size_t(std::max(size, 0)), fill);
    OPTBytesSize = size;
}

void QZ32MCU::SetOneTPBuffer(int32_t size, uint32_t firstWord) {
    OneTPBuffer.assign(size_t(std::max(size, 0)), 0);
    // The word goes in with the host's byte order, and a buffer shorter than 4 bytes takes only as
    // many of its bytes as fit.
    std::memcpy(OneTPBuffer.data(), &firstWord, std::min(OneTPBuffer.size(), sizeof(firstWord)));
    OneTPSize = size;
}

// Base contracts that need no probe access.
int32_t QZ32MCU::ReadOneTPPieces() {
    return 0;
}
int32_t QZ32MCU::WriteOneTPBytes() {
    return 0;
}
void QZ32MCU::RaiseTargetClock() {}
int32_t QZ32MCU::CheckReadProtectWork() {
    // Compares the two stored levels without asking the chip, so ReadProtectActual must be
    // refreshed first for the answer to reflect the chip's present state.
    return ReadProtectRequested == ReadProtectActual ? 1 : 0;
}
int32_t QZ32MCU::OPTByteOffset(uint32_t address) {
    // The unsigned difference is read as signed: with the default base 0x1FFFF800, 0x1FFFF808
    // gives 8 and 0x1FFFF7FC gives -4. No upper limit is checked here.
    return int32_t(address - OPTBytesBase);
}
void QZ32MCU::PutOPTBytes(const uint8_t*, uint32_t, uint32_t) {}
