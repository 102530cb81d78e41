// Steps of the classic controller's option-byte rewrite, shared by QZ32MCU and the series that
// vary the sequence (how wide the image is written, which waits they check).
#pragma once

#include <cstdint>
#include <vector>

#include "targets/qz32mcu.h"

namespace classicoptions {

inline constexpr const char* kSetFailed = "Fail to set option bytes";

// How the image goes into the option bytes: value/complement half-words, or words of two pairs.
enum class ImageWidth { HalfWords, Words };

// The chip's OPTBytesSize option bytes.
bool ReadOptionMemory(const QZ32MCU& target, std::vector<uint8_t>& bytes);

// Option erase with OBWEN set: OBER, START, then at most `polls` STAT0 reads while BUSY. True
// when it ended without an error flag (and, with `needEndFlag`, with ENDF). Leaves the end flag
// cleared, so that only the programming that follows can set it.
bool EraseOptionBytes(const QZ32MCU& target, int32_t polls, bool needEndFlag);

// Sets OBPG and writes the image (OBPG stays set for the caller to check and clear).
void ProgramOptionImage(const QZ32MCU& target, ImageWidth width);

// After a failure that left the option bytes erased: erased option bytes read-protect the chip
// at its next reset, so the image goes back in before the failure is reported.
void RestoreOptionImage(const QZ32MCU& target, ImageWidth width);

// Bytes 0 and 1 and ReadProtectRequested for read-protection level 0, 1 or 2; another level
// leaves them as they are (false).
bool ApplyReadProtectLevel(QZ32MCU& target, int32_t level);

// Shared end of the option writes: lock, reset the chip so the option bytes load, and check
// that they and the read protection are what was written.
int32_t FinishOptionWrite(QZ32MCU& target);

}  // namespace classicoptions
