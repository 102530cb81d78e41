/* Programs the serial flash behind the QSPI controller of the flashless series-32101 parts from
 * data the host streams into a ring. Parameter block at SRAM_BASE + 0x800: +0x00 command (2),
 * +0x04 status (set here at the end: 1 done, 3 error), +0x0C address of the ring's write pointer
 * (the read pointer follows it, the data after both), +0x10 ring end, +0x14 byte count, +0x18
 * flash address (serial-flash offset = address - FLASH_BASE).
 *
 * Each page program stops at the next serial-flash page boundary (a page program wraps inside
 * its 256-byte page). The waits on the controller are its own to end; the waits on the serial
 * flash (write enable, busy) are bounded and end in the error status. */
#include <stdint.h>

#if !defined(SRAM_BASE) || !defined(QSPI_BASE) || !defined(FLASH_BASE)
#error "SRAM_BASE, QSPI_BASE and FLASH_BASE must be set"
#endif

#define QSPI(offset) (*(volatile uint32_t*)(QSPI_BASE + (offset)))
#define QSPI_DATA8 (*(volatile uint8_t*)(QSPI_BASE + 0x20u))
#define WORD(address) (*(volatile uint32_t*)(address))

#define CTL 0x00u
#define DCFG 0x04u
#define STAT 0x08u
#define STATC 0x0Cu
#define DTLEN 0x10u
#define TCFG 0x14u
#define ADDR 0x18u
#define POLL_MASK 0x24u
#define POLL_MATCH 0x28u
#define POLL_INTERVAL 0x2Cu

#define CTL_ENABLE (1u << 0)
#define CTL_BUSY (1u << 14)
#define CTL_POLL_MODES (3u << 22)
#define CTL_STOP_ON_MATCH (1u << 22)
#define STAT_COMPLETE (1u << 1)
#define STAT_FIFO_READY (1u << 2)
#define STAT_MATCH (1u << 3)

#define ONE_LINE_INSTRUCTION (1u << 8)
#define ONE_LINE_ADDRESS (1u << 10)
#define ADDRESS_24 (2u << 12)
#define ONE_LINE_DATA (1u << 24)
#define MODE_WRITE 0u
#define MODE_POLL (2u << 26)

#define FLASH_WRITE_ENABLE 0x06u
#define FLASH_READ_STATUS 0x05u
#define FLASH_PAGE_PROGRAM 0x02u
#define FLASH_BUSY 0x01u
#define FLASH_WRITE_ENABLED 0x02u
#define FLASH_PAGE 256u
/* Status reads before a serial-flash wait gives up (a page program takes milliseconds). */
#define FLASH_POLLS 20000u

#define BLOCK (SRAM_BASE + 0x800u)
#define B_COMMAND 0x00u
#define B_STATUS 0x04u
#define B_RING_CONTROL 0x0Cu
#define B_RING_END 0x10u
#define B_COUNT 0x14u
#define B_START 0x18u
#define COMMAND_PROGRAM 2u
#define STATUS_DONE 1u
#define STATUS_ERROR 3u

__attribute__((noreturn)) static void Finish(uint32_t status) {
    WORD(BLOCK + B_STATUS) = status;
    for (;;) {
    }
}

static void WaitIdle(void) {
    while (QSPI(CTL) & CTL_BUSY) {
    }
}

static void WaitComplete(void) {
    while ((QSPI(STAT) & STAT_COMPLETE) == 0u) {
    }
    QSPI(STATC) = STAT_COMPLETE;
}

/* Reads the flash's status until (status & mask) == match; 0 when it never does. */
static int PollFlash(uint32_t match, uint32_t mask) {
    WaitIdle();
    QSPI(POLL_MATCH) = match;
    QSPI(POLL_MASK) = mask;
    QSPI(POLL_INTERVAL) = 16u;
    QSPI(CTL) = (QSPI(CTL) & ~CTL_POLL_MODES) | CTL_STOP_ON_MATCH;
    QSPI(DTLEN) = 0u;
    QSPI(TCFG) = FLASH_READ_STATUS | ONE_LINE_INSTRUCTION | ONE_LINE_DATA | MODE_POLL;
    for (uint32_t i = 0; i < FLASH_POLLS; ++i) {
        if (QSPI(STAT) & STAT_MATCH) {
            QSPI(STATC) = STAT_MATCH;
            return 1;
        }
    }
    return 0;
}

static int ProgramPage(uint32_t offset, uint32_t from, uint32_t count) {
    WaitIdle();
    QSPI(TCFG) = FLASH_WRITE_ENABLE | ONE_LINE_INSTRUCTION | MODE_WRITE;
    WaitComplete();
    if (!PollFlash(FLASH_WRITE_ENABLED, FLASH_WRITE_ENABLED)) {
        return 0;
    }
    WaitIdle();
    QSPI(DTLEN) = count - 1u;
    QSPI(TCFG) = FLASH_PAGE_PROGRAM | ONE_LINE_INSTRUCTION | ONE_LINE_ADDRESS | ADDRESS_24 | ONE_LINE_DATA |
                 MODE_WRITE;
    QSPI(ADDR) = offset;
    for (uint32_t i = 0; i < count; ++i) {
        while ((QSPI(STAT) & STAT_FIFO_READY) == 0u) {
        }
        QSPI_DATA8 = *(volatile const uint8_t*)(from + i);
    }
    WaitComplete();
    return PollFlash(0u, FLASH_BUSY);
}

static void InitController(void) {
    QSPI(CTL) = 0x300u; /* disabled: ends a transfer under way */
    WaitIdle();
    QSPI(CTL) = (QSPI(CTL) & 0x00FFFFEFu) | (6u << 24) | 0x10u;
    QSPI(DCFG) = (QSPI(DCFG) & 0xFFE0F8FEu) | (27u << 16) | 0x100u;
    QSPI(CTL) |= CTL_ENABLE;
}

void RoutineMain(void) {
    if (WORD(BLOCK + B_COMMAND) != COMMAND_PROGRAM) {
        Finish(STATUS_ERROR);
    }
    const uint32_t writePointer = WORD(BLOCK + B_RING_CONTROL);
    const uint32_t ringStart = writePointer + 8u;
    const uint32_t ringEnd = WORD(BLOCK + B_RING_END);
    const uint32_t count = WORD(BLOCK + B_COUNT);
    const uint32_t first = WORD(BLOCK + B_START) - FLASH_BASE;
    uint32_t r = WORD(writePointer + 4u);
    if (ringEnd <= ringStart || r < ringStart || r >= ringEnd) {
        Finish(STATUS_ERROR);
    }
    InitController();
    for (uint32_t done = 0; done < count;) {
        const uint32_t w = WORD(writePointer);
        if (w == r) {
            continue; /* empty: the host has not written more yet */
        }
        uint32_t chunk = w > r ? w - r : ringEnd - r;
        const uint32_t toBoundary = FLASH_PAGE - (first + done) % FLASH_PAGE;
        if (chunk > toBoundary) {
            chunk = toBoundary;
        }
        if (chunk > count - done) {
            chunk = count - done;
        }
        if (!ProgramPage(first + done, r, chunk)) {
            Finish(STATUS_ERROR);
        }
        done += chunk;
        r += chunk;
        if (r >= ringEnd) {
            r = ringStart;
        }
        /* The host reads the pointer as whole words taken; the bytes of a started word wait. */
        WORD(writePointer + 4u) = r & ~3u;
    }
    Finish(STATUS_DONE);
}
