/* Programs flash through the second-generation controller from data the host streams into the
 * ring. Mailbox: count = 8-byte programming units, start = first flash address; the host moves
 * the write pointer, this routine the read pointer. The controller programs double words,
 * written as two words with the first at an 8-byte boundary. A start that is not on one is
 * honoured: the bytes before it in the first double word are written as 0xFF (which leaves
 * erased bytes as they are), and so are the bytes after the last unit up to the next boundary;
 * such a partial double word needs its other bytes erased. */
#include "mailbox.h"
#include "second_gen_fmc.h"

#define UNIT_BYTES 8u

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

/* Collects bytes into a double word and programs it once it is complete. */
typedef struct {
    uint32_t address; /* double word being collected */
    uint32_t words[2];
    uint32_t filled; /* bytes collected */
} UnitCollector;

static int PushByte(UnitCollector* c, uint32_t byte) {
    c->words[c->filled / 4u] |= byte << (8u * (c->filled % 4u));
    if (++c->filled < UNIT_BYTES) {
        return 1;
    }
    const int ok = ProgramDoubleWord(c->address, c->words[0], c->words[1]);
    c->address += UNIT_BYTES;
    c->words[0] = 0u;
    c->words[1] = 0u;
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
    if (readPointer < RING_START || readPointer >= RING_END || (readPointer - RING_START) % UNIT_BYTES != 0u) {
        Finish(STATUS_ERROR);
    }
    UnitCollector collector = {start & ~(UNIT_BYTES - 1u), {0u, 0u}, 0u};
    for (uint32_t i = 0; i < (start & (UNIT_BYTES - 1u)); ++i) {
        PushByte(&collector, 0xFFu); /* never completes a double word */
    }
    for (; units != 0u; --units) {
        /* Equal pointers mean empty; the host keeps one unit free, so a whole unit is there. */
        while (MAILBOX[MB_RESULT] == readPointer) {
        }
        for (uint32_t i = 0; i < UNIT_BYTES; ++i) {
            if (!PushByte(&collector, *(volatile const uint8_t*)(readPointer + i))) {
                Finish(STATUS_ERROR);
            }
        }
        readPointer += UNIT_BYTES;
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
