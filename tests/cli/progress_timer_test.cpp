// The progress dots of long transfers, with a short timer period.
#include "cli/progress_timer.h"
#include "cli_fixture.h"
#include "sim/testing/hang_guard.h"

#include <thread>

namespace qz::cli::testing {
namespace {

using qz::testing::WaitUntil;

// The flag alone decides whether the running timer prints, so the test looks at the text with the
// flag clear, set, and cleared again.
TEST(ProgressTimer, PrintsDotsOnlyWhileTheFlagIsSet) {
    std::mutex lock;
    std::string text;
    ConsoleOut out([&](std::string_view t) {
        std::lock_guard<std::mutex> hold(lock);
        text.append(t);
    });
    std::atomic<bool> flag{false};
    ProgressTimer timer(out, flag, std::chrono::milliseconds(2));
    ASSERT_TRUE(timer.Start());
    // 20 ms spans about ten 2 ms periods, enough for a timer that ignored the flag to give itself
    // away.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(text, "");
    }
    // 399 leaves the flag clear and 400 sets it, which pins the threshold from both sides.
    BeginLongWrite(flag, 399);
    EXPECT_FALSE(flag);
    BeginLongWrite(flag, 400);
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return text.size() >= 2;
    }));
    // The line is ended while the timer still runs, so a late dot after the line end would fail
    // the comparison below.
    EndDotLine(flag, out);
    timer.Stop();
    EXPECT_FALSE(flag);
    // With five dots the text has six characters, and the expected string is five dots and one
    // line end. Reading without the lock relies on Stop having ended the printing.
    EXPECT_EQ(text, std::string(text.size() - 1, '.') + "\n");
    EndDotLine(flag, out);  // no second line end
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
}

// A read that lasts until the timer has printed dots: savebin shows them on their own line.
class SlowRead : public FakeZorlib {
public:
    std::function<bool()> dotsShown;
    int Read(uint8_t* buffer, uint32_t address, int32_t* length) override {
        // The result is dropped: if no dots appear, the read still completes and the checks after
        // the command report it.
        WaitUntil(dotsShown);
        return FakeZorlib::Read(buffer, address, length);
    }
};

TEST(ProgressTimer, SaveBinOfFourHundredBytesShowsDotsOnTheirOwnLine) {
    std::mutex lock;
    std::string text;
    ConsoleOut out([&](std::string_view t) {
        std::lock_guard<std::mutex> hold(lock);
        text.append(t);
    });
    CliState state;
    state.CliConnectState = kConnected;
    SlowRead lib;
    lib.dotsShown = [&] {
        std::lock_guard<std::mutex> hold(lock);
        // Searching from "]\n" keeps dots printed before that point from counting.
        const size_t opened = text.find("]\n");
        return opened != std::string::npos && text.find("..", opened) != std::string::npos;
    };
    ProgressTimer timer(out, state.LongWriteFlag, std::chrono::milliseconds(2));
    ASSERT_TRUE(timer.Start());
    CommandRunner runner(state, lib, out);
    // The length is hexadecimal: 0x190 is 400, the smallest count that sets the flag.
    EXPECT_EQ(runner.Execute("savebin /dev/null 20000000 190", kSaveBin), CommandOutcome::Succeeded);
    timer.Stop();
    const size_t dots = text.find('.', text.find(']'));
    ASSERT_NE(dots, std::string::npos) << text;
    const size_t end = text.find('\n', dots);
    EXPECT_EQ(text.substr(dots, end - dots), std::string(end - dots, '.'));
    EXPECT_EQ(text.substr(end + 1, 24), "Memory read successfully");
}

}  // namespace
}  // namespace qz::cli::testing
