/* Programs flash through one side of the series-32101 controller (secure_fmc.h) from data the
 * host streams into the ring, in words. The routine opens its side of the controller itself; a
 * start in the other flash alias is taken as the same flash. */
#include "secure_fmc.h"

#define PROGRAM_UNIT_BYTES 4u
#define FLASH_UNIT_BYTES 4u
#include "ring_program.h"

/* Programs one word; 0 on a controller error (a page of the other security among them) or a word
 * that does not read back. A word of all ones is not written: it would change nothing. */
static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]) {
    const uint32_t value = words[0];
    if (value == 0xFFFFFFFFu) {
        return 1;
    }
    volatile uint32_t* const target = (volatile uint32_t*)FLASH_ALIAS(address);
    FMC_REG(FMC_CTL_OFFSET) |= FMC_CTL_PG;
    *target = value;
    uint32_t status;
    while ((status = FMC_REG(FMC_STAT_OFFSET)) & FMC_STAT_BUSY) {
    }
    FMC_REG(FMC_CTL_OFFSET) &= ~FMC_CTL_PG;
    if (status & FMC_STAT_FLAGS) {
        FMC_REG(FMC_STAT_OFFSET) = status & FMC_STAT_FLAGS; /* write 1 to clear */
        return 0;
    }
    return *target == value;
}

void RoutineMain(void) {
    if (FMC_REG(FMC_CTL_OFFSET) & FMC_CTL_LK) {
        FMC_REG(FMC_KEY_OFFSET) = FMC_KEY1;
        FMC_REG(FMC_KEY_OFFSET) = FMC_KEY2;
    }
    if (FMC_REG(FMC_CTL_OFFSET) & FMC_CTL_LK) {
        Finish(STATUS_ERROR);
    }
    ProgramFromRing();
}
