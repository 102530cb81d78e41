// The address checks of the Target commands and the file opening, on the current target.
#pragma once

#include <cstdint>

#include "gui/image/image_model.h"

namespace qz::gui {

// Result codes of CheckAddressRange.
enum AddressCheck : int32_t {
    kAddressSpecial = 0,      // option bytes or an extra region
    kAddressAccepted = 1,     //
    kAddressInvalid = 2,      // box "Invalid Address in 0x%08X, Please set the valid address!"
    kAddressBeyondSram = 3,   // box "This file size is over the SRAM size!\r\n"
    kAddressBeyondFlash = 4,  // box "This file size is over the Flash size!\r\n"
};

// Classifies [address, address + size) on CurrentTarget; codes 2 to 4 show their box (through
// the target's failure-text channel). No current target: accepted.
int32_t CheckAddressRange(uint32_t address, uint32_t size);

// For a multi-part view: the first part CheckAddressRange accepts becomes the single buffer, and
// the entry point is taken from it. Anything else: nothing changes.
void LoadFirstFlashPart(ImageModel& view);
// The same on the active view (none: nothing).
void LoadFirstFlashPart();

}  // namespace qz::gui
