// Mass erase of the classic controller with its progress and watchdog handling, shared by the
// series that differ only in when the second bank is erased too.
#pragma once

#include <cstdint>

#include "targets/qz32mcu.h"

// EraseBank0, and EraseBank1 after it when `bothBanks`; 1 when all erased.
int32_t EraseChipBanks(QZ32MCU& target, bool bothBanks);
