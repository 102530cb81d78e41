// The probe-maintenance object against the simulated probes: listing and opening the chosen
// probe, and the probe's storage written, erased and read back in pieces.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "targets/target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using qz::maintenance::g_probeSerial;
using qz::maintenance::g_probeSerialMap;
using qz::maintenance::QZOffLoader;
using qz::probe::testing::Probe;
using qz::probe::testing::ProbeLibraryTest;
using qz::probe::testing::ScenarioOf;
using qz::sim::testing::SimFixture;
using Bytes = std::vector<uint8_t>;

// Tests how the maintenance object picks, lists and opens a normal probe, and how it erases,
// writes and reads that probe's storage. Choice and result pass through globals: g_probeSerial
// names the wanted probe, g_probeSerialMap receives the serials by index, and TargetConnectState
// tells whether a probe is open. The tests set these first, call AttachProbe or RefreshProbeList,
// then compare the globals and the simulator's trace. The storage calls come after a successful
// attach.
class OffLoaderSimTest : public ProbeLibraryTest {
protected:
    void SetUp() override {
        ProbeLibraryTest::SetUp();
        TargetConnectState = 0;
        g_probeSerial = SimpleStr();
        g_probeSerialMap.clear();
    }
    void TearDown() override {
        // sim_ is a member and is destroyed after TearDown, so the close still reaches a live
        // simulation.
        HIDDev_Close();
        TargetConnectState = 0;
        g_probeSerial = SimpleStr();
        g_probeSerialMap.clear();
        ProbeLibraryTest::TearDown();
    }
    void Start(std::vector<std::string> probes) { sim_ = std::make_unique<SimFixture>(ScenarioOf(probes)); }

    static std::map<int32_t, std::string> Serials() {
        std::map<int32_t, std::string> m;
        for (const auto& [index, text] : g_probeSerialMap)
            m[index] = text.GetText();
        return m;
    }

    std::unique_ptr<SimFixture> sim_;
    QZOffLoader probe_;
};

// The indexes follow the order of the probes in the scenario, and every probe is listed although
// just the chosen one is opened.
TEST_F(OffLoaderSimTest, AttachOpensTheChosenProbeAndListsEverySerial) {
    Start({Probe("hid", "H1"), Probe("bulk", "B1")});
    g_probeSerial = "B1";
    ASSERT_TRUE(probe_.AttachProbe());
    EXPECT_EQ(TargetConnectState, 1);
    EXPECT_EQ(std::string(HIDDev_GetCurDeviceSN()), "B1");
    EXPECT_EQ(HIDDev_GetUSBType(), 1);
    EXPECT_EQ(Serials(), (std::map<int32_t, std::string>{{0, "H1"}, {1, "B1"}}));
    EXPECT_TRUE(probe_.SetProbeKey()) << "the open probe answers";
}

// AttachProbe fills in indexes that are missing and leaves existing texts alone, so index 1 keeps
// OLD although H2 is there. RefreshProbeList clears the map instead.
TEST_F(OffLoaderSimTest, AttachKeepsTextsAlreadyListedUnderAnIndex) {
    Start({Probe("hid", "H1"), Probe("hid", "H2")});
    g_probeSerialMap[1] = "OLD";
    ASSERT_TRUE(probe_.AttachProbe());
    EXPECT_EQ(Serials(), (std::map<int32_t, std::string>{{0, "H1"}, {1, "OLD"}}));
}

// A serial that matches nothing does not fall back to another probe, and a failed attach lists
// nothing either.
TEST_F(OffLoaderSimTest, AProbeNoLongerPresentIsNotAttached) {
    Start({Probe("hid", "H1")});
    g_probeSerial = "GONE";
    EXPECT_FALSE(probe_.AttachProbe());
    EXPECT_EQ(TargetConnectState, 0);
    EXPECT_TRUE(sim_->Writes().empty()) << "nothing opened, nothing sent";
    EXPECT_TRUE(g_probeSerialMap.empty());
}

TEST_F(OffLoaderSimTest, AFailedConnectionCountsAsNoOpenProbe) {
    Start({Probe("bulk", "B1")});
    TargetConnectState = -1;
    ASSERT_TRUE(probe_.AttachProbe());
    EXPECT_EQ(TargetConnectState, 1);

    HIDDev_Close();
    // The state has to leave 1 again, because with an open probe RefreshProbeList returns true
    // without listing.
    TargetConnectState = -1;
    g_probeSerialMap.clear();
    ASSERT_TRUE(probe_.RefreshProbeList());
    EXPECT_EQ(Serials(), (std::map<int32_t, std::string>{{0, "B1"}}));
}

