/* Programs flash through the high-performance controller (series 3271) from data the host
 * streams into the ring in 64-bit units. The controller programs 32-byte flash words: the units
 * are gathered into them, padded with 0xFF before the start and after the end. A flash word of
 * all ones is not written (it would change nothing, and a flash word takes one programming).
 * The routine reloads the independent watchdog itself while it runs: the host does not. */
#include "hp_fmc.h"

#define FLASH_UNIT_BYTES 32u
#define RING_WAIT_STEP() (HP_WATCHDOG_KEY = HP_WATCHDOG_RELOAD)
#include "ring_program.h"

static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]) {
    uint32_t allOnes = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < FLASH_UNIT_WORDS; ++i) {
        allOnes &= words[i];
    }
    if (allOnes == 0xFFFFFFFFu) {
        return 1;
    }
    if (HP_CTL & HP_CTL_LK) {
        return 0;
    }
    HP_STAT = HP_STAT_FLAGS; /* a flag left from before must not decide this flash word */
    HP_CTL |= HP_CTL_PG;
    volatile uint32_t* target = (volatile uint32_t*)address;
    for (uint32_t i = 0; i < FLASH_UNIT_WORDS; ++i) {
        target[i] = words[i];
    }
    uint32_t status;
    while ((status = HP_STAT) & HP_STAT_BUSY) {
        HP_WATCHDOG_KEY = HP_WATCHDOG_RELOAD;
    }
    HP_STAT = status & HP_STAT_FLAGS;
    HP_CTL &= ~HP_CTL_PG;
    if (status & HP_STAT_ERRORS) {
        return 0;
    }
    for (uint32_t i = 0; i < FLASH_UNIT_WORDS; ++i) {
        if (target[i] != words[i]) {
            return 0;
        }
    }
    HP_WATCHDOG_KEY = HP_WATCHDOG_RELOAD;
    return 1;
}

void RoutineMain(void) {
    ProgramFromRing();
}
