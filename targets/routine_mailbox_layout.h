// The mailbox and ring buffer the target routines share with the host, relative to the SRAM base
// (the layout is the routines' own: routines/routine_mailbox.h).
#pragma once

#include <cstdint>

#include "routines/routine_mailbox.h"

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

}  // namespace qz::targets
