// Stand-ins for the operations that reach the chip and are not built yet: one series slot. It
// returns failure (0); the code that builds it replaces this body in a file of its own and
// deletes it here.
#include "targets/qz32mcu.h"
#include "targets/series_32203.h"

// ---- Series slots that reach the chip ----
int32_t QZ32MCU_32203::RebuildLayout(int32_t, int32_t, int32_t) {
    return 0;
}
