/* Blank check (command 2): `count` words from `start` (aligned down to a word). All erased:
 * result 0, status 1; otherwise result = address of the first byte that is not 0xFF, status 3. */
#include "../mailbox.h"

void RoutineMain(void) {
    if (WaitForCommand() != COMMAND_BLANK_CHECK) {
        Finish(STATUS_ERROR);
    }
    const uint32_t count = MAILBOX[MB_COUNT];
    const volatile uint8_t* at = (const volatile uint8_t*)(MAILBOX[MB_START] & ~3u);
    for (uint32_t word = 0; word < count; ++word, at += 4) {
        if (*(const volatile uint32_t*)at != 0xFFFFFFFFu) {
            uint32_t offset = 0;
            while (at[offset] == 0xFFu) {
                ++offset;
            }
            MAILBOX[MB_RESULT] = (uint32_t)at + offset;
            Finish(STATUS_ERROR);
        }
    }
    MAILBOX[MB_RESULT] = 0;
    Finish(STATUS_DONE);
}
