/*
 * Turns a path into a loaded image: the file is read whole, its name selects the decoding, and the
 * outcome is a single buffer or a list of parts. HEX and S-record data bring their own addresses,
 * while a BIN image gets its address from a hook after the read has succeeded. Decoding failures
 * are told through the hooks, and a read failure or a cancel returns nothing without a word. The
 * closing report is a separate call that works on the finished image.
 */
#include "imagefile/image_open.h"

#include "imagefile/hex2bin.h"
#include "imagefile/mot_reader.h"
#include "imagefile/parts_overlap.h"

#include <cstdio>

namespace qz::imagefile {
namespace {

// Calling an empty std::function throws, so a hook the caller left unset is skipped.
void Tell(const std::function<void(const std::string&)>& hook, const std::string& text) {
    if (hook) {
        hook(text);
    }
}

std::string PartLine(size_t index, const ImagePart& part) {
    // The longest line takes 65 bytes with its terminator: a 20-digit index and two 8-digit
    // hexadecimal numbers. A 500-byte first part at 0x8000 gives "part0: address = 0x00008000,size
    // = 0x1F4".
    char line[96];
    std::snprintf(line, sizeof line, "part%zu: address = 0x%08X,size = 0x%X", index,
                  static_cast<unsigned>(part.start), static_cast<unsigned>(part.size));
    return line;
}

std::optional<LoadedImage> OpenHex(const std::string& path, const std::vector<uint8_t>& bytes,
                                   const ImageOpenHooks& hooks) {
    Hex2Bin reader(hooks.showMessage, HexMessageStyle::Window);
    if (reader.LoadHexFile(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != 0) {
        Tell(hooks.showMessage, "Fail to open this hex file.");
        Tell(hooks.showOutput, "Fail to open the file : " + path);
        return std::nullopt;
    }
    std::vector<ImagePart> parts = reader.GetParts();
    // Listed before the overlap test, so the output pane shows the parts even when the image is
    // then refused.
    for (size_t i = 0; i < parts.size(); ++i) {
        Tell(hooks.showOutput, PartLine(i, parts[i]));
    }
    if (PartsOverlap(parts)) {
        Tell(hooks.showMessage, "Error: Areas overlap.");
        return std::nullopt;
    }
    return MultiPartImage(std::move(parts));
}

}  // namespace

std::optional<LoadedImage> OpenImageFile(const std::string& path, const ImageOpenHooks& hooks,
                                         uint64_t maxSpan, uint64_t maxFileBytes) {
    // Linux file names are bytes, so no locale switch is needed to open them.
    FileReadResult file = ReadWholeFile(path, maxFileBytes);
    if (file.status != FileReadStatus::Ok) {
        return std::nullopt;  // unreadable file or no buffer: silent
    }
    switch (ImageFileKindOf(path)) {
        case ImageFileKind::Hex:
            return OpenHex(path, file.bytes, hooks);
        case ImageFileKind::Mot: {
            std::optional<MotImage> image =
                ParseMotImage(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size(), maxSpan);
            if (!image) {
                Tell(hooks.showMessage, "Fail to open this mot file.");
                Tell(hooks.showOutput, "Fail to open the file : " + path);
                return std::nullopt;
            }
            return SingleImage(std::move(*image));
        }
        case ImageFileKind::Bin:
            break;
    }
    // An unset hook counts as a cancel, since a BIN file carries no address of its own.
    const std::optional<uint32_t> address = hooks.askBinAddress ? hooks.askBinAddress() : std::nullopt;
    if (!address) {
        return std::nullopt;  // Cancel is silent
    }
    return SingleImage(std::move(file.bytes), *address);
}

void ReportImageOpened(const std::string& path, const LoadedImage& image, const ImageOpenHooks& hooks) {
    char checksum[48];
    std::snprintf(checksum, sizeof checksum, "Checksum value is 0x%08X",
                  static_cast<unsigned>(ImageByteSum(image)));
    Tell(hooks.showOutput, "Path of file opened : " + path);
    Tell(hooks.showOutput, checksum);
}

}  // namespace qz::imagefile
