#include "imagefile/mot_reader.h"

#include "imagefile/image_text.h"

#include <algorithm>
#include <new>

namespace qz::imagefile {
namespace {

constexpr size_t kMaxLineChars = 1023;  // a longer line makes the file malformed
constexpr size_t kCountPos = 2;
constexpr size_t kAddressPos = 4;
constexpr uint64_t kAddressSpaceEnd = 0x100000000ull;

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

struct DataRecord {
    uint64_t address = 0;
    size_t dataPos = 0;  // position of the first data digit in the line
    size_t byteCount = 0;
};

enum class LineKind { Other, Data, Malformed };

LineKind ReadLine(std::string_view line, DataRecord& record) {
    if (line.size() < 2 || line[0] != 'S' || line[1] < '1' || line[1] > '3') {
        return LineKind::Other;
    }
    const size_t type = static_cast<size_t>(line[1] - '0');
    const size_t addressBytes = type + 1;
    const std::optional<uint8_t> count = HexByteAt(line, kCountPos);
    // The count covers the address, the data and the checksum byte, all of which the line
    // must hold.
    if (!count || *count < addressBytes + 1 || line.size() < kAddressPos + 2u * *count) {
        return LineKind::Malformed;
    }
    uint64_t address = 0;
    for (size_t i = 0; i < addressBytes; ++i) {
        const std::optional<uint8_t> value = HexByteAt(line, kAddressPos + 2 * i);
        if (!value) {
            return LineKind::Malformed;
        }
        address = (address << 8) | *value;
    }
    // Characters past the checksum would be dropped unseen: only blanks may follow it.
    for (size_t i = kAddressPos + 2u * *count; i < line.size(); ++i) {
        if (!IsBlank(line[i])) {
            return LineKind::Malformed;
        }
    }
    record.address = address;
    record.dataPos = kAddressPos + 2 * addressBytes;
    record.byteCount = *count - addressBytes - 1;
    for (size_t i = 0; i < record.byteCount; ++i) {
        if (!HexByteAt(line, record.dataPos + 2 * i)) {
            return LineKind::Malformed;
        }
    }
    return LineKind::Data;
}

// Calls `onRecord` for every data record with at least one byte; false at the first
// malformed record.
template <typename OnRecord>
bool ForEachDataRecord(std::string_view text, OnRecord&& onRecord) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && !IsLineEnd(text[end])) {
            ++end;
        }
        // Cutting a longer line would read its tail as a record of its own.
        if (end - pos > kMaxLineChars) {
            return false;
        }
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        while (pos < text.size() && IsLineEnd(text[pos])) {
            ++pos;
        }
        DataRecord record;
        switch (ReadLine(line, record)) {
            case LineKind::Malformed:
                return false;
            case LineKind::Data:
                if (record.byteCount > 0) {
                    onRecord(line, record);
                }
                break;
            case LineKind::Other:
                break;
        }
    }
    return true;
}

}  // namespace

std::optional<MotImage> ParseMotImage(const char* text, size_t length, uint64_t maxSpan) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view whole = WithoutTrailingPadding(std::string_view(text, length));
    // A NUL inside the text would cut the file short; refuse rather than load a part of it.
    if (whole.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }

    uint64_t lowest = UINT64_MAX;
    uint64_t highest = 0;
    const bool wellFormed = ForEachDataRecord(whole, [&](std::string_view, const DataRecord& record) {
        lowest = std::min(lowest, record.address);
        highest = std::max(highest, record.address + record.byteCount - 1);
    });
    if (!wellFormed || lowest == UINT64_MAX || highest >= kAddressSpaceEnd) {
        return std::nullopt;
    }
    const uint64_t span = highest - lowest + 1;
    if (span > maxSpan || span > UINT32_MAX) {
        return std::nullopt;
    }

    MotImage image;
    try {
        image.data.assign(static_cast<size_t>(span), 0xFF);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    image.start = static_cast<uint32_t>(lowest);
    image.size = static_cast<uint32_t>(span);
    ForEachDataRecord(whole, [&](std::string_view line, const DataRecord& record) {
        const size_t offset = static_cast<size_t>(record.address - lowest);
        for (size_t i = 0; i < record.byteCount; ++i) {
            image.data[offset + i] = *HexByteAt(line, record.dataPos + 2 * i);
        }
    });
    return image;
}

}  // namespace qz::imagefile
