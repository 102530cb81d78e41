/*
 * Asks the current target where an address range lies, turns the reply into a result code and
 * shows a message for refused ranges. LoadFirstFlashPart applies that check to choose which part
 * of a multi-part image fills the single buffer.
 */
#include "gui/image/address_check.h"

#include "gui/image/image_views.h"
#include "targets/target_globals.h"

namespace qz::gui {

int32_t CheckAddressRange(uint32_t address, uint32_t size) {
    QZ32MCU* target = CurrentTarget.get();
    if (target == nullptr)
        return kAddressAccepted;
    // Option bytes and extra regions are not flash or SRAM: the callers skip them.
    if (target->IsSpecialAddress(address) != 0)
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
            text.Format("Invalid Address in 0x%08X, Please set the valid address!",
                        static_cast<unsigned>(address));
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
    // Parts are tried in list order. One at a special address is passed over silently, while a
    // refused one shows its message before the next is tried.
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
