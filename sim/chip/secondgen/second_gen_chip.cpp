/*
 * Builds the second-generation controller from a chip model and installs it in the chip's
 * configuration, where the lookup finds it again by its dynamic type.
 */
#include "sim/chip/secondgen/second_gen_chip.h"

namespace qz::sim {

void FitSecondGenController(ClassicChipConfig& chip, const chipdb::ChipModel& model) {
    const bool low = model.Has(chipdb::variation::kSmallAreas);
    SecondGenLayout layout;
    layout.controllerBase = chip.fmcBase;
    layout.flashBase = model.flashBase;
    layout.flashSize = model.flashBytes;
    layout.pageSize = chipdb::ChipOf(model).pageSize;
    layout.dataFlashBase = model.dataFlashBase;
    layout.dataFlashSize = model.dataFlashBytes;
    layout.otpSize = model.otpBytes;
    layout.areaUnitBCE = low ? 512 : 1024;
    // areaUnitAD keeps its 512 bytes, so 0x3F lets areas A and D reach 64 * 512 = 32 KiB, against
    // 64 KiB with 0x7F.
    layout.areaMaskAD = low ? 0x3F : 0x7F;
    // Shared ownership is required, as MapOn calls shared_from_this.
    auto controller = std::make_shared<SecondGenFmc>(layout);
    for (const auto& [offset, value] : chip.fmcIdWords) {
        controller->SetReadOnlyWord(offset, value);
    }
    chip.seriesFlash = controller;
}

SecondGenFmc* SecondGenFmcOf(ClassicChip& chip) {
    return dynamic_cast<SecondGenFmc*>(chip.Config().seriesFlash.get());
}

}  // namespace qz::sim
