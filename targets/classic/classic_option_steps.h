// Steps of the classic controller's option-byte rewrite, shared by QZ32MCU and the series that
// vary the sequence (how wide the image is written, which waits they check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "targets/qz32mcu.h"
#include "targets/target_bus.h"

namespace qz::targets::classicoptions {

inline constexpr const char* kSetFailed = "Fail to set option bytes";
inline constexpr const char* kDidNotWork = "Option bytes configuration did not work.";

// How the image goes into the option bytes: value/complement half-words, or words of two pairs.
enum class ImageWidth { HalfWords, Words };

// The start of every option-image write: only an image read from the chip or handed over whole
// (at least `wholeSize` bytes) is written, as the all-zero image of a new object would
// write-protect every region and read-protect the chip; then the core is halted. False, with the
// message shown, when either fails.
bool ReadyToWriteOptionImage(QZ32MCU& target, size_t wholeSize);
// Halts the core before an option-byte change ("Halt CPU failed!" when it will not).
bool HaltForOptionChange(QZ32MCU& target);
// Reads the chip's option bytes afresh, so that a read-protection change writes every other byte
// back as the chip holds it now ("Fail to set option bytes" when the read fails).
bool ReadFreshOptionImage(QZ32MCU& target);

// The chip's OPTBytesSize option bytes.
bool ReadOptionMemory(const QZ32MCU& target, std::vector<uint8_t>& bytes);

// Option erase with OBWEN set: OBER, START, then at most `polls` STAT0 reads while BUSY. True
// when it ended without an error flag (and, with `needEndFlag`, with ENDF). Leaves the end flag
// cleared, so that only the programming that follows can set it.
bool EraseOptionBytes(const QZ32MCU& target, int32_t polls, bool needEndFlag);
// The same on the controller at `fmc`, with `keepBits` set in CTL0 together with OBER and left
// set after it (for the programming that follows).
bool EraseOptionArea(TargetBus& bus, uint32_t fmc, uint32_t keepBits, int32_t polls, bool needEndFlag);

// The end of an option programming: at most `polls` STAT0 reads while BUSY, then at most `polls`
// reads until ENDF; `stat` keeps the last read.
bool OptionProgrammingEnded(TargetBus& bus, uint32_t fmc, int32_t polls, uint32_t& stat);

// The end of every option-byte read, `read` telling whether the image was read: the
// write-protection state follows the image; a read image is taken as the chip's (valid, and the
// requested read protection from byte 0) once the protection in force reads too (through
// `readProtect`, ReadActualReadProtect where not given). 1 when it is.
int32_t AcceptReadOptionImage(QZ32MCU& target, bool read);
int32_t AcceptReadOptionImage(QZ32MCU& target, bool read, const std::function<int32_t()>& readProtect);

// Sets OBPG in the CTL0 of the controller at `fmc` (ActiveFMCBase where not given) and writes
// the image (OBPG stays set for the caller to check and clear).
void ProgramOptionImage(const QZ32MCU& target, uint32_t fmc, ImageWidth width);
void ProgramOptionImage(const QZ32MCU& target, ImageWidth width);

// After a failure that left the option bytes erased: erased option bytes read-protect the chip
// at its next reset, so the image goes back in before the failure is reported. The programming
// ends by clearing `programBits` of CTL0 (OBPG where not given).
void RestoreOptionImage(const QZ32MCU& target, uint32_t fmc, ImageWidth width, uint32_t programBits);
void RestoreOptionImage(const QZ32MCU& target, ImageWidth width);

// Programs the image into erased option bytes `width`-wide; `ended` waits for the end of the
// programming and keeps the last STAT0 read. OBPG is cleared after it. True when the programming
// ended without an error flag and every value byte (even offsets) reads back as in the image.
bool ProgramErasedOptionBytes(const QZ32MCU& target, ImageWidth width,
                              const std::function<bool(uint32_t& stat)>& ended);
// Whether the chip's option bytes hold every value byte (even offsets) of `image`.
bool ValueBytesStored(const QZ32MCU& target, const std::vector<uint8_t>& image);
// After a failed programming: erases the option bytes and programs `previous` (the bytes the chip
// held before) once, so that a reset does not load erased option bytes; OPTBytesImage is kept.
// Nothing happens without `previous`.
void WriteBackOptionBytes(QZ32MCU& target, ImageWidth width, const std::vector<uint8_t>* previous);

// Bytes 0 and 1 and ReadProtectRequested for read-protection level 0, 1 or 2; another level
// leaves them as they are (false).
bool ApplyReadProtectLevel(QZ32MCU& target, int32_t level);

// The option-image write after ReadyToWriteOptionImage: unlock (then, with `readCtlAfterUnlock`,
// a read of CTL0 that must succeed), erase, program the image `width`-wide, wait while BUSY and
// FinishOptionWrite. The requested read protection follows image byte 0.
int32_t RewriteOptionImage(QZ32MCU& target, ImageWidth width, bool readCtlAfterUnlock);

// Locks the controller at `fmc`, resets the chip so the option bytes load, and checks that the
// read protection and every value byte (even offsets; the complements are the controller's) are
// what was written; the image then follows the chip.
int32_t LockAndCheckOptionWrite(QZ32MCU& target, uint32_t fmc);

// Shared end of the option writes: OBWEN cleared, then LockAndCheckOptionWrite on ActiveFMCBase.
int32_t FinishOptionWrite(QZ32MCU& target);

}  // namespace qz::targets::classicoptions
