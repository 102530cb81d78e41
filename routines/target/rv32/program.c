/* Programming through the classic controller's bank 0 (FMC_BASE), fed by the host through the
 * ring buffer. The host's write pointer W counts data bytes only: the bytes of 0xFF it pads the
 * last word with lie behind W, so the last word is taken as soon as any of its bytes arrived.
 * Each word is programmed with PG set, the end awaited, the flags checked and the word read
 * back; a failure ends with status 3. Words of all 0xFF are skipped (they would change nothing).
 * A start that is not word-aligned is honoured as the Arm routines honour it: the ring's words
 * are shifted into flash words, the bytes before the start and after the last one written as
 * 0xFF (which leaves erased bytes as they are); a store to an unaligned address would trap. */
#include "../mailbox.h"

#ifndef FMC_BASE
#define FMC_BASE 0x40022000u
#endif

#define FMC ((volatile uint32_t*)FMC_BASE)
#define FMC_STAT 3 /* +0x0C */
#define FMC_CTL 4  /* +0x10 */
#define STAT_BUSY 0x01u
#define STAT_PGERR 0x04u
#define STAT_WPERR 0x10u
#define STAT_ENDF 0x20u
#define CTL_PG 0x01u
#define CTL_LK 0x80u

static uint32_t BytesInRing(uint32_t r, uint32_t w) {
    return w >= r ? w - r : (RING_END - r) + (w - RING_START);
}

static int ProgramWord(uint32_t address, uint32_t value) {
    if (value == 0xFFFFFFFFu) {
        return 1;
    }
    FMC[FMC_STAT] = STAT_PGERR | STAT_WPERR | STAT_ENDF;
    FMC[FMC_CTL] |= CTL_PG;
    *(volatile uint32_t*)address = value;
    uint32_t stat;
    while ((stat = FMC[FMC_STAT]) & STAT_BUSY) {
    }
    FMC[FMC_STAT] = stat & (STAT_PGERR | STAT_WPERR | STAT_ENDF);
    FMC[FMC_CTL] &= ~CTL_PG;
    return (stat & (STAT_PGERR | STAT_WPERR)) == 0u && *(volatile uint32_t*)address == value;
}

void RoutineMain(void) {
    WaitForCommand();
    if ((FMC[FMC_CTL] & CTL_LK) != 0u) {
        Finish(STATUS_ERROR);
    }
    uint32_t r = MAILBOX[MB_READ_POINTER];
    if (r < RING_START || r >= RING_END || (r & 3u) != 0u) {
        Finish(STATUS_ERROR);
    }
    const uint32_t count = MAILBOX[MB_COUNT];
    const uint32_t start = MAILBOX[MB_START];
    const uint32_t shift = 8u * (start & 3u); /* bits of the first flash word before the start */
    uint32_t address = start & ~3u;
    /* The bytes of the flash word at `address` taken so far, below `shift`; 0xFF before the start. */
    uint32_t carry = shift != 0u ? 0xFFFFFFFFu >> (32u - shift) : 0u;
    for (uint32_t word = 0; word < count; ++word) {
        const uint32_t needed = word + 1u == count ? 1u : 4u;
        while (BytesInRing(r, MAILBOX[MB_RESULT]) < needed) {
        }
        const uint32_t value = *(volatile uint32_t*)r;
        if (!ProgramWord(address, carry | (value << shift))) {
            Finish(STATUS_ERROR);
        }
        carry = shift != 0u ? value >> (32u - shift) : 0u;
        address += 4u;
        r += 4u;
        if (r >= RING_END) {
            r = RING_START;
        }
        MAILBOX[MB_READ_POINTER] = r;
    }
    if (shift != 0u && count != 0u && !ProgramWord(address, carry | (0xFFFFFFFFu << shift))) {
        Finish(STATUS_ERROR);
    }
    Finish(STATUS_DONE);
}
