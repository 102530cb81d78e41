/*
 * Sets the addresses, routines and limits of one chip series on top of what the base constructor
 * leaves.
 */
#include "targets/series_3271.h"

#include "targets/routine_images.h"

QZ32MCU_3271::QZ32MCU_3271() {
    // ControllerBase already holds its in-class value here, so both bases become 0x52002004.
    FMCBase = ControllerBase;
    ActiveFMCBase = ControllerBase;
    WWDGTBase = ActiveWWDGTBase = 0x50003000;
    FWDGTBase = ActiveFWDGTBase = 0x58004800;
    UIDAddress = 0x1FF0F7E8;
    Bank1PageSize = 0;
    Bank1Start = 0x083C0000;
    SRAMBase = 0x24000000;
    // Made from SRAMBase, so it must follow that assignment.
    SRAMBaseText.Format("0x%0X", SRAMBase);
    SetOPTBytesImage(60, 0xFF);
    ProgramRoutine = FindRoutineImage(RoutineId::Program3271);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck3271);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum3271);
    ProgramUnitBits = 64;
    SetOneTPBuffer(48, 0);
    OPTBytesBase = 0x5200201C;
    OneTPBase = 0x40022814;
    OptionRegBase = 0x40022800;
    WPRegionCount = 22;
    WPPresent = 0;
    ErasePollLimit = 3000;
}
