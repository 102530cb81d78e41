/*
 * Fills in the addresses, buffers and target routines for two related chips and maps flash
 * addresses to page numbers.
 */
#include "targets/secure_series.h"

#include "targets/routine_images.h"

namespace {
constexpr uint32_t kSecureAliasBit = 0x04000000;  // bit 26: 0x0Cxxxxxx is the secure twin of 0x08xxxxxx
}

QZ32MCU_32101::QZ32MCU_32101() {
    ProgramRoutine = FindRoutineImage(RoutineId::Program32101);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32101);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum32101NonSecure);
    SetOPTBytesImage(40, 0xFF);
    FMCBase = 0x40022000;
    ActiveFMCBase = FMCBase;
    FlashBase = 0x08000000;
    Bank1Start = 0x08040000;
    FlashEnd = 0x08080000;
    OPTBytesBase = 0x40022040;
    SetOneTPBuffer(260, 0xFFFFFFFF);
    OneTPBase = 0x40022808;
    OptionRegBase = 0x40022800;
}

int32_t QZ32MCU_32101::PageIndexOf(uint32_t address) {
    if (PageSize == 0) {
        return 0;  // not recognised yet
    }
    // Clearing bit 26 folds the secure alias onto the non-secure one: with 2048-byte pages,
    // 0x0C040000 becomes 0x08040000 and gives page 128.
    return int32_t(((address & ~kSecureAliasBit) - 0x08000000) / PageSize);
}

// Runs after the base constructor, so these values replace its own, while ChecksumRoutine and the
// flash bounds stay as set there.
QZ32MCU_32101_0Flash::QZ32MCU_32101_0Flash() {
    ProgramRoutine = FindRoutineImage(RoutineId::ProgramQspi32101);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheckQspi32101);
    SetOneTPBuffer(260, 0xFFFFFFFF);
    OneTPBase = 0x40022800;
    RCUBase = 0x40023800;
    UniformPages = 1;
}
