// Image files on disk: which reader a file name chooses, and reading a whole file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::imagefile {

enum class ImageFileKind { Hex, Mot, Bin };

// Chosen by the name's last three characters in any case: "HEX", "MOT", anything else BIN
// (so .s19, .srec and .ihx files are read as BIN).
ImageFileKind ImageFileKindOf(std::string_view path);

// The largest image file read whole (256 MB).
inline constexpr uint64_t kMaxImageFileBytes = 256ull << 20;

enum class FileReadStatus {
    Ok,
    CannotOpen,  // missing, unreadable, or not a regular file
    NoBuffer,    // larger than the cap, or no memory for it
};

struct FileReadResult {
    FileReadStatus status = FileReadStatus::CannotOpen;
    std::vector<uint8_t> bytes;
    int error = 0;            // errno of a failed open or read (CannotOpen)
    bool notRegular = false;  // a folder, FIFO or device (CannotOpen)
};

// Reads the whole regular file in binary; never holds more than `maxBytes` of it.
FileReadResult ReadWholeFile(const std::string& path, uint64_t maxBytes = kMaxImageFileBytes);

// Why `result` gives no bytes, naming `path` ("Could not read the file x: not a regular
// file."), without a line end; empty when it holds at least one byte.
std::string FileReadProblem(const std::string& path, const FileReadResult& result);

}  // namespace qz::imagefile
