// Probe detection against the simulated probes: the kind by product id, the firmware information
// of HID and bulk probes, the age flags, and the probe list shown in "Connect".
#include <gtest/gtest.h>

#include <map>

#include "QZDap.h"
#include "chipdb/qz_mcu_dll.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_detection.h"
#include "targets/target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::gui;
using qz::maintenance::g_probeKind;
using qz::maintenance::g_probeSerial;
using qz::maintenance::g_probeSerialMap;
using qz::maintenance::QZOffLoader;
using qz::probe::testing::Probe;
using qz::probe::testing::ProbeLibraryTest;
using qz::probe::testing::ScenarioOf;
using qz::sim::testing::SimFixture;

// Runs probe detection against simulated HID and bulk probes and checks the kind, version, UID and
// age flags that result. A test describes its probes as scenario text; the fixture builds the
// simulation from it, lists and attaches the probe, and runs detection. Results come back through
// global variables and through this view, which keeps the latest texts and collects the boxes. The
// globals outlive a test, so the fixture presets most of them beforehand, and a test that detects
// twice has to release the first probe in between.
struct RecordingView : DetectionView {
    std::vector<std::string> serials;
    std::string shown, firmware = "Unknown", uid = "Unknown";
    std::vector<std::string> boxes;
    void SetProbeChoices(const std::vector<std::string>& s, const std::string& v) override {
        serials = s;
        shown = v;
    }
    void SetFirmwareVersionText(const std::string& text) override { firmware = text; }
    void SetProbeUidText(const std::string& text) override { uid = text; }
    void ShowBox(const std::string& text) override { boxes.push_back(text); }
};

// The probe's memory as the second layout shows it: marker, version, information block (its fourth
// word the generation) and the probe microcontroller's UID.
std::string SecondLayout(uint32_t version, uint32_t generation) {
    // Writes the word least significant byte first, as the memory dump needs it: 39 becomes "27 00
    // 00 00 ". The trailing space lets words be joined directly.
    auto word = [](uint32_t w) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X %02X %02X %02X ", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF,
                      w >> 24);
        return std::string(text);
    };
    // A fragment without enclosing braces, to be placed among the properties of a probe. The
    // version sits at 0x0800901C here, while 0x0800401C holds the information block; in the first
    // layout that same address holds the version, so mixing up the layouts would show firmware 1.
    return R"("vendorCommands": {"memory": [)"
           R"({"address": "0x08004034", "bytes": "A5 5A A5 5A"},)"
           R"({"address": "0x0800901C", "bytes": ")" +
           word(version) +
           R"("},)"
           R"({"address": "0x0800401C", "bytes": ")" +
           word(1) + word(2) + word(3) + word(generation) +
           R"("},)"
           R"({"address": "0x1FFFF7E8", "bytes": "01 00 00 00 02 00 00 00 03 00 00 00"}]})";
}

class ProbeDetectionSim : public ProbeLibraryTest {
protected:
    void SetUp() override {
        ProbeLibraryTest::SetUp();
        // The base fixture is set up first, then the globals are preset. The age flags start at a
        // non-zero value, so a test expecting 0 passes only if detection really wrote them.
        QZ32MCU_DLL_Init();
        TargetConnectState = 0;
        g_probeSerial = SimpleStr();
        g_probeSerialMap.clear();
        g_checkProbeFirmware = 1;
        g_firmwareAgeFlags = 0x5A5A;
        g_probeFirmwareVersion = 0;
    }
    void TearDown() override {
        // Several tests end without calling Release, so closing happens here, before the base
        // fixture is torn down.
        HIDDev_Close();
        TargetConnectState = 0;
        ProbeLibraryTest::TearDown();
    }

    // Lists and opens the one probe of the scenario, then detects it.
    int32_t Detect(const std::string& probe) {
        sim_ = std::make_unique<SimFixture>(ScenarioOf({probe}));
        loader_.RefreshProbeList();
        // Besides filling the view, this replaces a saved serial that is no longer listed, which
        // is what happens when a test goes on from P1 to P2.
        FillProbeList(view_);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function returning int32_t. Detection therefore still runs after a failed attach.
        EXPECT_TRUE(loader_.AttachProbe());
        // Drops the packets sent while listing and attaching, so the counts in the tests cover
        // detection alone.
        sim_->ClearTrace();
        return DetectProbe(&loader_, view_);
    }

