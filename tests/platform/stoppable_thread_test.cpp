// The loop thread of both ends of the probe-sharing link: the stop wakes a loop blocked in its
// wait, joins it, and a new start runs again with the flag cleared.
#include "platform/stoppable_thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

using qz::platform::StoppableThread;

TEST(StoppableThread, TheStopWakesABlockedLoopJoinsItAndANewStartRunsAgain) {
    StoppableThread thread;
    std::atomic<int> runs{0};
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::atomic<bool> sawStop{false};
        // Blocks in a read that only the wake (a shutdown) ends, as the handshake loops block.
        const auto loop = [&] {
            ++runs;
            char byte = 0;
            while (!thread.StopRequested() && ::read(pair[0], &byte, 1) > 0) {
            }
            sawStop = thread.StopRequested();
        };
        ASSERT_TRUE(thread.Start(loop));
        EXPECT_TRUE(thread.Started());
        EXPECT_FALSE(thread.Start(loop)) << "one loop at a time";
        thread.Stop([&] { ::shutdown(pair[0], SHUT_RDWR); });
        EXPECT_FALSE(thread.Started());
        EXPECT_TRUE(sawStop.load());
        EXPECT_EQ(runs.load(), round);
        ::close(pair[0]);
        ::close(pair[1]);
    }
    thread.Stop();  // stopping a stopped thread does nothing
}

}  // namespace
