// Reconnecting to a probe, as a production line does per chip, leaks nothing.
#include "tests/support/probe_test_support.h"

#include <dirent.h>

namespace qz::probe::testing {
namespace {

size_t OpenDescriptorCount() {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n;
}

class DescriptorTest : public ProbeLibraryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DescriptorTest, AThousandOpenCloseCyclesLeaveTheOpenDescriptorsUnchanged) {
    SimFixture sim(ScenarioOf({Probe(GetParam(), "P1"), Probe(GetParam(), "P2")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 2);
    // One cycle first, so the bus connection and the lock file are open before counting.
    ASSERT_EQ(HIDDev_SelectIndex("P1"), 0u);
    ASSERT_EQ(HIDDev_Open(), 0u);
    ASSERT_EQ(HIDDev_Close(), 0u);
    const size_t descriptors = OpenDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(HIDDev_SelectIndex(i % 2 ? "P1" : "P2"), 0u);
        ASSERT_EQ(HIDDev_Open(), 0u) << "cycle " << i;
        // Every tenth cycle opens twice, as a host that reconnects without closing.
        if (i % 10 == 0) {
            ASSERT_EQ(HIDDev_Open(), 0u);
        }
        ASSERT_EQ(HIDDev_Close(), 0u) << "cycle " << i;
        if (i % 100 == 99) {
            ASSERT_GT(HIDDev_GetDeviceNum(buffers.get()), 0);
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(sim.OpenHandleCount(), 0u) << "device handles left open on the bus";
}

INSTANTIATE_TEST_SUITE_P(Transports, DescriptorTest, ::testing::Values("hid", "bulk"));

}  // namespace
}  // namespace qz::probe::testing
