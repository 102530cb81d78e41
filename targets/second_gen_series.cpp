/*
 * Configures the 32305 and 32305L targets with their memory layout and the routine images that the
 * runner later loads into SRAM.
 */
#include "targets/second_gen_series.h"

#include "targets/routine_images.h"

namespace {

void UseOptionAndOtpLayout(QZ32MCU& target, int32_t otpBytes) {
    target.OneTPBase = 0x1FFF7000;
    target.SetOneTPBuffer(otpBytes, 0);
    target.OPTBytesBase = 0x1FFF7800;
    // Contents are valid after ReadOPTBytes.
    target.SetOPTBytesImage(120, 0);
    target.OPTBytesImage[0] = target.OPTBytesImage[1] = target.OPTBytesImage[2] = target.OPTBytesImage[3] =
        0xFF;
}

}  // namespace

QZ32MCU_32305::QZ32MCU_32305() {
    UseOptionAndOtpLayout(*this, 1024);
    FMCBase = 0x40022000;
    ActiveFMCBase = FMCBase;
    ProgramRoutine = FindRoutineImage(RoutineId::Program32305);
    // The runner divides this into 8-byte ring units, so 20 bytes of data count as 3 units.
    ProgramUnitBits = 64;
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32305);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum32305);
}

int32_t QZ32MCU_32305::ReadOneTPBytes2(uint8_t* buffer) {
    return QZ32MCU::ReadOneTPBytes(buffer);
}

int32_t QZ32MCU_32305::PageIndexOf(uint32_t address) {
    // One index per 1 KB: 0x08000C00 gives 3, and an address below 0x08000000 wraps to a large
    // index.
    return int32_t((address - 0x08000000) >> 10);
}

// The 32305 constructor runs first, so its controller base and 64-bit program unit stay in force;
// only the OTP size and images are replaced.
QZ32MCU_32305L::QZ32MCU_32305L() {
    UseOptionAndOtpLayout(*this, 512);
    WPAreaUnit2 = 512;
    ProgramRoutine = FindRoutineImage(RoutineId::Program32305L);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32305L);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum32305L);
}
