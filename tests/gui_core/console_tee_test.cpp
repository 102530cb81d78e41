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

}  // namespace
