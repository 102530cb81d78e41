// The mailbox and ring buffer the target routines share with the host, relative to the SRAM base
// (the layout is the routines' own: routines/routine_mailbox.h).
#pragma once

#include <cstdint>

#include "routines/routine_mailbox.h"
#include "targets/ring_stream.h"

namespace qz::targets {

using qz::routines::kCommandBlankCheck;
using qz::routines::kCommandProgramOrChecksum;
using qz::routines::kCommandWord;
using qz::routines::kCountWord;
using qz::routines::kReadPointerWord;
using qz::routines::kResultWord;
using qz::routines::kRingBytes;
using qz::routines::kRingEndOffset;
using qz::routines::kRingOffset;
using qz::routines::kStatusDone;
using qz::routines::kStatusError;
using qz::routines::kStatusRunning;
using qz::routines::kStatusWord;

inline constexpr int kMailboxWords = 6;

inline uint32_t MailboxAddress(uint32_t sramBase, uint32_t word) {
    return sramBase + qz::routines::kMailboxOffset + word;
}

// The ring behind the mailbox, W and R in its last two words, moving in `unit`-byte units with
// one unit kept free and the last chunk padded to a whole unit.
inline RingLayout MailboxRing(uint32_t sramBase, uint32_t unit) {
    RingLayout ring;
    ring.writePointer = MailboxAddress(sramBase, kResultWord);
    ring.readPointer = MailboxAddress(sramBase, kReadPointerWord);
    ring.start = sramBase + kRingOffset;
    ring.end = sramBase + kRingEndOffset;
    ring.unit = unit;
    ring.reserve = unit;
    ring.padUnit = unit;
    return ring;
}

}  // namespace qz::targets
