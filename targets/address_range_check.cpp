/*
 * Turns the target's own judgement of an address range into a verdict, with the text to show when
 * the range is refused.
 */
#include "targets/address_range_check.h"

#include <cstdio>

RangeCheck CheckRangeOn(QZ32MCU& target, uint32_t address, uint32_t size) {
    // Tested before the range kind, so a special address is answered without its size being looked
    // at.
    if (target.IsSpecialAddress(address) != 0)
        return {RangeVerdict::Special, {}};
    switch (target.GetRangeKind(address, size)) {
        case 3:
            return {RangeVerdict::BeyondFlash, "This file size is over the Flash size!"};
        case 4:
            return {RangeVerdict::BeyondSram, "This file size is over the SRAM size!"};
        case -1: {
            char text[80];
            std::snprintf(text, sizeof(text), "Invalid Address in 0x%08X, Please set the valid address!",
                          static_cast<unsigned>(address));
            return {RangeVerdict::Invalid, text};
        }
        default:
            return {RangeVerdict::Accepted, {}};
    }
}
