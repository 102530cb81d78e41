// Motorola S-record reader: one contiguous image from the S1, S2 and S3 records of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qz::imagefile {

struct MotImage {
    uint32_t start = 0;         // lowest data address
    uint32_t size = 0;          // highest - lowest + 1
    std::vector<uint8_t> data;  // `size` bytes, 0xFF where no record gives a byte
};

// Nothing when the text holds no data byte, a line is longer than 1023 characters, a record
// is malformed (byte count longer or shorter than its line, where only blanks may follow the
// checksum, or shorter than its address, a field that is not hexadecimal), the text holds a
// NUL before its trailing padding, or the image would span more than `maxSpan` bytes or run
// past the 32-bit address space. Later records overwrite earlier ones. Record checksums are
// not checked.
std::optional<MotImage> ParseMotImage(const char* text, size_t length, uint64_t maxSpan);

inline std::optional<MotImage> ParseMotImage(std::string_view text, uint64_t maxSpan) {
    return ParseMotImage(text.data(), text.size(), maxSpan);
}

}  // namespace qz::imagefile