    // Closes the probe as the frame does after a detection.
    void Release() {
        // The probe is disconnected while its simulation still exists. Resetting the simulation
        // afterwards matters too: plain assignment in Detect would construct the new one before
        // destroying the old.
        loader_.DisconnectProbe();
        TargetConnectState = 0;
        sim_.reset();
    }

    // Vendor requests of one command the host sent (HID reports carry the report id first).
    size_t Sent(uint8_t command, bool hid) const {
        size_t n = 0;
        // For HID the command is at index 1, for bulk at index 0. The size check comes first, so
        // packets too short to hold a command are skipped instead of read past their end.
        for (const auto& packet : sim_->Writes())
            if (packet.size() > (hid ? 1u : 0u) && packet[hid ? 1 : 0] == command)
                ++n;
        return n;
    }

    // Declared before the loader so that it is destroyed after it, members being destroyed in
    // reverse order.
    std::unique_ptr<SimFixture> sim_;
    QZOffLoader loader_;
    RecordingView view_;
};

TEST_F(ProbeDetectionSim, EveryListedProductIdGivesItsKind) {
    struct Case {
        const char* transport;
        const char* pid;
        const char* extra;
        int32_t kind;
    };
    // The 0x0204 entry closes the product id's quote itself and adds a vendor id, whose own
    // closing quote then comes from the helper's text around it.
    const Case cases[] = {
        {"hid", "0xF001", "", 1},  {"hid", "0xF002", "", 1},  {"hid", "0xF003", "", 1},
        {"hid", "0x068F", "", 3},  {"hid", "0x078F", "", 3},  {"hid", R"(0x0204", "vid": "0x0D28)", "", 5},
        {"bulk", "0x0497", "", 7}, {"bulk", "0x0797", "", 7}, {"bulk", "0x0697", "", 6},
        {"bulk", "0x0698", "", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(Detect(Probe(c.transport, "P1", c.extra, c.pid)), 1);
        EXPECT_EQ(g_probeKind, c.kind);
        EXPECT_EQ(ProbeUSBType, std::string(c.transport) == "bulk" ? 1 : 0);
        Release();
    }
}

TEST_F(ProbeDetectionSim, A058FProbeIsKind3UpToFirmware39WithOneRead) {
    // Generation 9 is used in both halves, so only the version, 39 against 40, can change the kind
    // and the flags. The old generation flag is absent at 39 because 9 does not count as old.
    EXPECT_EQ(Detect(Probe("hid", "P1", SecondLayout(39, 9), "0x058F")), 1);
    EXPECT_EQ(g_probeKind, 3);
    EXPECT_EQ(g_probeFirmwareVersion, 39u);
    EXPECT_EQ(Sent(0xD6, true), 4u) << "marker, version, block and UID, each read once";
    EXPECT_EQ(g_firmwareAgeFlags, kAgeOutdated | kAgeUpdateRequiredBit);
    EXPECT_EQ(view_.firmware, "39");

    Release();
    EXPECT_EQ(Detect(Probe("hid", "P1", SecondLayout(40, 9), "0x058F")), 1);
    EXPECT_EQ(g_probeKind, 1);
    EXPECT_EQ(g_firmwareAgeFlags, 0u);
}

TEST_F(ProbeDetectionSim, HidSecondLayoutReadsVersionGenerationAndUid) {
    EXPECT_EQ(Detect(Probe("hid", "P1", SecondLayout(80, 8), "0x068F")), 1);
    EXPECT_EQ(g_probeKind, 3);
    EXPECT_EQ(g_probeNewLayout, 1);
    EXPECT_EQ(g_probeGeneration, 8u);
    EXPECT_EQ(g_firmwareAgeFlags, kAgeOldGeneration) << "version 80 is current, generation 8 is old";
    EXPECT_EQ(view_.firmware, "80");
    EXPECT_EQ(view_.uid, "001020308");
}

TEST_F(ProbeDetectionSim, TheFirstLayoutAlwaysNeedsAnUpdate) {
    // There is no marker at 0x08004034, which makes this the first layout. The version is 0x64, or
    // 100, higher than the 80 that counts as current in the second layout, yet it is flagged
    // outdated: the layout decides, not the number.
    const std::string memory =
        R"("vendorCommands": {"memory": [{"address": "0x0800401C", "bytes": "64 00 00 00"}]})";
    EXPECT_EQ(Detect(Probe("hid", "P1", memory, "0x068F")), 1);
    EXPECT_EQ(g_probeNewLayout, 0);
    EXPECT_EQ(g_firmwareAgeFlags, kAgeOutdated | kAgeOldGeneration | kAgeUpdateRequiredBit);
    EXPECT_EQ(view_.firmware, "100");
}

TEST_F(ProbeDetectionSim, WithoutTheFirmwareCheckAnHidProbeIsNotReadButABulkOneIs) {
    g_checkProbeFirmware = 0;
    EXPECT_EQ(Detect(Probe("hid", "P1", SecondLayout(10, 1), "0x068F")), 1);
    EXPECT_EQ(Sent(0xD6, true), 0u);
    // Zero and not the preset value, so detection clears the flags even when it skips the reads.
    EXPECT_EQ(g_firmwareAgeFlags, 0u);
    EXPECT_EQ(view_.firmware, "Unknown") << "the texts keep their values";
    EXPECT_EQ(view_.uid, "Unknown");

    Release();
    // The firmware check is still off here; the single 0xE6 request shows that the setting does
    // not hold back a bulk probe.
    EXPECT_EQ(Detect(Probe("bulk", "P2", R"("vendorCommands": {"firmwareVersion": 9})", "0x0697")), 1);
    EXPECT_EQ(Sent(0xE6, false), 1u);
    EXPECT_EQ(view_.firmware, "9");
    EXPECT_EQ(g_firmwareAgeFlags, kAgeOutdated) << "a kind-6 probe below version 10: a warning only";
    EXPECT_EQ(view_.uid,
              "51A0000132303236"
              "00C0FFEE12345678");
}

TEST_F(ProbeDetectionSim, AnIdOutsideTheTableOrAnUnreadableOneFails) {
    // A recognisable value, different from the preset, to show that a failed detection does not
    // write the flags.
    g_firmwareAgeFlags = 0x3;
    // The probe is listed as 0x0497 but reports 0x1234 once open, so detection must go by the id
    // read from the open device.
    EXPECT_EQ(Detect(Probe("bulk", "P1", R"("faults": {"productIdWhileOpen": "0x1234"})", "0x0497")), 0);
    // Kind 3 is also a valid result, for 0x068F for example, so only the return value 0 tells a
    // caller that detection failed.
    EXPECT_EQ(g_probeKind, 3);
    EXPECT_EQ(g_firmwareAgeFlags, 0x3u) << "the flags stay as the previous detection left them";
    EXPECT_TRUE(view_.boxes.empty()) << "the caller tells the user";
    EXPECT_TRUE(sim_->Writes().empty()) << "nothing read from the probe";

    Release();
    EXPECT_EQ(Detect(Probe("bulk", "P1", R"("faults": {"productIdWhileOpen": "0x048B"})", "0x0497")), 1);
    EXPECT_EQ(g_probeKind, 8) << "0x048B reaches detection only this way";

    Release();
    EXPECT_EQ(Detect(Probe("bulk", "P1", R"("faults": {"productIdUnreadable": true})", "0x0497")), 0);
    // Unlike an unknown id, an unreadable one is reported by detection itself. The comparison also
    // proves that the two earlier detections added no box.
    EXPECT_EQ(view_.boxes, std::vector<std::string>{kFailReadProductId});
}

TEST_F(ProbeDetectionSim, ASavedSerialThatIsGoneGivesWayToTheFirstListed) {
    sim_ = std::make_unique<SimFixture>(ScenarioOf({Probe("hid", "H1"), Probe("bulk", "B1")}));
    g_probeSerial = "GONE";
    loader_.RefreshProbeList();
    FillProbeList(view_);
    EXPECT_EQ(view_.serials, (std::vector<std::string>{"H1", "B1"}));
    EXPECT_EQ(view_.shown, "H1");
    EXPECT_EQ(std::string(g_probeSerial.GetText()), "H1");

    g_probeSerial = "B1";
    // The list is filled again without a refresh, so only the saved serial differs from the first
    // call.
    FillProbeList(view_);
    EXPECT_EQ(view_.shown, "B1") << "a listed saved serial stays";

    sim_ = std::make_unique<SimFixture>(ScenarioOf({}));
    loader_.RefreshProbeList();
    FillProbeList(view_);
    EXPECT_TRUE(view_.serials.empty());
    EXPECT_EQ(view_.shown, "Unknown");
}

}  // namespace
