/*
 * Creates the second-generation flash controller for the two 32305 class names, with memory sizes
 * taken from the chip model, and finds it again on an assembled chip.
 */
#include "sim/chip/second_gen_chip.h"

namespace qz::sim {

std::shared_ptr<SecondGenFmc> SecondGenControllerForClass(const std::string& className,
                                                          const chipdb::ChipModel& model) {
    const bool low = className == "QZ32MCU_32305L";
    // A null result tells the caller that the class does not use this controller.
    if (className != "QZ32MCU_32305" && !low) {
        return nullptr;
    }
    SecondGenLayout layout;
    layout.flashBase = model.flashBase;
    layout.flashSize = model.flashBytes;
    layout.pageSize = chipdb::ChipOf(model).pageSize;
    layout.dataFlashBase = model.dataFlashBase;
    layout.dataFlashSize = model.dataFlashBytes;
    // The L class has half the OTP and half the area unit, and its area mask is one bit narrower.
    layout.otpSize = low ? 512 : 1024;
    layout.areaUnitBCE = low ? 512 : 1024;
    layout.areaMaskAD = low ? 0x3F : 0x7F;
    return std::make_shared<SecondGenFmc>(layout);
}

SecondGenFmc* SecondGenFmcOf(ClassicChip& chip) {
    return dynamic_cast<SecondGenFmc*>(chip.Config().seriesController.get());
}

}  // namespace qz::sim
