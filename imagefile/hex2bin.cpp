#include "imagefile/hex2bin.h"

#include "imagefile/image_text.h"

#include <algorithm>
#include <new>
#include <optional>

namespace qz::imagefile {
namespace {

constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeExtendedSegment = 0x02;
constexpr uint8_t kTypeExtendedLinear = 0x04;
constexpr uint64_t kAddressSpaceEnd = 0x100000000ull;

// Record layout by character position from the ':'.
constexpr size_t kCountPos = 1;
constexpr size_t kAddressPos = 3;
constexpr size_t kTypePos = 7;
constexpr size_t kDataPos = 9;
constexpr size_t kFixedChars = 11;  // ':', count, address, type, checksum

// One data record; its bytes live in the reader's shared byte store.
struct HexRecord {
    uint32_t address = 0;
    uint32_t length = 0;
    size_t offset = 0;
};

// The record's characters without its line end (LF or CR LF).
std::string_view WithoutLineEnd(std::string_view record) {
    if (!record.empty() && record.back() == '\n') {
        record.remove_suffix(1);
        if (!record.empty() && record.back() == '\r') {
            record.remove_suffix(1);
        }
    }
    return record;
}

// Reads one record into `records`/`bytes` or updates `base`; false when the record is refused.
bool ReadRecord(std::string_view record, uint32_t& base, std::vector<HexRecord>& records,
                std::vector<uint8_t>& bytes) {
    const std::optional<uint8_t> count = HexByteAt(record, kCountPos);
    if (!count || record.size() < kFixedChars + 2u * *count) {
        return false;
    }
    const std::optional<uint8_t> addressHigh = HexByteAt(record, kAddressPos);
    const std::optional<uint8_t> addressLow = HexByteAt(record, kAddressPos + 2);
    const std::optional<uint8_t> type = HexByteAt(record, kTypePos);
    if (!addressHigh || !addressLow || !type || !HexByteAt(record, kDataPos + 2u * *count)) {
        return false;
    }
    const size_t firstByte = bytes.size();
    for (size_t i = 0; i < *count; ++i) {
        const std::optional<uint8_t> value = HexByteAt(record, kDataPos + 2 * i);
        if (!value) {
            return false;
        }
        bytes.push_back(*value);
    }
    const uint32_t address16 = (uint32_t{*addressHigh} << 8) | *addressLow;
    switch (*type) {
        case kTypeData: {
            if (*count == 0) {
                return true;  // an empty data record makes no part
            }
            const uint32_t address = base + address16;
            if (address + uint64_t{*count} > kAddressSpaceEnd) {
                return false;  // would wrap past the top of the 32-bit address space
            }
            records.push_back({address, *count, firstByte});
            return true;
        }
        case kTypeExtendedSegment:
        case kTypeExtendedLinear: {
            if (*count != 2) {
                return false;
            }
            const uint32_t value = (uint32_t{bytes[firstByte]} << 8) | bytes[firstByte + 1];
            base = *type == kTypeExtendedLinear ? value << 16 : value << 4;
            bytes.resize(firstByte);
            return true;
        }
        default:
            // End of file, start addresses and unknown types carry nothing to load; reading
            // goes on after the end-of-file record.
            bytes.resize(firstByte);
            return true;
    }
}

// The records of the text, in file order, with their bytes in `bytes`; false at the first
// refused record.
bool ReadHexRecords(std::string_view text, std::vector<HexRecord>& records, std::vector<uint8_t>& bytes) {
    uint32_t base = 0;
    size_t pos = 0;
    while (true) {
        const size_t colon = text.find(':', pos);
        if (colon == std::string_view::npos) {
            return true;
        }
        // A record runs from its ':' to the next line feed; text before the ':' is skipped.
        const size_t lineFeed = text.find('\n', colon);
        const size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        if (!ReadRecord(WithoutLineEnd(text.substr(colon, end - colon)), base, records, bytes)) {
            return false;
        }
        pos = end;
    }
}

// A part before its bytes are copied in: the records from `firstRecord` on fill it.
struct PartSpan {
    uint32_t start = 0;
    uint64_t size = 0;
    size_t firstRecord = 0;
};

// Over records sorted by address: a record that starts where the last part ends extends it;
// an overlap or a gap starts a new part.
std::vector<PartSpan> MergeHexRecord(const std::vector<HexRecord>& records) {
    std::vector<PartSpan> spans;
    for (size_t i = 0; i < records.size(); ++i) {
        const HexRecord& record = records[i];
        if (!spans.empty() && record.address == spans.back().start + spans.back().size) {
            spans.back().size += record.length;
        } else {
            spans.push_back({record.address, record.length, i});
        }
    }
    return spans;
}

// Each part's buffer, 0xFF-filled, then the bytes of its records. Nothing when there are no
// parts (a file without data) or the records do not fill a part.
std::optional<std::vector<ImagePart>> BuildHexParts(const std::vector<PartSpan>& spans,
                                                    const std::vector<HexRecord>& records,
                                                    const std::vector<uint8_t>& bytes) {
    if (spans.empty()) {
        return std::nullopt;
    }
    std::vector<ImagePart> parts;
    parts.reserve(spans.size());
    for (const PartSpan& span : spans) {
        if (span.size > UINT32_MAX) {
            return std::nullopt;  // a part of 4 GB cannot be described
        }
        ImagePart part;
        part.start = span.start;
        part.size = static_cast<uint32_t>(span.size);
        part.data = std::shared_ptr<uint8_t[]>(new uint8_t[part.size]);
        std::fill_n(part.data.get(), part.size, uint8_t{0xFF});
        uint64_t filled = 0;
        for (size_t i = span.firstRecord; filled < span.size; ++i) {
            if (i >= records.size() || filled + records[i].length > span.size) {
                return std::nullopt;
            }
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(records[i].offset), records[i].length,
                        part.data.get() + filled);
            filled += records[i].length;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace

Hex2Bin::Hex2Bin(TextSink sink, HexMessageStyle style) : sink_(std::move(sink)), style_(style) {}

Hex2Bin::~Hex2Bin() = default;

int Hex2Bin::LoadHexFile(const char* text, size_t size) {
    parts_.clear();
    lastCheck_ = {};
    if (text == nullptr && size != 0) {
        return -1;
    }
    const std::string_view whole = WithoutTrailingPadding(std::string_view(text, size));
    // A NUL inside the text would cut the file short; refuse rather than load a part of it.
    if (whole.find('\0') != std::string_view::npos) {
        return -1;
    }
    lastCheck_ = CheckHexChecksums(whole);
    if (!lastCheck_.Passed()) {
        if (sink_) {
            sink_(HexCheckMessage(lastCheck_, style_));
        }
        return -1;
    }
    try {
        std::vector<HexRecord> records;
        std::vector<uint8_t> bytes;
        if (!ReadHexRecords(whole, records, bytes)) {
            return -1;
        }
        std::stable_sort(records.begin(), records.end(),
                         [](const HexRecord& a, const HexRecord& b) { return a.address < b.address; });
        std::optional<std::vector<ImagePart>> parts = BuildHexParts(MergeHexRecord(records), records, bytes);
        if (!parts) {
            return -1;
        }
        parts_ = std::move(*parts);
    } catch (const std::bad_alloc&) {
        parts_.clear();
        return -1;
    }
    return 0;
}

}  // namespace qz::imagefile