TEST_F(OffLoaderSimTest, WhileAProbeIsOpenNothingIsListedAgain) {
    Start({Probe("hid", "H1")});
    // No probe has really been opened here; the state word alone makes both calls return true
    // early and leave the map as it is.
    TargetConnectState = 1;
    g_probeSerialMap[5] = "KEPT";
    EXPECT_TRUE(probe_.AttachProbe());
    EXPECT_TRUE(probe_.RefreshProbeList());
    EXPECT_EQ(Serials(), (std::map<int32_t, std::string>{{5, "KEPT"}}));
}

TEST_F(OffLoaderSimTest, RefreshListsAfreshAndOpensNothing) {
    Start({Probe("hid", "H1"), Probe("bulk", "B1"), Probe("bulk", "B2")});
    g_probeSerialMap[7] = "STALE";
    ASSERT_TRUE(probe_.RefreshProbeList());
    EXPECT_EQ(Serials(), (std::map<int32_t, std::string>{{0, "H1"}, {1, "B1"}, {2, "B2"}}));
    EXPECT_EQ(TargetConnectState, 0);
    // Reading the serials must not leave a handle behind.
    EXPECT_EQ(sim_->OpenHandleCount(), 0u);
}

TEST_F(OffLoaderSimTest, WithNoProbeOnTheBusTheListIsEmpty) {
    Start({});
    g_probeSerialMap[0] = "STALE";
    // The old entry is removed even though the call fails, so a stale serial cannot be offered.
    EXPECT_FALSE(probe_.RefreshProbeList());
    EXPECT_TRUE(g_probeSerialMap.empty());
    EXPECT_FALSE(probe_.AttachProbe());
    EXPECT_EQ(TargetConnectState, 0);
}

TEST_F(OffLoaderSimTest, StorageIsErasedWrittenAndReadBackInPieces) {
    Start({Probe("bulk", "B1")});
    ASSERT_TRUE(probe_.AttachProbe());
    const uint32_t base = 0x08040000;
    Bytes data(0x900);
    // Stepping by 7 gives 256 different values before the pattern repeats, so a piece that lands a
    // few bytes off shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(probe_.EraseProbePages(base, uint32_t(data.size())));
    ASSERT_TRUE(probe_.WriteProbeStorage(base, int32_t(data.size()), data.data()));
    Bytes back(data.size(), 0xEE);
    ASSERT_TRUE(probe_.ReadProbeMemory(base, int32_t(back.size()), back.data()));
    EXPECT_EQ(back, data);

    // Starting one byte later makes the new data differ from what is stored: the first byte would
    // turn from 1 into 8. The range has to be erased before it can be written again.
    EXPECT_FALSE(probe_.WriteProbeStorage(base, 100, data.data() + 1)) << "the bytes are not erased";
    ASSERT_TRUE(probe_.EraseProbePages(base, 100));
    // Filled with 0 so that the 0xFF bytes compared below must come from the read.
    Bytes erased(100, 0);
    ASSERT_TRUE(probe_.ReadProbeMemory(base, 100, erased.data()));
    EXPECT_EQ(erased, Bytes(100, 0xFF));
}

TEST_F(OffLoaderSimTest, ARefusedEraseEndsTheErase) {
    Start({Probe("bulk", "B1",
                 R"("vendorCommands": {"faults": [{"command": "0xD3", "nth": 2, "status": 5}]})")});
    ASSERT_TRUE(probe_.AttachProbe());
    // Drops what attaching sent, so the count below covers the erase alone: one accepted command
    // and the refused second one.
    sim_->ClearTrace();
    EXPECT_FALSE(probe_.EraseProbePages(0x08040000, 0x2000));
    EXPECT_EQ(sim_->Writes("B1").size(), 2u) << "nothing after the refused erase";
    // The range runs from 0x0803F800 to 0x08040800. Its upper half lies in the storage used above,
    // yet the start below 0x08040000 makes the whole request fail.
    EXPECT_FALSE(probe_.EraseProbePages(0x0803F800, 0x1000)) << "the probe's own firmware";
}

}  // namespace
