// Stand-ins for the operations that reach the chip and are not built yet: a series slot. Each
// returns failure (0); the code that builds them replaces these bodies in files of its own and
// deletes them here.
#include "targets/qz32mcu.h"
#include "targets/riscv_series.h"

// ---- Series slots that reach the chip ----
int32_t QZ32MCU_32501::WriteTargetMemory(const uint8_t*, uint32_t, uint32_t*) {
    return 0;
}
