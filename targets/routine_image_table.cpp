// The routine images the target classes load, taken from the routines built for the target
// (routines/). Series whose routine is not built yet get an empty image, which the runner
// refuses with "Loading routine failed!".
#include "routines/routine_images.h"
#include "targets/routine_images.h"

namespace {

RoutineImage Wrap(qz::routines::RoutineImage image) {
    return RoutineImage{image.data, image.size};
}

}  // namespace

RoutineImage FindRoutineImage(RoutineId id) {
    switch (id) {
        // One image serves both second-generation series: the controller is the same.
        case RoutineId::Program32305:
        case RoutineId::Program32305L:
            return Wrap(qz::routines::SecondGenProgramRoutine());
        case RoutineId::BlankCheck32305:
        case RoutineId::BlankCheck32305L:
            return Wrap(qz::routines::SecondGenBlankCheckRoutine());
        case RoutineId::Checksum32305:
        case RoutineId::Checksum32305L:
            return Wrap(qz::routines::SecondGenChecksumRoutine());
        case RoutineId::Program3273:
            return Wrap(qz::routines::Program3273Routine());
        // The classic controller's series: the base images for their unit and bank-1 layout
        // (all built for Armv8-M Baseline, so their Cortex-M23 parts run them too).
        case RoutineId::BaseProgram:
        case RoutineId::Program3235:
        case RoutineId::Program32301:
            return Wrap(qz::routines::ClassicProgramRoutine(32));
        case RoutineId::Program3231S:
        case RoutineId::Program3233S:
        case RoutineId::Program3237:
        case RoutineId::Program32303:
            return Wrap(qz::routines::ClassicProgramRoutine(64));
        case RoutineId::Program3255:
            return Wrap(qz::routines::ClassicProgramRoutine(128));
        case RoutineId::Program32201:
            return Wrap(qz::routines::ClassicProgramRoutine(64, qz::routines::Bank1Layout::At256K));
        case RoutineId::Program3239Swapped:  // swap bit set: each bank's registers serve its addresses
            return Wrap(qz::routines::ClassicProgramRoutine(64, qz::routines::Bank1Layout::HalfFlash));
        case RoutineId::Program3239:
            return Wrap(qz::routines::ClassicProgramRoutine(64, qz::routines::Bank1Layout::HalfFlashCrossed));
        case RoutineId::BaseBlankCheck:
        case RoutineId::BlankCheck3231S:
        case RoutineId::BlankCheck3233S:
        case RoutineId::BlankCheck3235:
        case RoutineId::BlankCheck3237:
        case RoutineId::BlankCheck3239:
        case RoutineId::BlankCheck32201:
        case RoutineId::BlankCheck32301:
        case RoutineId::BlankCheck32303:
            return Wrap(qz::routines::BlankCheckRoutine());
        case RoutineId::BaseChecksum:
        case RoutineId::Checksum3231S:
        case RoutineId::Checksum3233S:
        case RoutineId::Checksum3235:
        case RoutineId::Checksum3237:
        case RoutineId::Checksum3239:
        case RoutineId::Checksum32201:
        case RoutineId::Checksum32301:
        case RoutineId::Checksum32303:
            return Wrap(qz::routines::ChecksumRoutine());
        case RoutineId::Program3215:
            return Wrap(qz::routines::SectorProgramRoutine(32));
        case RoutineId::Program3219:
            return Wrap(qz::routines::SectorProgramRoutine(64));
        // Series 32101: both programming images run from the secure SRAM alias.
        case RoutineId::Program32101:
        case RoutineId::Program32101NonSecure:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::ProgramNonSecure));
        case RoutineId::Program32101Secure:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::ProgramSecure));
        case RoutineId::BlankCheck32101:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::BlankCheck));
        case RoutineId::BlankCheck32101Secure:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::BlankCheckSecure));
        case RoutineId::Checksum32101NonSecure:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::Checksum));
        case RoutineId::Checksum32101Secure:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::ChecksumSecure));
        // The flashless 32101: QSPI programming for each alias; its blank check is the series'.
        case RoutineId::ProgramQspi32101:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::QspiProgram));
        case RoutineId::ProgramQspi32101Secure:
            return Wrap(
                qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::QspiProgramSecure));
        case RoutineId::BlankCheckQspi32101:
            return Wrap(qz::routines::SecureSeriesRoutine(qz::routines::SecureSeriesImage::BlankCheck));
        // Both RISC-V series program bank 0 of the classic controller at the same base.
        case RoutineId::Program32501:
        case RoutineId::Program32103:
            return Wrap(qz::routines::Rv32ProgramRoutine());
        case RoutineId::BlankCheck32501:
            return Wrap(qz::routines::Rv32BlankCheckRoutine());
        case RoutineId::Checksum32501:
            return Wrap(qz::routines::Rv32ChecksumRoutine());
        case RoutineId::Program3271:
            return Wrap(qz::routines::HpProgramRoutine());
        case RoutineId::BlankCheck3271:
            return Wrap(qz::routines::HpBlankCheckRoutine());
        case RoutineId::Checksum3271:
            return Wrap(qz::routines::HpChecksumRoutine());
        case RoutineId::Program32203Bank0:
            return Wrap(qz::routines::DualProgramBank0Routine());
        default:
            return RoutineImage{};
    }
}
