#include "gui/image/address_check.h"

#include <algorithm>

#include "gui/image/image_views.h"
#include "targets/target_globals.h"

namespace qz::gui {

int32_t CheckAddressRange(uint32_t address, uint32_t size) {
    QZ32MCU* target = CurrentTarget.get();
    if (target == nullptr)
        return kAddressAccepted;
    const uint64_t optEnd = static_cast<uint64_t>(target->OPTBytesBase) +
                            static_cast<uint32_t>(std::max<int32_t>(target->OPTBytesSize, 0));
    if (address >= target->OPTBytesBase && address < optEnd)
        return kAddressSpecial;
    for (const ExtraRegion& region : target->ExtraRegions)
        if (address >= region.Start && address < region.End)
            return kAddressSpecial;
    switch (target->GetRangeKind(address, size)) {
        case 3:
            ShowMessageText("This file size is over the Flash size!\r\n");
            return kAddressBeyondFlash;
        case 4:
            ShowMessageText("This file size is over the SRAM size!\r\n");
            return kAddressBeyondSram;
        case -1: {
            SimpleStr text;
            text.Format("Invalid Address in 0x%08X, Please set the valid address!", static_cast<unsigned>(address));
            ShowMessageText(text);
            return kAddressInvalid;
        }
        default:
            return kAddressAccepted;
    }
}

void LoadFirstFlashPart(ImageModel& view) {
    if (!view.MultiPart)
        return;
    for (const ImagePart& part : view.ImageParts) {
        if (CheckAddressRange(part.start, part.size) == kAddressAccepted) {
            view.UseAsBuffer(part);
            return;
        }
    }
}

void LoadFirstFlashPart() {
    if (ImageModel* view = ActiveImageView())
        LoadFirstFlashPart(*view);
}

}  // namespace qz::gui
