// Feeds any bytes to the Intel HEX reader and checks what it promises about the parts.
#include "imagefile/hex2bin.h"
#include "imagefile/image_checksums.h"
#include "imagefile/parts_overlap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qz::imagefile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HexMessageStyle style = (size % 2 == 0) ? HexMessageStyle::Window : HexMessageStyle::Console;
    int texts = 0;
    Hex2Bin reader(
        [&](const std::string& text) {
            if (text.empty()) {
                std::abort();
            }
            ++texts;
        },
        style);
    const int result = reader.LoadHexFile(reinterpret_cast<const char*>(data), size);
    const std::vector<ImagePart> parts = reader.GetParts();
    if (texts > 1 || (result != 0 && !parts.empty()) || (result == 0 && (parts.empty() || texts != 0))) {
        std::abort();
    }
    uint64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const ImagePart& part = parts[i];
        // Parts are sorted, hold at least one byte, stay in the 32-bit address space and,
        // with two digits per byte, hold at most half the text.
        if (part.size == 0 || part.data == nullptr || uint64_t{part.start} + part.size > 0x100000000ull ||
            (i > 0 && part.start < parts[i - 1].start)) {
            std::abort();
        }
        total += part.size;
        // Reads every byte of the part, so an undersized buffer shows up under ASan.
        (void)WordChecksum(part.data.get(), part.size, part.start);
        (void)ByteChecksum(part.data.get(), part.size, part.start);
    }
    if (total > size / 2) {
        std::abort();
    }
    (void)PartsOverlap(parts);
    return 0;
}
