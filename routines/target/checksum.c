/* Sums `count` little-endian words from `start` (32-bit, wrapping): the host's word checksum. */
#include "mailbox.h"

void RoutineMain(void) {
    if (WaitForCommand() != COMMAND_PROGRAM_OR_CHECKSUM) {
        Finish(STATUS_ERROR);
    }
    uint32_t words = MAILBOX[MB_COUNT];
    uint32_t address = MAILBOX[MB_START] & ~3u;
    uint32_t sum = 0u;
    for (; words != 0u; --words, address += 4u) {
        sum += *(volatile const uint32_t*)address;
    }
    MAILBOX[MB_RESULT] = sum;
    Finish(STATUS_DONE);
}
