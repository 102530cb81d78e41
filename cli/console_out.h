// Where the console programmer's texts go. One lock orders the main thread's texts and the
// timer's progress dots; tests capture the texts instead of printing them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qz::cli {

class ConsoleOut {
public:
    using Sink = std::function<void(std::string_view)>;

    ConsoleOut();  // standard output, flushed after every text
    explicit ConsoleOut(Sink sink);

    void Write(std::string_view text);
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::mutex lock_;
    Sink sink_;
};

// printf into a string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qz::cli
