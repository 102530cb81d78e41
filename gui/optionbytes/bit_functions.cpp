/*
 * Stateless arithmetic on words and byte spans. Shifts, widths and offsets out of range are
 * absorbed, not reported: reads give zeros, and writes are cut short or dropped.
 */
#include "gui/optionbytes/bit_functions.h"

#include <algorithm>
#include <cstdio>

namespace qz::optionbytes {

namespace {

constexpr uint32_t kWordBits = 32;

uint32_t LowMask(uint32_t width) {
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case. A width of 5
    // gives 0x1F, a width of 0 gives 0.
    return width >= kWordBits ? 0xFFFFFFFFu : (1u << width) - 1u;
}

std::string Printf(const char* format, uint32_t value) {
    // The longest text made here, "0x" and eight digits, takes 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

}  // namespace

uint32_t ExtractBits(uint32_t value, uint32_t shift, uint32_t width) {
    if (shift >= kWordBits) {
        return 0;
    }
    // Width 0 means all bits here, while in InsertBits it changes nothing. Value 0xABCD with shift
    // 4 and width 8 gives 0xBC.
    return (value >> shift) & LowMask(width == 0 ? kWordBits : width);
}

void InsertBits(uint32_t* word, uint32_t shift, uint32_t width, uint32_t field) {
    if (shift >= kWordBits) {
        return;
    }
    // The second mask keeps surplus field bits out of the neighbours: 0xFF put into 4 bits at
    // shift 8 of a zero word gives 0x0F00.
    const uint32_t mask = LowMask(width) << shift;
    *word = (*word & ~mask) | ((field << shift) & mask);
}

void InvertLowBits(uint32_t* word, uint32_t count) {
    *word = ~*word & LowMask(count);
}

std::vector<uint8_t> CopyBytesFrom(uint32_t offset, std::span<const uint8_t> source, uint32_t n) {
    std::vector<uint8_t> bytes(n, 0);
    if (offset < source.size()) {
        // Four bytes from offset 6 of an 8-byte source: two are copied, two stay 0.
        const size_t count = std::min<size_t>(n, source.size() - offset);
        std::copy_n(source.begin() + offset, count, bytes.begin());
    }
    return bytes;
}

void CopyBytesAt(std::span<uint8_t> buffer, uint32_t offset, std::span<const uint8_t> source) {
    if (offset < buffer.size()) {
        const size_t count = std::min(source.size(), buffer.size() - offset);
        std::copy_n(source.begin(), count, buffer.begin() + offset);
    }
}

uint32_t LoadWordLE(std::span<const uint8_t> bytes, uint64_t offset) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (offset + i < bytes.size()) {
            word |= uint32_t(bytes[size_t(offset + i)]) << (8 * i);
        }
    }
    return word;
}

void StoreWordLE(std::span<uint8_t> bytes, uint64_t offset, uint32_t value, uint32_t byteCount) {
    for (uint32_t i = 0; i < std::min<uint32_t>(byteCount, 4); ++i) {
        if (offset + i < bytes.size()) {
            bytes[size_t(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

std::optional<std::string> FormatRegisterValue(uint32_t value, uint32_t widthBits) {
    if (widthBits <= 8) {
        return Printf("0x%02X", value & 0xFF);
    }
    if (widthBits <= 16) {
        return Printf("0x%04X", value & 0xFFFF);
    }
    if (widthBits <= 32) {
        return Printf("0x%08X", value);
    }
    return std::nullopt;
}

std::string HexText(uint32_t value) {
    return Printf("0x%X", value);
}

std::string HexByteText(uint32_t value) {
    return Printf("0x%02X", value);
}

}  // namespace qz::optionbytes
