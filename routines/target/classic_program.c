/* Programs flash through the classic controller from data the host streams into the ring.
 * Mailbox: count = programming units, start = first flash address; the host moves the write
 * pointer, this routine the read pointer. A unit is PROGRAM_UNIT_BYTES; flash is written in
 * words. A start that is not word-aligned is honoured: the bytes before it in the first word
 * are written as 0xFF (which leaves erased bytes as they are), and so are the bytes after the
 * last unit up to the next word boundary; such a partial word needs its other bytes erased.
 * With CROSSED_BANK_REGISTERS (a bank-swap setting) the bank-1 registers serve the addresses
 * below bank 1 and the bank-0 registers those from it. */
#include "classic_fmc.h"

#define FLASH_UNIT_BYTES 4u
#include "ring_program.h"

/* Programs one word; 0 on a controller error or a word that does not read back. A word of all
 * ones is not written: programming can only clear bits, so it would change nothing (and it is
 * what the padding around the data consists of). */
static int ProgramWord(uint32_t address, uint32_t value) {
    if (value == 0xFFFFFFFFu) {
        return 1;
    }
#ifdef CROSSED_BANK_REGISTERS
    const uint32_t bankDelta = address < BANK1_START ? FMC_BANK1_DELTA : 0u;
#else
    const uint32_t bankDelta = address >= BANK1_START ? FMC_BANK1_DELTA : 0u;
#endif
    volatile uint32_t* const ctl = &FMC_REG(FMC_CTL0_OFFSET + bankDelta);
    volatile uint32_t* const stat = &FMC_REG(FMC_STAT0_OFFSET + bankDelta);
    if (*ctl & FMC_CTL_LK) {
        return 0;
    }
    *ctl |= FMC_CTL_PG;
    *(volatile uint32_t*)address = value;
    uint32_t status;
    while ((status = *stat) & FMC_STAT_BUSY) {
    }
    *stat = status & (FMC_STAT_PGERR | FMC_STAT_WPERR | FMC_STAT_ENDF); /* write 1 to clear */
    *ctl &= ~FMC_CTL_PG;
    if (status & (FMC_STAT_PGERR | FMC_STAT_WPERR)) {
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
