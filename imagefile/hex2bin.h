// Intel HEX reader: turns the text of a HEX file into sorted, merged image parts.
#pragma once

#include "imagefile/hex_checksum_pass.h"
#include "imagefile/image_part.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::imagefile {

// Receives the reader's own texts (those of the checksum pass), without a line end.
using TextSink = std::function<void(const std::string&)>;

class Hex2Bin {
public:
    explicit Hex2Bin(TextSink sink = {}, HexMessageStyle style = HexMessageStyle::Window);
    virtual ~Hex2Bin();

    // Reads the whole file text (not terminated; never read past text + size). 0 on success,
    // -1 on failure with no parts left. Trailing NUL or Ctrl-Z padding is ignored; any other
    // NUL fails the load.
    int LoadHexFile(const char* text, size_t size);
    int LoadHexFile(std::string_view text) { return LoadHexFile(text.data(), text.size()); }

    // The parts of the last successful load in ascending start order; the copies share the
    // data buffers with the reader.
    std::vector<ImagePart> GetParts() const { return parts_; }

    // Why the last checksum pass failed (or None).
    const HexCheckResult& LastCheck() const { return lastCheck_; }

private:
    TextSink sink_;
    HexMessageStyle style_;
    HexCheckResult lastCheck_;
    std::vector<ImagePart> parts_;
};

}  // namespace qz::imagefile
