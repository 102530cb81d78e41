/*
 * Gives a 32203 target its starting values: controller and watchdog addresses, bank 1 geometry, a
 * 62-byte option image and the main core's routine images. Later calls replace some of them, such
 * as the routine for the core in use.
 */
#include "targets/dual/series_32203.h"

#include "targets/routine_images.h"
#include "targets/series_facts.h"

QZ32MCU_32203::QZ32MCU_32203() {
    PageList.clear();
    FMCBase = BankControllerBase;
    ActiveFMCBase = BankControllerBase;
    WWDGTBase = ActiveWWDGTBase = 0x40002C00;
    FWDGTBase = ActiveFWDGTBase = 0x40003000;
    UIDAddress = 0x1FFF7A10;
    Bank1PageSize = 0x10000;
    Bank1Start = 0x08200000;
    SetOPTBytesImage(62, 0xFF);
    ProgramRoutine = FindRoutineImage(RoutineId::Program32203Bank0);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32203);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum32203);
    SetOneTPBuffer(48, 0);
    OneTPBase = 0x40022814;
    OptionRegBase = 0x40022800;
    ProgramUnitBits = 64;
    WPRegionCount = 64;
    WPPresent = 0;
    ExtraAddressWindow = 1;
    ExtraAddressStart = 0x08440000;
    SRAMBase = 0x24000000;
    SRAMBaseText.Format("0x%0X", SRAMBase);
    // Runs last, so whatever the series row sets replaces the values assigned above.
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_32203");
}
