/* The mailbox and ring buffer that a routine shares with the host, as target addresses.
 * Six words at SRAM base + 0x7E0, then a 2 KB ring at SRAM base + 0x800. */
#ifndef QZ_ROUTINE_MAILBOX_H
#define QZ_ROUTINE_MAILBOX_H

#include <stdint.h>

#ifndef SRAM_BASE
#define SRAM_BASE 0x20000000u
#endif

#define MAILBOX ((volatile uint32_t*)(SRAM_BASE + 0x7E0u))
#define MB_STATUS 0
#define MB_COMMAND 1
#define MB_COUNT 2
#define MB_START 3
#define MB_RESULT 4 /* result word, or the host's write pointer when programming */
#define MB_READ_POINTER 5

#define RING_START (SRAM_BASE + 0x800u)
#define RING_END (SRAM_BASE + 0x1000u) /* exclusive */

#define STATUS_RUNNING 0u
#define STATUS_DONE 1u
#define STATUS_ERROR 3u

#define COMMAND_PROGRAM_OR_CHECKSUM 1u
#ifndef COMMAND_BLANK_CHECK
#define COMMAND_BLANK_CHECK 2u /* a series whose host sends another command defines it */
#endif

/* Every routine ends here: status is already written; the host halts or resets the core. */
__attribute__((noreturn)) static inline void Finish(uint32_t status) {
    MAILBOX[MB_STATUS] = status;
    for (;;) {
    }
}

/* Clears the status, then waits for the host's command (the host writes it after starting us). */
static inline uint32_t WaitForCommand(void) {
    MAILBOX[MB_STATUS] = STATUS_RUNNING;
    uint32_t command;
    while ((command = MAILBOX[MB_COMMAND]) == 0u) {
    }
    return command;
}

#endif
