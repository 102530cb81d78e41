/* The programming loop shared by the programming routines: takes units from the ring as the host
 * fills it and collects their bytes into flash units, which the including file programs.
 *
 * Before including, define PROGRAM_UNIT_BYTES (bytes per ring unit) and FLASH_UNIT_BYTES (bytes
 * the controller programs at once: 4, 8 or 32, at a boundary of that size), and optionally
 * RING_WAIT_STEP() (run while waiting for the host, e.g. a watchdog reload); then define
 * ProgramFlashUnit, declared below. Bytes before the start and after the last unit up to the next
 * flash unit boundary are collected as 0xFF, which programming leaves as they are. */
#ifndef QZ_ROUTINE_RING_PROGRAM_H
#define QZ_ROUTINE_RING_PROGRAM_H

#include "mailbox.h"

#if !defined(PROGRAM_UNIT_BYTES) || !defined(FLASH_UNIT_BYTES)
#error "PROGRAM_UNIT_BYTES and FLASH_UNIT_BYTES must be set"
#endif
#if FLASH_UNIT_BYTES != 4u && FLASH_UNIT_BYTES != 8u && FLASH_UNIT_BYTES != 32u
#error "FLASH_UNIT_BYTES must be 4, 8 or 32"
#endif
#ifndef RING_WAIT_STEP
#define RING_WAIT_STEP()
#endif

#define FLASH_UNIT_WORDS (FLASH_UNIT_BYTES / 4u)

/* Programs one flash unit at `address` from `words` (little-endian); 0 on a controller error or
 * a unit that does not read back. */
static int ProgramFlashUnit(uint32_t address, const uint32_t words[FLASH_UNIT_WORDS]);

/* Collects bytes into a little-endian flash unit and programs it once it is complete. */
typedef struct {
    uint32_t address; /* flash unit being collected */
    uint32_t words[FLASH_UNIT_WORDS];
    uint32_t filled; /* bytes collected */
} UnitCollector;

static inline void ClearUnit(UnitCollector* c) {
    for (uint32_t i = 0; i < FLASH_UNIT_WORDS; ++i) {
        c->words[i] = 0u;
        __asm__ volatile("" ::: "memory"); /* stays a loop: routines have no memset to call */
    }
    c->filled = 0u;
}

static inline int PushByte(UnitCollector* c, uint32_t byte) {
    c->words[c->filled / 4u] |= byte << (8u * (c->filled % 4u));
    if (++c->filled < FLASH_UNIT_BYTES) {
        return 1;
    }
    const int ok = ProgramFlashUnit(c->address, c->words);
    c->address += FLASH_UNIT_BYTES;
    ClearUnit(c);
    return ok;
}

/* Runs the programming command: count = programming units, start = first flash address; the host
 * moves the write pointer, this routine the read pointer. */
__attribute__((noreturn)) static inline void ProgramFromRing(void) {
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
    UnitCollector collector;
    collector.address = start & ~(FLASH_UNIT_BYTES - 1u);
    ClearUnit(&collector);
    for (uint32_t i = 0; i < (start & (FLASH_UNIT_BYTES - 1u)); ++i) {
        PushByte(&collector, 0xFFu); /* never completes a flash unit */
    }
    for (; units != 0u; --units) {
        /* Equal pointers mean empty; the host keeps one unit free, so a whole unit is there. */
        while (MAILBOX[MB_RESULT] == readPointer) {
            RING_WAIT_STEP();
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

#endif
