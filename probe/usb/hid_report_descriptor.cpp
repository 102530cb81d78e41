/*
 * Walks a HID report descriptor item by item, adds up the bits of each report and turns the
 * largest of each kind into a byte length. Size, count and report id are running state that later
 * input, output and feature items use, so items must be handled strictly in order. The hidraw
 * reader fetches the descriptor from sysfs and passes it to the same parser.
 */
#include "probe/usb/hid_report_descriptor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace qz::probe {

namespace {

// Short-item tags (type bits included) of the HID class definition.
constexpr uint8_t kMainInput = 0x80;
constexpr uint8_t kMainOutput = 0x90;
constexpr uint8_t kMainFeature = 0xB0;
constexpr uint8_t kGlobalReportSize = 0x74;
constexpr uint8_t kGlobalReportId = 0x84;
constexpr uint8_t kGlobalReportCount = 0x94;
constexpr uint8_t kGlobalPush = 0xA4;
constexpr uint8_t kGlobalPop = 0xB4;
constexpr uint8_t kLongItem = 0xFE;

struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

uint16_t ToLength(uint64_t bits) {
    // Rounds up to whole bytes first: 512 bits give 64 + 1 = 65, and 513 bits give 65 + 1 = 66.
    // The cap below keeps an oversized sum from wrapping in 16 bits.
    const uint64_t bytes = (bits + 7) / 8 + 1;  // plus the report-id byte
    return static_cast<uint16_t>(std::min<uint64_t>(bytes, 0xFFFF));
}

}  // namespace

std::optional<HidReportLengths> ParseHidReportLengths(std::span<const uint8_t> d) {
    Globals g;
    std::vector<Globals> stack;
    // Bits per (kind, report id).
    std::map<std::pair<uint8_t, uint32_t>, uint64_t> bits;
    size_t pos = 0;
    while (pos < d.size()) {
        const uint8_t prefix = d[pos];
        // Must be tested before the short-item decoding, which would read the low bits of 0xFE as
        // a two-byte item. A long item has three header bytes plus the data length held in its
        // second byte.
        if (prefix == kLongItem) {
            if (pos + 1 >= d.size())
                return std::nullopt;
            const size_t total = 3u + d[pos + 1];
            if (d.size() - pos < total)
                return std::nullopt;
            pos += total;
            continue;
        }
        // The size code 3 means four data bytes, not three. For example, 0x75 0x08 splits into
        // size code 1 and tag 0x74, which sets reportSize to 8.
        static constexpr size_t kSizes[] = {0, 1, 2, 4};
        const size_t size = kSizes[prefix & 3];
        // pos is below d.size() here, so the unsigned subtraction cannot wrap.
        if (d.size() - pos - 1 < size)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value |= static_cast<uint32_t>(d[pos + 1 + i]) << (8 * i);
        const uint8_t tag = prefix & 0xFC;
        switch (tag) {
            case kGlobalReportSize:
                g.reportSize = value;
                break;
            case kGlobalReportCount:
                g.reportCount = value;
                break;
            case kGlobalReportId:
                g.reportId = value;
                break;
            case kGlobalPush:
                stack.push_back(g);
                break;
            case kGlobalPop:
                // A pop without a matching push is ignored and does not make the descriptor
                // malformed.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            case kMainInput:
            case kMainOutput:
            case kMainFeature:
                // One report may be spread over several main items, so their bits add up under its
                // kind and id. The product is widened to 64 bits because both factors come
                // straight from the descriptor.
                bits[{tag, g.reportId}] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
                break;
            default:
                break;
        }
        pos += 1 + size;
    }
    HidReportLengths lengths;
    for (const auto& [key, n] : bits) {
        // Reports with different ids are separate, so the longest counts and not their sum. A kind
        // that never appears keeps length 0.
        const uint16_t len = ToLength(n);
        if (key.first == kMainInput)
            lengths.input = std::max(lengths.input, len);
        if (key.first == kMainOutput)
            lengths.output = std::max(lengths.output, len);
        if (key.first == kMainFeature)
            lengths.feature = std::max(lengths.feature, len);
    }
    return lengths;
}

std::optional<HidReportLengths> ReadHidrawReportLengths(const std::string& devicePath) {
    const auto slash = devicePath.rfind('/');
    const std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    // The name becomes part of a sysfs path, so anything not starting with "hidraw" or containing
    // ".." is turned down.
    if (node.rfind("hidraw", 0) != 0 || node.find("..") != std::string::npos)
        return std::nullopt;
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> descriptor;
    char c;
    // Bounds the read at 4096 bytes. An empty file still parses and yields three zero lengths, not
    // nullopt.
    while (descriptor.size() < 4096 && in.get(c))
        descriptor.push_back(static_cast<uint8_t>(c));
    return ParseHidReportLengths(descriptor);
}

}  // namespace qz::probe
