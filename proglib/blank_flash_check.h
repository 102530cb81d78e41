// The check behind a mass erase's success: the main flash must read blank afterwards, since a
// controller can end an erase without an error flag and still leave a page programmed.
#pragma once

#include "targets/qz32mcu.h"

namespace zorlib {

// Runs the target's blank check over every run of adjacent pages of the page list that lies in
// [FlashBase, FlashEnd], then halts the core again. True when every byte reads 0xFF; true as well
// when the page list holds no such page (nothing known to check).
bool MainFlashReadsBlank(QZ32MCU& target);

}  // namespace zorlib
