/* Programs flash through the classic controller from data the host streams into the ring.
 * Mailbox: count = programming units, start = first flash address; the host moves the write
 * pointer, this routine the read pointer. A unit is PROGRAM_UNIT_BYTES, written as words. */
#include "classic_fmc.h"
#include "mailbox.h"

#ifndef PROGRAM_UNIT_BYTES
#error "PROGRAM_UNIT_BYTES must be set"
#endif

/* Programs one word; 0 on a controller error or a word that does not read back. */
static int ProgramWord(uint32_t address, uint32_t value) {
    const uint32_t bankDelta = address >= BANK1_START ? FMC_BANK1_DELTA : 0u;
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

void RoutineMain(void) {
    if (WaitForCommand() != COMMAND_PROGRAM_OR_CHECKSUM) {
        Finish(STATUS_ERROR);
    }
    uint32_t units = MAILBOX[MB_COUNT];
    uint32_t address = MAILBOX[MB_START];
    uint32_t readPointer = MAILBOX[MB_READ_POINTER];
    if ((address & 3u) != 0u || readPointer < RING_START || readPointer >= RING_END ||
        (readPointer - RING_START) % PROGRAM_UNIT_BYTES != 0u) {
        Finish(STATUS_ERROR);
    }
    for (; units != 0u; --units) {
        /* Equal pointers mean empty; the host keeps one unit free, so a whole unit is there. */
        while (MAILBOX[MB_RESULT] == readPointer) {
        }
        for (uint32_t i = 0; i < PROGRAM_UNIT_BYTES; i += 4u) {
            if (!ProgramWord(address, *(volatile const uint32_t*)(readPointer + i))) {
                Finish(STATUS_ERROR);
            }
            address += 4u;
        }
        readPointer += PROGRAM_UNIT_BYTES;
        if (readPointer >= RING_END) {
            readPointer = RING_START;
        }
        MAILBOX[MB_READ_POINTER] = readPointer;
    }
    Finish(STATUS_DONE);
}
