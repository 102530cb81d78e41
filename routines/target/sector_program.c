/* Programs flash through the sector controller (series 3215 and 3219) from data the host
 * streams into the ring. Mailbox: count = programming units, start = first flash address; the
 * host moves the write pointer, this routine the read pointer. A unit is PROGRAM_UNIT_BYTES;
 * flash is written in words with the 32-bit program size. A start that is not word-aligned is
 * honoured: the bytes around the data in its first and last words are written as 0xFF, which
 * leaves them as they are. */
#include "sector_fmc.h"

#define FLASH_UNIT_BYTES 4u
#include "ring_program.h"

/* Programs one word; 0 on a controller error or a word that does not read back. A word of all
 * ones is not written: it would change nothing. */
static int ProgramWord(uint32_t address, uint32_t value) {
    if (value == 0xFFFFFFFFu) {
        return 1;
    }
    if (SECTOR_CTL & SECTOR_CTL_LK) {
        return 0;
    }
    SECTOR_STAT = SECTOR_STAT_FLAGS; /* a flag left from before must not decide this word */
    SECTOR_CTL = (SECTOR_CTL & ~SECTOR_CTL_SIZE_MASK) | SECTOR_CTL_SIZE32 | SECTOR_CTL_PG;
    *(volatile uint32_t*)address = value;
    uint32_t status;
    while ((status = SECTOR_STAT) & SECTOR_STAT_BUSY) {
    }
    SECTOR_STAT = status & SECTOR_STAT_FLAGS; /* write 1 to clear */
    SECTOR_CTL &= ~SECTOR_CTL_PG;
    if (status & SECTOR_STAT_ERRORS) {
        return 0;
    }
    return *(volatile uint32_t*)address == value;
}

static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]) {
    return ProgramWord(address, words[0]);
}

void RoutineMain(void) {
    ProgramFromRing();
}
