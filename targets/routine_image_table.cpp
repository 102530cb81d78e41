// The routine images the target classes load, taken from the routines built for the target
// (routines/). Series whose controller has no routine of its own yet get an empty image, which
// the runner refuses with "Loading routine failed!".
#include "routines/routine_images.h"
#include "targets/routine_images.h"

namespace {

RoutineImage Wrap(qz::routines::RoutineImage image) {
    return RoutineImage{image.data, image.size};
}

}  // namespace

RoutineImage FindRoutineImage(RoutineId id) {
    switch (id) {
        case RoutineId::BaseProgram:
            return Wrap(qz::routines::ClassicProgramRoutine(32));
        case RoutineId::BaseBlankCheck:
            return Wrap(qz::routines::BlankCheckRoutine());
        case RoutineId::BaseChecksum:
            return Wrap(qz::routines::ChecksumRoutine());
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
        case RoutineId::Program3215:
            return Wrap(qz::routines::SectorProgramRoutine(32));
        case RoutineId::Program3219:
            return Wrap(qz::routines::SectorProgramRoutine(64));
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
