/*
 * Fetches a part number's product-id texts from the chip-parameter library and packs them into the
 * length-prefixed list that PartNoBlockFields later splits again.
 */
#include "gui/maintenance/part_no_blob.h"

#include <array>
#include <cstring>

#include "chipdb/qz_mcu_dll.h"

namespace qz::maintenance {

namespace {

constexpr size_t kPidBufferBytes = 9;  // eight characters and a terminator, as the library fills them
constexpr int32_t kMostPids = 256;     // the library's count is outside data: bound the buffers

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

}  // namespace

std::vector<uint8_t> BuildPartNoBlob(int32_t specificPartNo, const char* partNumber) {
    std::vector<uint8_t> blob;
    if (specificPartNo == 0 || partNumber == nullptr) {
        return blob;
    }
    const int32_t count = QZ32MCU_GetMCUPartNoCount(partNumber);
    if (count <= 0 || count > kMostPids) {
        return blob;
    }
    // Sized once before the pointers are taken, so the buffers do not move while the library fills
    // them.
    std::vector<std::array<char, kPidBufferBytes>> texts(static_cast<size_t>(count));
    std::vector<char*> pointers;
    for (auto& text : texts) {
        text.fill('\0');
        pointers.push_back(text.data());
    }
    QZ32MCU_GetMCUPartNoPID(partNumber, pointers.data());
    AppendU32(blob, uint32_t(count));
    for (const auto& text : texts) {
        // strnlen stops at the buffer's end even without a terminator. Two texts of 8 characters
        // give 4 + 2 * (4 + 8) = 28 bytes.
        const size_t length = strnlen(text.data(), text.size());
        AppendU32(blob, uint32_t(length));
        blob.insert(blob.end(), text.begin(), text.begin() + long(length));
    }
    return blob;
}

}  // namespace qz::maintenance
