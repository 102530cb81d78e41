/* Checks `count` words from `start` for the erased value. Blank: status 1, result 0.
 * Not blank: status 3, result = address of the first byte that is not 0xFF. */
#include "mailbox.h"

void RoutineMain(void) {
    if (WaitForCommand() != COMMAND_BLANK_CHECK) {
        Finish(STATUS_ERROR);
    }
    uint32_t words = MAILBOX[MB_COUNT];
    uint32_t address = MAILBOX[MB_START] & ~3u;
    for (; words != 0u; --words, address += 4u) {
        uint32_t value = *(volatile const uint32_t*)address;
        if (value != 0xFFFFFFFFu) {
            uint32_t first = address;
            while ((value & 0xFFu) == 0xFFu) { /* little-endian: lowest byte first */
                value >>= 8;
                ++first;
            }
            MAILBOX[MB_RESULT] = first;
            Finish(STATUS_ERROR);
        }
    }
    MAILBOX[MB_RESULT] = 0u;
    Finish(STATUS_DONE);
}
