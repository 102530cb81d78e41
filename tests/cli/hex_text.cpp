/*
 * Builds Intel HEX text for the tests: HexRecord formats one record with its checksum, and
 * HexImage cuts data into 16-byte records, adds address records and closes with the end record.
 */
#include "temp_dir.h"

#include "cli/console_out.h"

namespace qz::cli::testing {

std::string HexRecord(uint32_t offset, const std::vector<uint8_t>& data, uint8_t type) {
    uint32_t sum = static_cast<uint32_t>(data.size()) + ((offset >> 8) & 0xFF) + (offset & 0xFF) + type;
    std::string line = Format(":%02X%04X%02X", static_cast<unsigned>(data.size()), offset & 0xFFFF, type);
    for (uint8_t b : data) {
        line += Format("%02X", b);
        sum += b;
    }
    // The checksum brings the low byte of the sum to zero: 0x0E gives F2. The outer mask turns
    // 0x100 into 00.
    return line + Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

std::string HexImage(uint32_t address, const std::vector<uint8_t>& data) {
    std::string text;
    // No 16-bit value equals this, so the first chunk gets an address record; later ones follow
    // when the upper half changes.
    uint32_t upper = 0xFFFFFFFF;
    for (size_t i = 0; i < data.size(); i += 16) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        if ((at >> 16) != upper) {
            upper = at >> 16;
            text += HexRecord(0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}, 4);
        }
        const size_t n = std::min<size_t>(16, data.size() - i);
        text +=
            HexRecord(at & 0xFFFF, std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(i),
                                                        data.begin() + static_cast<std::ptrdiff_t>(i + n)));
    }
    return text + ":00000001FF\n";
}

}  // namespace qz::cli::testing
