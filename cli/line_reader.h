// Reads command lines from a descriptor (the terminal, a pipe or a command file). A line longer
// than a command line may be is refused whole: its characters are dropped up to its line end, so
// its tail never reads as a line of its own.
#pragma once

#include "cli/arguments.h"

#include <atomic>
#include <string>
#include <vector>

namespace qz::cli {

enum class LineStatus {
    Line,         // `line` holds the text, without its line end and a trailing CR
    TooLong,      // a line of more than kMaxLineChars characters (or with a NUL) was dropped
    End,          // end of input or a read error
    Interrupted,  // the wake descriptor became readable or `quit` was set
};

class LineReader {
public:
    // `wakeFd` (or -1) ends a blocked read when it becomes readable; `quit` (or null) is checked
    // when a read is interrupted by a signal.
    LineReader(int fd, int wakeFd = -1, const std::atomic<bool>* quit = nullptr);

    LineStatus Next(std::string& line);

private:
    bool Fill();  // false at end, error or interruption (see interrupted_)

    int fd_;
    int wakeFd_;
    const std::atomic<bool>* quit_;
    char buffer_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
    bool interrupted_ = false;
};

struct CommandFileLine {
    std::string text;
    bool tooLong = false;
};

// The non-empty lines of the file opened by exactly this name; nothing when it cannot be read.
std::vector<CommandFileLine> ReadCommandFile(const std::string& name,
                                             const std::atomic<bool>* quit = nullptr);

}  // namespace qz::cli
