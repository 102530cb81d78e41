// Writing OneTPBuffer into a chip's OTP block unit by unit, touching only what changes: each unit
// can be programmed once and its programmed bits never return to 1.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "targets/qz32mcu.h"

namespace qz::targets {

// Programs the units (offsets from OneTPBase) it is given; false when the controller failed.
using OtpUnitProgrammer = std::function<bool(std::span<const uint32_t> offsets)>;

// Writes the whole `unitBytes` units of the first OneTPSize bytes of OneTPBuffer (at most what
// it holds): reads the block first (a failed read writes nothing), refuses before writing
// anything a unit that would need a programmed bit back at 1, hands `program` only the units
// that differ (none: nothing is written) and reads the block back. 1 when it then holds the
// buffer's units.
int32_t WriteOtpChanges(QZ32MCU& target, uint32_t unitBytes, const OtpUnitProgrammer& program);

}  // namespace qz::targets
