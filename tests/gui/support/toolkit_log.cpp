#include "toolkit_log.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace qz::gui::testing {

namespace {

// GLib's log interface, found in the process at run time (the toolkit brought the library in; its
// headers are not needed for three functions). Levels as GLib numbers them.
using LogFunc = void (*)(const char* domain, int level, const char* message, void* data);
using SetDefaultHandler = LogFunc (*)(LogFunc handler, void* data);
constexpr int kLevelError = 1 << 2;
constexpr int kLevelCritical = 1 << 3;
constexpr int kLevelWarning = 1 << 4;

LogFunc g_defaultHandler = nullptr;

const char* LevelName(int level) {
    if ((level & kLevelError) != 0)
        return "ERROR";
    if ((level & kLevelCritical) != 0)
        return "CRITICAL";
    return "WARNING";
}

// May run on any thread the libraries log from.
void OnLog(const char* domain, int level, const char* message, void* data) {
    if (g_defaultHandler != nullptr)
        g_defaultHandler(domain, level, message, data);
    if ((level & (kLevelError | kLevelCritical | kLevelWarning)) == 0)
        return;
    const std::string text = std::string(domain != nullptr ? domain : "") + "-" + LevelName(level) + ": " +
                             (message != nullptr ? message : "");
    // Outside a test (the bench's own start and end) there is nothing to fail.
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        ADD_FAILURE() << "the toolkit logged " << text;
}

}  // namespace

void CatchToolkitWarnings() {
    auto setDefault = reinterpret_cast<SetDefaultHandler>(dlsym(RTLD_DEFAULT, "g_log_set_default_handler"));
    g_defaultHandler = reinterpret_cast<LogFunc>(dlsym(RTLD_DEFAULT, "g_log_default_handler"));
    if (setDefault == nullptr || g_defaultHandler == nullptr) {
        ADD_FAILURE() << "the toolkit's log functions are not in the process";
        return;
    }
    setDefault(&OnLog, nullptr);
}

}  // namespace qz::gui::testing
