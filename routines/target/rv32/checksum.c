/* Checksum (command 1): the 32-bit wrapping sum of `count` little-endian words from `start`
 * (aligned down to a word), in the result word, status 1. */
#include "../mailbox.h"

void RoutineMain(void) {
    if (WaitForCommand() != COMMAND_PROGRAM_OR_CHECKSUM) {
        Finish(STATUS_ERROR);
    }
    const uint32_t count = MAILBOX[MB_COUNT];
    const volatile uint32_t* at = (const volatile uint32_t*)(MAILBOX[MB_START] & ~3u);
    uint32_t sum = 0;
    for (uint32_t word = 0; word < count; ++word) {
        sum += at[word];
    }
    MAILBOX[MB_RESULT] = sum;
    Finish(STATUS_DONE);
}
