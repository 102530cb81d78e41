/*
 * Turns the bytes of a descriptor into command lines, one per call of Next, and loads a whole
 * command file through the same reader. Next takes characters from a 4096-byte buffer and calls
 * Fill when pos_ meets len_, so bytes read past one line end wait there for the next call. Fill
 * sleeps in poll, watches the quit flag and the wake descriptor, and counts bytes against the
 * limit. Its false has several causes, which interrupted_ and overLimit_ tell apart.
 */
#include "cli/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace qz::cli {

LineReader::LineReader(int fd, int wakeFd, const std::atomic<bool>* quit)
    : fd_(fd), wakeFd_(wakeFd), quit_(quit) {}

bool LineReader::Fill() {
    for (;;) {
        if (quit_ != nullptr && quit_->load()) {
            interrupted_ = true;
            return false;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;  // the quit flag is checked above
            return false;
        }
        // Tested before the read, so when both descriptors are ready the interruption wins and the
        // input stays unread.
        if (wakeFd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
            interrupted_ = true;
            return false;
        }
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytesRead_ += static_cast<uint64_t>(n);
        // The block that passes the limit is dropped whole, but earlier blocks have already gone
        // out as lines. With a limit of 5000, a first read of 4096 bytes is used and a second full
        // one is not.
        if (bytesRead_ > byteLimit_) {
            overLimit_ = true;
            return false;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(n);
        return true;
    }
}

LineStatus LineReader::Next(std::string& line) {
    line.clear();
    bool tooLong = false;
    bool hasNul = false;
    bool any = false;
    for (;;) {
        if (pos_ == len_ && !Fill()) {
            if (interrupted_)
                return LineStatus::Interrupted;
            if (!any)
                return LineStatus::End;
            break;  // a last line without a line end
        }
        any = true;
        const char c = buffer_[pos_++];
        if (c == '\n')
            break;
        hasNul = hasNul || c == '\0';
        if (tooLong)
            continue;
        // One more than the limit is kept so that a CR before the line end still fits.
        if (line.size() > kMaxLineChars) {
            tooLong = true;
            line.clear();
            continue;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // With a limit of 255, 255 characters and a CR are stored as 256 and pass once the CR is gone;
    // 256 characters without a CR are refused here, and a 257th sets tooLong in the loop.
    if (tooLong || line.size() > kMaxLineChars) {
        line.clear();
        return LineStatus::TooLong;
    }
    if (hasNul) {
        line.clear();
        return LineStatus::HasNul;
    }
    return LineStatus::Line;
}

CommandFileContents ReadCommandFile(const std::string& name, const std::atomic<bool>* quit,
                                    uint64_t maxBytes) {
    CommandFileContents file;
    const std::string tooLarge =
        "The command file " + name + " is larger than " + std::to_string(maxBytes) + " bytes.\n";
    if (name.empty())
        return file;
    // Non-blocking, so that naming a FIFO does not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        file.refusal = "Could not open the command file " + name + ": " + std::strerror(errno) + ".\n";
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A device or pipe may never end (/dev/zero, /dev/urandom).
        file.refusal = "The command file " + name + " is not a regular file.\n";
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        file.refusal = tooLarge;
    }
    if (!file.refusal.empty()) {
        ::close(fd);
        return file;
    }
    LineReader reader(fd, -1, quit);
    reader.SetByteLimit(maxBytes);  // the file may grow while it is read
    std::string text;
    for (;;) {
        const LineStatus status = reader.Next(text);
        if (status == LineStatus::Line) {
            if (!text.empty())
                file.lines.push_back({text, status});
        } else if (status == LineStatus::TooLong || status == LineStatus::HasNul) {
            // A dropped line keeps its place in the list, so the caller can tell where it stood.
            file.lines.push_back({{}, status});
        } else {
            break;
        }
    }
    ::close(fd);
    if (reader.OverByteLimit()) {
        // Lines gathered before the limit was passed go too, so a file is never given in part for
        // its size.
        file.lines.clear();
        file.refusal = tooLarge;
    }
    return file;
}

}  // namespace qz::cli
