// How the programs judge a range of an image against a target object before writing it: option
// bytes and extra regions apart, flash and SRAM ranges accepted, anything else refused with the
// text the user is shown.
#pragma once

#include <cstdint>
#include <string>

#include "targets/qz32mcu.h"

enum class RangeVerdict : int32_t {
    Special = 0,  // option bytes or an extra region: written by the option pass
    Accepted = 1,
    Invalid = 2,      // "Invalid Address in 0x%08X, Please set the valid address!"
    BeyondSram = 3,   // "This file size is over the SRAM size!"
    BeyondFlash = 4,  // "This file size is over the Flash size!"
};

struct RangeCheck {
    RangeVerdict verdict = RangeVerdict::Accepted;
    std::string refusal;  // the refusal's text without a line end; empty when not refused
};

RangeCheck CheckRangeOn(QZ32MCU& target, uint32_t address, uint32_t size);
