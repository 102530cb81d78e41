#include "cli/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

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
        if (wakeFd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
            interrupted_ = true;
            return false;
        }
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pos_ = 0;
        len_ = static_cast<size_t>(n);
        return true;
    }
}

LineStatus LineReader::Next(std::string& line) {
    line.clear();
    bool tooLong = false;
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
        if (tooLong)
            continue;
        // One more than the limit is kept so that a CR before the line end still fits.
        if (c == '\0' || line.size() > kMaxLineChars) {
            tooLong = true;
            line.clear();
            continue;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (tooLong || line.size() > kMaxLineChars) {
        line.clear();
        return LineStatus::TooLong;
    }
    return LineStatus::Line;
}

std::vector<CommandFileLine> ReadCommandFile(const std::string& name, const std::atomic<bool>* quit) {
    std::vector<CommandFileLine> lines;
    if (name.empty())
        return lines;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lines;
    LineReader reader(fd, -1, quit);
    std::string text;
    for (;;) {
        const LineStatus status = reader.Next(text);
        if (status == LineStatus::Line) {
            if (!text.empty())
                lines.push_back({text, false});
        } else if (status == LineStatus::TooLong) {
            lines.push_back({{}, true});
        } else {
            break;
        }
    }
    ::close(fd);
    return lines;
}

}  // namespace qz::cli
