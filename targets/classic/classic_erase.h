// Mass and range erase of the classic controller: the progress and watchdog handling shared by
// the series that differ only in which bank registers erase a page.
#pragma once

#include <cstdint>

#include "targets/qz32mcu.h"

// EraseBank0, and EraseBank1 after it when `bothBanks`; 1 when all erased.
int32_t EraseChipBanks(QZ32MCU& target, bool bothBanks);

enum class RangeEraseStart { Refused, Done, Go };
// The start of a range erase. A length with the sign bit set is a negative length of the caller;
// it, a range below the flash or one past 4 GB is Refused with nothing erased. Otherwise the
// progress starts; an empty range is Done at once, else the watchdogs are readied (Go).
RangeEraseStart BeginRangeErase(QZ32MCU& target, uint32_t address, uint32_t length);

// The end of a range erase: the page of the range's last byte, which the stepping from an
// unaligned start can miss, once more on its own (not when the walk is known to have erased it);
// 1 when it erased.
int32_t FinishRangeErase(QZ32MCU& target, uint64_t end, bool lastPageErased = false);
