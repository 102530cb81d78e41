// The part numbers a chip is treated as when neither its identification words nor the selected
// part number identify it: one per CPU kind. They are settings; each must name a part that the
// chip-parameter library knows.
#pragma once

#include "targets/simple_str.h"

struct DefaultPartNumbers {
    SimpleStr ArmV8M = "QZ3235C064";    // Cortex-M23 / M33 (CPUID part 0xD20 or 0xD21)
    SimpleStr CortexM3 = "QZ3201C064";  // CPUID part 0xC23
    SimpleStr CortexM4 = "QZ3205C032";  // CPUID part 0xC24
};

extern DefaultPartNumbers DefaultPartNoTable;
