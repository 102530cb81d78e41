/*
 * Formats printf-style text of any length and passes each finished string, under a lock, to a sink
 * that is standard output unless the caller supplies another.
 */
#include "cli/console_out.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace qz::cli {
namespace {

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays usable for
    // the second pass.
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // n leaves out the terminator: 255 characters fit here, 256 need the larger buffer.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

ConsoleOut::ConsoleOut()
    : sink_([](std::string_view text) {
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
      }) {}

ConsoleOut::ConsoleOut(Sink sink) : sink_(std::move(sink)) {}

void ConsoleOut::Write(std::string_view text) {
    std::lock_guard<std::mutex> hold(lock_);
    sink_(text);
}

void ConsoleOut::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    Write(text);
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

}  // namespace qz::cli
