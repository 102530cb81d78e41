// Intel HEX text for the offline-image dialog's tests: one file holding several parts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qz::test_support {

// Intel HEX text holding `size` bytes at each `start` (data bytes: low address byte).
inline std::string HexText(const std::vector<std::pair<uint32_t, uint32_t>>& parts) {
    std::string out;
    auto record = [&out](uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
        // The checksum is the two's complement of the byte sum, kept to 8 bits. For type 4 with
        // data 08 00 the sum is 02+04+08 = 0E, so the record is :020000040800F2.
        uint8_t sum = uint8_t(data.size()) + uint8_t(offset >> 8) + uint8_t(offset) + type;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ":%02X%04X%02X", unsigned(data.size()), unsigned(offset),
                      unsigned(type));
        out += buffer;
        for (const uint8_t byte : data) {
            std::snprintf(buffer, sizeof buffer, "%02X", unsigned(byte));
            out += buffer;
            sum += byte;
        }
        std::snprintf(buffer, sizeof buffer, "%02X\n", unsigned(uint8_t(-sum)));
        out += buffer;
    };
    for (const auto& [start, size] : parts) {
        // No 16-bit upper half equals this value, so each non-empty part opens with its own type 4
        // address record.
        uint32_t upper = 0xFFFFFFFF;
        for (uint32_t address = start; address < start + size;) {
            if (address >> 16 != upper) {
                upper = address >> 16;
                record(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
            }
            // A record must not cross a 64 KB boundary, since its offset has 16 bits. From
            // 0x0800FFF8 with 16 bytes, 8 are written, then a new type 4 record, then 8 more.
            const uint32_t count =
                std::min<uint32_t>({16, start + size - address, 0x10000 - (address & 0xFFFF)});
            std::vector<uint8_t> data(count);
            for (uint32_t i = 0; i < count; ++i) {
                data[i] = uint8_t(address + i);
            }
            record(0, uint16_t(address), data);
            address += count;
        }
    }
    record(1, 0, {});
    return out;
}

}  // namespace qz::test_support
