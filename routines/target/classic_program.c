/* Programs flash through the classic controller from data the host streams into the ring.
 * Mailbox: count = programming units, start = first flash address; the host moves the write
 * pointer, this routine the read pointer. A unit is PROGRAM_UNIT_BYTES; flash is written in
 * words. A start that is not word-aligned is honoured: the bytes before it in the first word
 * are written as 0xFF (which leaves erased bytes as they are), and so are the bytes after the
 * last unit up to the next word boundary; such a partial word needs its other bytes erased. */
#include "classic_fmc.h"
#include "mailbox.h"

#ifndef PROGRAM_UNIT_BYTES
#error "PROGRAM_UNIT_BYTES must be set"
#endif

/* Programs one word; 0 on a controller error or a word that does not read back. A word of all
 * ones is not written: programming can only clear bits, so it would change nothing (and it is
 * what the padding around the data consists of). */
static int ProgramWord(uint32_t address, uint32_t value) {
    if (value == 0xFFFFFFFFu) {
        return 1;
    }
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

/* Collects bytes into little-endian words and programs each word once it is complete. */
typedef struct {
    uint32_t address; /* word being collected */
    uint32_t word;
    uint32_t filled; /* bytes in `word` */
} WordCollector;

static int PushByte(WordCollector* c, uint32_t byte) {
    c->word |= byte << (8u * c->filled);
    if (++c->filled < 4u) {
        return 1;
    }
    const int ok = ProgramWord(c->address, c->word);
    c->address += 4u;
    c->word = 0u;
    c->filled = 0u;
    return ok;
}

void RoutineMain(void) {
    if (WaitForCommand() != COMMAND_PROGRAM_OR_CHECKSUM) {
        Finish(STATUS_ERROR);
    }
    const uint32_t totalUnits = MAILBOX[MB_COUNT];
    uint32_t units = totalUnits;
    const uint32_t start = MAILBOX[MB_START];
    uint32_t readPointer = MAILBOX[MB_READ_POINTER];
    if (readPointer < RING_START || readPointer >= RING_END ||
        (readPointer - RING_START) % PROGRAM_UNIT_BYTES != 0u) {
        Finish(STATUS_ERROR);
    }
    WordCollector collector = {start & ~3u, 0u, 0u};
    for (uint32_t i = 0; i < (start & 3u); ++i) {
        PushByte(&collector, 0xFFu); /* never completes a word */
    }
    for (; units != 0u; --units) {
        /* Equal pointers mean empty; the host keeps one unit free, so a whole unit is there. */
        while (MAILBOX[MB_RESULT] == readPointer) {
        }
        for (uint32_t i = 0; i < PROGRAM_UNIT_BYTES; ++i) {
            if (!PushByte(&collector, *(volatile const uint8_t*)(readPointer + i))) {
                Finish(STATUS_ERROR);
            }
        }
        readPointer += PROGRAM_UNIT_BYTES;
        if (readPointer >= RING_END) {
            readPointer = RING_START;
        }
        MAILBOX[MB_READ_POINTER] = readPointer;
    }
    while (totalUnits != 0u && collector.filled != 0u) {
        if (!PushByte(&collector, 0xFFu)) {
            Finish(STATUS_ERROR);
        }
    }
    Finish(STATUS_DONE);
}
