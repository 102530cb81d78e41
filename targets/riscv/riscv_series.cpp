/*
 * Fills in the two RISC-V target objects: each constructor sets the addresses, buffers and routine
 * images its series needs, and the factory picks a class by core kind.
 */
#include "targets/riscv/riscv_series.h"

#include "targets/routine_images.h"
#include "targets/target_globals.h"

QZ32MCU_32501::QZ32MCU_32501() {
    // This series starts from an unconnected state whatever the object it replaces had reached.
    TargetConnectState = 0;
    ProgramRoutine = FindRoutineImage(RoutineId::Program32501);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32501);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum32501);
    CoreKind = 1;
}

// The base constructor has already run, so the blank check and checksum routines of 32501 stay in
// place and only the program routine is looked up again.
QZ32MCU_32103::QZ32MCU_32103() {
    SeriesFMCBase = FMCBase;
    Bank1Start = 0x08400000;
    SetOPTBytesImage(16, 0xFF);
    OPTBytesBase = 0x40022040;
    SetOneTPBuffer(140, 0);
    OneTPBase = 0x40022808;
    OptionRegBase = 0x40022800;
    ProgramRoutine = FindRoutineImage(RoutineId::Program32103);
    ErasePollLimit = 10000;
}

std::unique_ptr<QZ32MCU> MakeRiscvTargetForCoreKind(int32_t coreKind) {
    switch (coreKind) {
        case 1:
            return std::make_unique<QZ32MCU_32501>();
        case 2:
            return std::make_unique<QZ32MCU_32103>();
        default:
            return nullptr;
    }
}
