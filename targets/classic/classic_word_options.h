// Option-byte sequences of the classic-controller series that write the option image as words
// (3231, 3235, 3237, 3239): the 3235 family's option-byte unlock and the read-protection rewrite.
#pragma once

#include <cstdint>

#include "targets/qz32mcu.h"

namespace qz::targets::classicoptions {

// Unlocks bank 0 through KEY0 while CTL0.LK reads set, then writes the option-byte key pair to
// OBKEY until CTL0.OBWEN reads set; 1 when it does. Both waits are bounded.
int32_t UnlockOPTBytesAfterFlashKey(QZ32MCU& target);

struct WordRewriteRule {
    bool eraseMustEnd;       // the option erase must also have set ENDF
    bool userByteToFactory;  // bytes 2 and 3 become 0xFF and 0x00
};

// Rewrites the option bytes with read-protection `level` (0, 1 or 2; another level keeps the
// chip's bytes), the image written as words: read the chip's bytes, unlock, erase, program,
// lock, reset and compare. The caller halts the core first where its series does.
int32_t RewriteReadProtectAsWords(QZ32MCU& target, int32_t level, WordRewriteRule rule);

}  // namespace qz::targets::classicoptions
