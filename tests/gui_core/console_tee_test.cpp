// Standard output shown in the window too: each line handed on in order, line ends trimmed, a
// message without its line end handed on whole, and the original output back after the stop.
#include "gui/core/console_tee.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qz::gui::ConsoleTee;

TEST(ConsoleTee, HandsEachWrittenLineOnInOrderAndPutsStandardOutputBack) {
    std::mutex mutex;
    std::vector<std::string> lines;
    ConsoleTee tee;
    ASSERT_TRUE(tee.Start([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }));
    std::fputs("The probe SN 1 is in use by another program.\n", stdout);
    std::fputs("Libusb init failed\r\n\n", stdout);
    std::fputs("send failed", stdout);
    tee.Flush();  // the caller's own line would follow here: everything before it is handed on
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(lines, (std::vector<std::string>{"The probe SN 1 is in use by another program.",
                                                   "Libusb init failed", "send failed"}));
    }

    // A line far longer than any message comes in bounded pieces, nothing lost.
    const std::string longLine(9000, 'x');
    std::fputs((longLine + "\n").c_str(), stdout);
    tee.Stop();
    std::string joined;
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 4096u);
        joined += lines[i];
    }
    EXPECT_EQ(joined, longLine);

    const size_t before = lines.size();
    std::fputs("after the stop\n", stdout);
    std::fflush(stdout);
    EXPECT_EQ(lines.size(), before) << "the sink is not called once stopped";
}

// One action says a repeated line once; outside an action, and in the next one, it comes again.
// Standard output keeps every copy.
TEST(ConsoleTee, ALineRepeatedDuringOneActionIsHandedOnOnce) {
    std::mutex mutex;
    std::vector<std::string> lines;
    int copy[2];
    ASSERT_EQ(::pipe(copy), 0);
    const int saved = ::dup(STDOUT_FILENO);
    std::fflush(stdout);
    ::dup2(copy[1], STDOUT_FILENO);  // what the tee passes on, read back below
    ConsoleTee tee;
    ASSERT_TRUE(tee.Start([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }));
    const char* const inUse = "The probe SN 1 is in use by another program.\n";
    {
        const qz::gui::ConsoleAction action;
        for (int i = 0; i < 3; ++i) {
            std::fputs(inUse, stdout);
            std::fflush(stdout);
        }
        std::fputs("Connection failed!\n", stdout);
    }
    {
        const qz::gui::ConsoleAction action;
        std::fputs(inUse, stdout);
    }
    std::fputs(inUse, stdout);
    std::fputs(inUse, stdout);
    tee.Stop();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(copy[1]);
    std::string passed;
    char buffer[512];
    for (ssize_t n; (n = ::read(copy[0], buffer, sizeof buffer)) > 0;)
        passed.append(buffer, static_cast<size_t>(n));
    ::close(copy[0]);

    const std::string line = "The probe SN 1 is in use by another program.";
    EXPECT_EQ(lines, (std::vector<std::string>{line, "Connection failed!", line, line, line}));
    size_t copies = 0;
    for (size_t at = passed.find(line); at != std::string::npos; at = passed.find(line, at + 1))
        ++copies;
    EXPECT_EQ(copies, 6u) << passed;
}

}  // namespace
