// The bit and byte helpers of the option-byte editor: fields inside 32-bit words, complements,
// and the text a register's value is shown as.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qz::optionbytes {

// The `width` bits of `value` at `shift`. A width of 0 or of 32 and more keeps every bit from
// `shift` up; a shift of 32 or more gives 0 (no shift ever reaches the word size).
uint32_t ExtractBits(uint32_t value, uint32_t shift, uint32_t width);
// Replaces the `width` bits of `word` at `shift` by the low bits of `field`; the other bits stay.
// Widths of 32 and more count as 32; nothing changes for a shift of 32 or more.
void InsertBits(uint32_t* word, uint32_t shift, uint32_t width, uint32_t field);
// The complement of the low `count` bits of `word`, every bit from `count` upward cleared
// (32 and more: the full complement).
void InvertLowBits(uint32_t* word, uint32_t count);
// A new zero-filled buffer of `n` bytes holding source[offset .. offset+n-1] where the source
// has them.
std::vector<uint8_t> CopyBytesFrom(uint32_t offset, std::span<const uint8_t> source, uint32_t n);
// Copies `source` into `buffer` at `offset`, as far as the buffer reaches.
void CopyBytesAt(std::span<uint8_t> buffer, uint32_t offset, std::span<const uint8_t> source);

// The little-endian word at `offset` (bytes past the end read as 0) and its counterpart, which
// writes only the bytes inside the span.
uint32_t LoadWordLE(std::span<const uint8_t> bytes, uint64_t offset);
void StoreWordLE(std::span<uint8_t> bytes, uint64_t offset, uint32_t value, uint32_t byteCount = 4);

// "0x%02X" up to 8 bits, "0x%04X" up to 16, "0x%08X" up to 32; none for wider registers (the
// caller shows kWideFieldMessage).
std::optional<std::string> FormatRegisterValue(uint32_t value, uint32_t widthBits);

// printf-style "0x%X" and "0x%02X" texts.
std::string HexText(uint32_t value);
std::string HexByteText(uint32_t value);

}  // namespace qz::optionbytes
