/*
 * Picks a reader kind from the end of a path, loads a regular file into memory under a size cap,
 * and turns a failed load into a sentence for the user. The read goes through a guard object,
 * checks type and size on the open descriptor, then copies chunks until end of file. Its result
 * begins as CannotOpen and becomes Ok only after the last chunk, so an early return cannot pass
 * for success. The problem text is built from that same result.
 */
#include "imagefile/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace qz::imagefile {
namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, when its number may already belong to
    // another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

ImageFileKind ImageFileKindOf(std::string_view path) {
    // With fewer than three characters size() - 3 would wrap around and substr would throw.
    if (path.size() < 3) {
        return ImageFileKind::Bin;
    }
    std::string ending;
    for (char c : path.substr(path.size() - 3)) {
        ending += Upper(c);
    }
    if (ending == "HEX") {
        return ImageFileKind::Hex;
    }
    if (ending == "MOT") {
        return ImageFileKind::Mot;
    }
    return ImageFileKind::Bin;
}

FileReadResult ReadWholeFile(const std::string& path, uint64_t maxBytes) {
    FileReadResult result;
    // Non-blocking, so that naming a FIFO does not wait for a writer; only regular files are
    // read.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    // When open fails, fstat is skipped, so errno still belongs to open.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.notRegular = true;
        return result;
    }
    // A file of exactly maxBytes passes. Testing here keeps an oversized file from reaching the
    // reserve below.
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        result.status = FileReadStatus::NoBuffer;
        return result;
    }
    try {
        result.bytes.reserve(static_cast<size_t>(info.st_size));
        // The file may grow while it is read: reading stops one chunk past the cap.
        uint8_t chunk[64 * 1024];
        while (true) {
            const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                result.bytes = {};
                result.error = errno;
                return result;
            }
            if (got == 0) {
                break;
            }
            // Tested before appending, so bytes stays within maxBytes even if the file has
            // outgrown the size fstat gave.
            if (result.bytes.size() + static_cast<uint64_t>(got) > maxBytes) {
                result.bytes = {};
                result.status = FileReadStatus::NoBuffer;
                return result;
            }
            result.bytes.insert(result.bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        result.bytes = {};
        result.status = FileReadStatus::NoBuffer;
        return result;
    }
    result.status = FileReadStatus::Ok;
    return result;
}

std::string FileReadProblem(const std::string& path, const FileReadResult& result) {
    const std::string prefix = "Could not read the file " + path + ": ";
    switch (result.status) {
        case FileReadStatus::Ok:
            // A read that succeeds with zero bytes still gets a message.
            return result.bytes.empty() ? "The file " + path + " is empty." : "";
        case FileReadStatus::NoBuffer:
            return prefix + "too large to hold.";
        case FileReadStatus::CannotOpen:
            break;
    }
    if (result.notRegular) {
        return prefix + "not a regular file.";
    }
    return prefix + (result.error != 0 ? std::strerror(result.error) : "unknown error") + ".";
}

}  // namespace qz::imagefile
