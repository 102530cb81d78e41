/* Programs flash through one bank of the dual-core series' controller (series 32203; bank 0
 * unless DUAL_BANK is 1; for either core, by the SRAM base it is built for) from data the host
 * streams into the ring in 64-bit units: one double word at a time through the data registers.
 * A double word of all ones is not written. */
#include "dual_fmc.h"

#define FLASH_UNIT_BYTES 8u
#include "ring_program.h"

static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]) {
    if (words[0] == 0xFFFFFFFFu && words[1] == 0xFFFFFFFFu) {
        return 1;
    }
    if (DUAL_CTL & DUAL_CTL_LK) {
        return 0;
    }
    DUAL_STAT = DUAL_STAT_FLAGS;
    DUAL_CTL |= DUAL_CTL_PG;
    DUAL_DATA_LOW = words[0];
    DUAL_DATA_HIGH = words[1];
    DUAL_ADDR = address;
    DUAL_CTL |= DUAL_CTL_START;
    uint32_t status;
    while ((status = DUAL_STAT) & DUAL_STAT_BUSY) {
    }
    DUAL_STAT = status & DUAL_STAT_FLAGS;
    DUAL_CTL &= ~DUAL_CTL_PG;
    if (status & DUAL_STAT_FLAGS) {
        return 0;
    }
    return *(volatile const uint32_t*)address == words[0] &&
           *(volatile const uint32_t*)(address + 4u) == words[1];
}

void RoutineMain(void) {
    ProgramFromRing();
}
