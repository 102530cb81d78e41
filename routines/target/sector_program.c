/* Programs flash through the sector controller (series 3215 and 3219) from data the host
 * streams into the ring. Mailbox: count = programming units, start = first flash address; the
 * host moves the write pointer, this routine the read pointer. A unit is PROGRAM_UNIT_BYTES;
 * flash is written in words with the 32-bit program size. A start that is not word-aligned is
 * honoured: the bytes around the data in its first and last words are written as 0xFF, which
 * leaves them as they are. */
#include "mailbox.h"
#include "sector_fmc.h"

#ifndef PROGRAM_UNIT_BYTES
#error "PROGRAM_UNIT_BYTES must be set"
#endif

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
