// Reads command lines from a descriptor (the terminal, a pipe or a command file). A line longer
// than a command line may be is refused whole: its characters are dropped up to its line end, so
// its tail never reads as a line of its own.
#pragma once

#include "cli/arguments.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::cli {

enum class LineStatus {
    Line,         // `line` holds the text, without its line end and a trailing CR
    TooLong,      // a line of more than kMaxLineChars characters was dropped
    HasNul,       // a line holding a NUL byte was dropped
    End,          // end of input, a read error or the byte limit
    Interrupted,  // the wake descriptor became readable or `quit` was set
};

class LineReader {
public:
    // `wakeFd` (or -1) ends a blocked read when it becomes readable; `quit` (or null) is checked
    // when a read is interrupted by a signal.
    LineReader(int fd, int wakeFd = -1, const std::atomic<bool>* quit = nullptr);

    LineStatus Next(std::string& line);

    // Reading ends (as at the end of input) once more than `maxBytes` have been read.
    void SetByteLimit(uint64_t maxBytes) { byteLimit_ = maxBytes; }
    bool OverByteLimit() const { return overLimit_; }

private:
    bool Fill();  // false at end, error or interruption (see interrupted_)

    int fd_;
    int wakeFd_;
    const std::atomic<bool>* quit_;
    char buffer_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
    bool interrupted_ = false;
    uint64_t byteLimit_ = UINT64_MAX;
    uint64_t bytesRead_ = 0;
    bool overLimit_ = false;
};

// The largest command file read (a command line is at most 255 characters).
inline constexpr uint64_t kMaxCommandFileBytes = 4ull << 20;

struct CommandFileLine {
    std::string text;
    LineStatus status = LineStatus::Line;  // Line, TooLong or HasNul (then `text` is empty)
};

struct CommandFileContents {
    std::vector<CommandFileLine> lines;
    std::string refusal;  // why the file was not read, as a line for the user; empty otherwise
};

// The non-empty lines of the regular file opened by exactly this name. A file that cannot be
// opened, is not a regular file or holds more than kMaxCommandFileBytes gives no lines and
// says why in `refusal` (an empty name gives neither).
CommandFileContents ReadCommandFile(const std::string& name, const std::atomic<bool>* quit = nullptr,
                                    uint64_t maxBytes = kMaxCommandFileBytes);

}  // namespace qz::cli
