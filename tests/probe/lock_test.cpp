// The cross-process lock: raw exchanges of two processes never interleave.
#include "platform/lock_file.h"
#include "probe/probe_claim.h"
#include "probe_test_support.h"

#include <spawn.h>
#include <sys/wait.h>

#include <map>

extern char** environ;

namespace qz::probe::testing {
namespace {

// Returns the child's process id, or -1 if it could not be started. The first argument must be the
// program's path, since posix_spawn does not search PATH.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the call; the null entry added
    // below ends the list as posix_spawn requires.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waits for the child and reaps it. A child ended by a signal has no exit code and gives -1, which
// no expected code equals.
int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ProbeLockTest, TwoProcessesExchangingInALoopNeverInterleave) {
    SimFixture sim(ScenarioOf({Probe("bulk", "LEFT"), Probe("bulk", "RIGHT")}));
    // Below 256, so that the round still fits the single byte lock_peer puts it in.
    constexpr int kRounds = 150;
    const pid_t left = Spawn({LOCK_PEER_PATH, "LEFT", "1", std::to_string(kRounds)});
    // Both are started before either is waited for; otherwise their loops would run one after the
    // other and prove nothing.
    const pid_t right = Spawn({LOCK_PEER_PATH, "RIGHT", "2", std::to_string(kRounds)});
    ASSERT_GT(left, 0);
    ASSERT_GT(right, 0);
    EXPECT_EQ(WaitExit(left), 0);
    EXPECT_EQ(WaitExit(right), 0);

    // In the bus's global order, the two requests of each QZDAP_Commands call are adjacent
    // among all vendor requests: nobody else's request came between them.
    std::vector<std::vector<uint8_t>> vendor;
    for (const auto& r : sim.Trace()) {
        if (r.direction == qz::sim::TraceDirection::HostToProbe && !r.bytes.empty() && r.bytes[0] == 0xD2) {
            vendor.push_back(r.bytes);
        }
    }
    // Two processes with 150 rounds of two requests each make 600.
    ASSERT_EQ(vendor.size(), static_cast<size_t>(4 * kRounds));
    std::map<uint8_t, int> pairs;
    // Goes through the trace two at a time. If the requests came as left 1, right 1, left 2, right
    // 2, the second would have place 1 instead of 2 and the check would fail at once.
    for (size_t i = 0; i + 1 < vendor.size(); i += 2) {
        ASSERT_EQ(vendor[i][3], 1) << "request " << i << " is not the first of a pair";
        ASSERT_EQ(vendor[i + 1][3], 2) << "request " << i + 1 << " interleaved";
        ASSERT_EQ(vendor[i][1], vendor[i + 1][1]) << "pair " << i / 2 << " mixes two processes";
        ASSERT_EQ(vendor[i][2], vendor[i + 1][2]);
        ++pairs[vendor[i][1]];
    }
    EXPECT_EQ(pairs[1], kRounds);
    EXPECT_EQ(pairs[2], kRounds);
}

// A second program opening a HID probe (which the bus lets it do) would send its greeting
// into the first one's session: it is refused before anything is sent, until the first closes.
TEST(ProbeLockTest, AnOpenProbeIsRefusedToAnotherProcessUntilClosed) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1"), Probe("hid", "H2")}));
    ASSERT_EQ(QZDAP_DLL_Init(), 1);
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 2);
    ASSERT_EQ(HIDDev_SelectIndex("H1"), 0u);
    ASSERT_EQ(HIDDev_Open(), 0u);
    // Drops this process's own greeting, so that any write seen on H1 afterwards would come from
    // the other program.
    sim.ClearTrace();

    // 3 is the exit code of lock_peer when it cannot open the probe.
    EXPECT_EQ(WaitExit(Spawn({LOCK_PEER_PATH, "H1", "1", "1"})), 3);
    EXPECT_TRUE(sim.Writes("H1").empty()) << "the refused program sent nothing";
    EXPECT_EQ(WaitExit(Spawn({LOCK_PEER_PATH, "H2", "1", "1"})), 0) << "another probe is free";

    // This process may open its own probe again.
    ASSERT_EQ(HIDDev_Open(), 0u);
    // Closing gives the claim up, so the same peer that was refused above can now open H1.
    EXPECT_EQ(HIDDev_Close(), 0u);
    EXPECT_EQ(WaitExit(Spawn({LOCK_PEER_PATH, "H1", "1", "1"})), 0);
    QZDAP_DLL_DeInit();
}

TEST(ProbeLockTest, TheRefusalSaysTheProbeIsInUseByAnotherProgram) {
    // Two claims in one process compete just as two programs would, so no child process is needed
    // here.
    ProbeClaim other;
    ASSERT_TRUE(other.Take("SN 1", "/bus")) << other.Problem();
    ProbeClaim mine;
    EXPECT_FALSE(mine.Take("SN 1", "/bus"));
    EXPECT_EQ(mine.Problem(), "The probe SN 1 is in use by another program.");
    EXPECT_TRUE(mine.Take("SN 1", "/another-bus")) << "the same serial on another bus is another probe";
    // A slash cannot be part of a file name. If it were simply replaced by an underscore, these
    // two serials would share one lock.
    EXPECT_NE(ProbeClaim::LockName("a/b", ""), ProbeClaim::LockName("a_b", ""));
    other.Release();
    ProbeClaim again;
    EXPECT_TRUE(again.Take("SN 1", "/bus"));
    const std::string path = platform::LockFile::PathFor(ProbeClaim::LockName("SN 1", "/bus"));
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    again.Release();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a released claim leaves no file behind";
}

TEST(ProbeLockTest, TheLockIsHeldAgainstOtherOpenersUntilReleased) {
    platform::LockFile first, second;
    ASSERT_TRUE(first.Open("qz-lock-test"));
    ASSERT_TRUE(second.Open("qz-lock-test"));
    ASSERT_TRUE(first.Lock());
    // The lock belongs to the opener, not to the process: a second open in the same process is
    // refused as well. TryLock is used because Lock could wait here for a release that this same
    // thread has yet to make.
    EXPECT_FALSE(second.TryLock());
    first.Unlock();
    EXPECT_TRUE(second.TryLock());
    second.Unlock();
}

TEST(ProbeLockTest, ASymbolicLinkInPlaceOfTheLockFileIsRefused) {
    platform::LockFile folderMaker;
    ASSERT_TRUE(folderMaker.Open("qz-lock-test")) << folderMaker.Error();  // the lock folder exists
    const std::string path = platform::LockFile::PathFor("qz-lock-symlink-test");
    // Removes a link left by an interrupted run; symlink fails if the path exists.
    unlink(path.c_str());
    ASSERT_EQ(symlink("/tmp/qz-lock-target-that-must-not-be-created", path.c_str()), 0);
    platform::LockFile lock;
    EXPECT_FALSE(lock.Open("qz-lock-symlink-test"));
    // The link points to a file that does not exist. An open that followed it and created the file
    // would leave the target behind.
    EXPECT_NE(access("/tmp/qz-lock-target-that-must-not-be-created", F_OK), 0);
    unlink(path.c_str());
}

}  // namespace
}  // namespace qz::probe::testing
