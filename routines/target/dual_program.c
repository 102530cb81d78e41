/* Programs flash through bank 0 of the dual-core series' controller (series 32203, main core)
 * from data the host streams into the ring in 64-bit units: one double word at a time through the
 * data registers. A double word of all ones is not written. */
#include "dual_fmc.h"

#define FLASH_UNIT_BYTES 8u
#include "ring_program.h"

static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]) {
    if (words[0] == 0xFFFFFFFFu && words[1] == 0xFFFFFFFFu) {
        return 1;
    }
    if (DUAL_CTL0 & DUAL_CTL_LK) {
        return 0;
    }
    DUAL_STAT0 = DUAL_STAT_FLAGS;
    DUAL_CTL0 |= DUAL_CTL_PG;
    DUAL_DATA0_LOW = words[0];
    DUAL_DATA0_HIGH = words[1];
    DUAL_ADDR0 = address;
    DUAL_CTL0 |= DUAL_CTL_START;
    uint32_t status;
    while ((status = DUAL_STAT0) & DUAL_STAT_BUSY) {
    }
    DUAL_STAT0 = status & DUAL_STAT_FLAGS;
    DUAL_CTL0 &= ~DUAL_CTL_PG;
    if (status & DUAL_STAT_FLAGS) {
        return 0;
    }
    return *(volatile const uint32_t*)address == words[0] &&
           *(volatile const uint32_t*)(address + 4u) == words[1];
}

void RoutineMain(void) {
    ProgramFromRing();
}
