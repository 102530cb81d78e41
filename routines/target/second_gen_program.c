/* Programs flash through the second-generation controller from data the host streams into the
 * ring. Mailbox: count = 8-byte programming units, start = first flash address; the host moves
 * the write pointer, this routine the read pointer. The controller programs double words,
 * written as two words with the first at an 8-byte boundary. A start that is not on one is
 * honoured: the bytes before it in the first double word are written as 0xFF (which leaves
 * erased bytes as they are), and so are the bytes after the last unit up to the next boundary;
 * such a partial double word needs its other bytes erased. */
#include "second_gen_fmc.h"

#define PROGRAM_UNIT_BYTES 8u
#define FLASH_UNIT_BYTES 8u
#include "ring_program.h"

/* Programs one double word; 0 on a controller error or a value that does not read back. A double
 * word of all ones is not written: programming can only clear bits. */
static int ProgramDoubleWord(uint32_t address, uint32_t low, uint32_t high) {
    if (low == 0xFFFFFFFFu && high == 0xFFFFFFFFu) {
        return 1;
    }
    volatile uint32_t* const ctl = &FMC_REG(FMC_CTL_OFFSET);
    volatile uint32_t* const stat = &FMC_REG(FMC_STAT_OFFSET);
    if (*ctl & FMC_CTL_LK) {
        return 0;
    }
    while (*stat & FMC_STAT_BUSY) {
    }
    *stat = FMC_STAT_CLEAR_ALL;
    *ctl |= FMC_CTL_PG;
    ((volatile uint32_t*)address)[0] = low;
    ((volatile uint32_t*)address)[1] = high;
    uint32_t status;
    while ((status = *stat) & FMC_STAT_BUSY) {
    }
    *ctl &= ~FMC_CTL_PG;
    if (status & FMC_STAT_ERRORS) {
        return 0;
    }
    return ((volatile uint32_t*)address)[0] == low && ((volatile uint32_t*)address)[1] == high;
}

static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]) {
    return ProgramDoubleWord(address, words[0], words[1]);
}

void RoutineMain(void) {
    ProgramFromRing();
}
