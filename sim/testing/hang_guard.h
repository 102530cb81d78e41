// Bounds for waits in tests. A test never measures speed: it waits for the event it expects
// (a line of output, a flag, a child's exit) and gives up only when the wait would otherwise
// never end. That guard is minutes, times QZ_TEST_TIMEOUT_SCALE from the environment, which
// the sanitizer test preset raises: a loaded or instrumented machine only makes tests slower.
#pragma once

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace qz::testing {

inline constexpr std::chrono::milliseconds kDefaultHangGuard = std::chrono::minutes(2);

// QZ_TEST_TIMEOUT_SCALE when it is a number of at least 1, else 1.
inline double TimeoutScale() {
    const char* text = std::getenv("QZ_TEST_TIMEOUT_SCALE");
    if (text == nullptr || *text == '\0')
        return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    return (*end == '\0' && scale >= 1.0 && scale <= 100.0) ? scale : 1.0;
}

// `base` scaled for this run: how long to wait before calling a wait a hang.
inline std::chrono::milliseconds HangGuard(std::chrono::milliseconds base = kDefaultHangGuard) {
    return std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(base.count()) * TimeoutScale()));
}

inline std::chrono::steady_clock::time_point HangDeadline(
    std::chrono::milliseconds base = kDefaultHangGuard) {
    return std::chrono::steady_clock::now() + HangGuard(base);
}

// Milliseconds left until `deadline`, as poll() takes them (0 once it has passed).
inline int PollMsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
}

// Waits until `done()` holds, checking every millisecond; false only when the guard ran out.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds base = kDefaultHangGuard) {
    const auto deadline = HangDeadline(base);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qz::testing
