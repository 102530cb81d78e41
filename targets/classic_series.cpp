/*
 * Constructors that adapt the shared QZ32MCU behaviour to each series by setting fields:
 * addresses, bank and page layout, option and OTP sizes, and the routine images. The base
 * constructor runs first, so a field not set here keeps the value it got there.
 */
#include "targets/classic_series.h"

#include "targets/routine_images.h"

namespace {

constexpr uint32_t kUidAddressAlternative = 0x1FFFF7AC;
constexpr uint32_t kOtpBase = 0x1FFF7000;

// The 64-bit or 32-bit programming routine and the blank-check and checksum images of a class.
void UseRoutines(QZ32MCU& target, RoutineId program, int32_t unitBits, RoutineId blankCheck,
                 RoutineId checksum) {
    // ProgramRoutine and ProgramUnitBits belong together: the unit width has to match the image
    // chosen, so change them as a pair.
    target.ProgramRoutine = FindRoutineImage(program);
    target.ProgramUnitBits = unitBits;
    target.BlankCheckRoutine = FindRoutineImage(blankCheck);
    target.ChecksumRoutine = FindRoutineImage(checksum);
}

}  // namespace

QZ32MCU_3205::QZ32MCU_3205() {
    UIDAddress = kUidAddressAlternative;
}

QZ32MCU_3225::QZ32MCU_3225() {
    WPRegionCount = 16;
}

QZ32MCU_32201::QZ32MCU_32201() {
    // The second bank starts 256 KB above 0x08000000, fixed here, whereas the 3239 works its start
    // out from the flash size the chip reports.
    Bank1Start = 0x08040000;
    Bank1PageSize = 1024;
    SetOPTBytesImage(26, 0xFF);
    WPRegionCount = 40;
    UseRoutines(*this, RoutineId::Program32201, 64, RoutineId::BlankCheck32201, RoutineId::Checksum32201);
}

QZ32MCU_32301::QZ32MCU_32301() {
    OneTPBase = kOtpBase;
    OneTPSize = 512;
    UseRoutines(*this, RoutineId::Program32301, 32, RoutineId::BlankCheck32301, RoutineId::Checksum32301);
}

QZ32MCU_32303::QZ32MCU_32303() {
    UseRoutines(*this, RoutineId::Program32303, 64, RoutineId::BlankCheck32303, RoutineId::Checksum32303);
}

QZ32MCU_3231S::QZ32MCU_3231S() {
    UseRoutines(*this, RoutineId::Program3231S, 64, RoutineId::BlankCheck3231S, RoutineId::Checksum3231S);
}

QZ32MCU_3233::QZ32MCU_3233() {
    WPRegionSize = 8192;
}

QZ32MCU_3233S::QZ32MCU_3233S() {
    // The 3233 constructor has already run, so its 8192-byte write-protection regions stay in
    // force and only the routines change.
    UseRoutines(*this, RoutineId::Program3233S, 64, RoutineId::BlankCheck3233S, RoutineId::Checksum3233S);
}

QZ32MCU_3235::QZ32MCU_3235() {
    UIDAddress = kUidAddressAlternative;
    UseRoutines(*this, RoutineId::Program3235, 32, RoutineId::BlankCheck3235, RoutineId::Checksum3235);
}

QZ32MCU_3237::QZ32MCU_3237() {
    UIDAddress = kUidAddressAlternative;
    OneTPBase = kOtpBase;
    SetOneTPBuffer(1024, 0xFFFFFFFF);
    UseRoutines(*this, RoutineId::Program3237, 64, RoutineId::BlankCheck3237, RoutineId::Checksum3237);
}

QZ32MCU_3239::QZ32MCU_3239() {
    OneTPBase = kOtpBase;
    OneTPSize = 4096;
    // Bank1Start is left to ReadOPTBytes, which sets it to half the reported size: 512 KB gives
    // FlashBase + 0x40000. Bank selection by address depends on that call having come first.
    Bank1PageSize = 1024;
    // The image for a cleared swap bit until ReadOPTBytes chooses by the chip's setting.
    UseRoutines(*this, RoutineId::Program3239, 64, RoutineId::BlankCheck3239, RoutineId::Checksum3239);
}

QZ32MCU_3255::QZ32MCU_3255() {
    OneTPBase = kOtpBase;
    SetOneTPBuffer(512, 0xFFFFFFFF);
    SetOPTBytesImage(32, 0xFF);
    // Only the programming image is replaced; the blank-check and checksum routines stay as the
    // base constructor left them.
    ProgramRoutine = FindRoutineImage(RoutineId::Program3255);
    // 128 bits is 16 bytes, the same unit this series uses for its OTP writes.
    ProgramUnitBits = 128;
}
