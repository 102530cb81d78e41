// The firmware update's worker commands against the simulated bootloaders: each image written,
// run, and the probe back with the version it carries; the faults that end an update.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/firmware_update_worker.h"
#include "gui/maintenance/probe_globals.h"
#include "sim/firmware/probe_vendor_model.h"
#include "targets/target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::maintenance;
using qz::probe::testing::ProbeLibraryTest;
using qz::sim::testing::SimFixture;

// Runs whole firmware updates through the worker commands against bootloaders described in JSON,
// and judges them by what is on the simulated bus afterwards. Bootloader builds one device entry,
// Start turns entries into a simulation, OpenIapDevice opens the first bootloader and an Op
// command drives the rest. The outcome is read from the OperationFailed flag, the texts caught by
// the fixture, and ProbeBack. probe_ lives through a whole test while the table tests replace sim_
// for each row, so a row must close its device before it drops the simulation.
std::string Bootloader(const std::string& pid, const std::string& extra = {},
                       const std::string& serial = "B1") {
    return R"({"transport": "hid", "pid": ")" + pid + R"(", "serial": ")" + serial +
           R"(", "reportLengths": {"in": 65, "out": 65}, "bootloader": {)" + extra + "}}";
}

class FirmwareUpdateSimTest : public ProbeLibraryTest {
protected:
    void SetUp() override {
        ProbeLibraryTest::SetUp();
        SetMessageSink([this](const SimpleStr& text) { messages_.push_back(text.GetText()); });
        // These globals outlive a test; starting from 0 means a value found after an update was
        // put there during this test.
        ProbeInfoWord = 0;
        BulkFirmwareVersion = 0;
        ProbeUSBType = 0;
        // Called for its side effect: with the test key it sets EmbeddedFirmwareVersion to 80, the
        // version the two-step test expects on the returned probe.
        ReadEmbeddedFirmwareVersion(firmware::kTestFirmwareKey);
    }
    void TearDown() override {
        // Closed while the simulation that owns the device still exists; the other order would
        // leave probe_ holding a handle into a destroyed bus.
        probe_.CloseIapDevice();
        sim_.reset();
        // The sink captures this fixture, so it must be removed before the fixture is destroyed.
        SetMessageSink({});
        g_probeKind = kProbeKindUndetected;
        ProbeLibraryTest::TearDown();
    }
    void Start(const std::string& device) {
        sim_ = std::make_unique<SimFixture>(R"({"probes": [)" + device + "]}");
        // The scenario text gives no vendor id, so the one the simulator assigned is read back for
        // the searches. front() needs at least one device in the string.
        out_.vendorId =
            sim_->Sim().WithBus([](qz::sim::UsbBus& bus) { return bus.Devices().front()->Spec().vendorId; });
        out_.SetDetailText = [this](const std::string& text) { details_.push_back(text); };
    }
    // The product id and firmware version of the normal probe now on the bus, if any.
    std::pair<uint16_t, uint32_t> ProbeBack() {
        // A device without a bootloader model counts as a running application. The pair {0, 0}
        // means none is on the bus, which the failure tests check through its first half.
        return sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            for (qz::sim::SimUsbDevice* d : bus.Devices()) {
                if (d->Bootloader() == nullptr)
                    return std::make_pair(d->Spec().productId,
                                          d->Firmware().State<qz::sim::ProbeVendorModel>().firmwareVersion);
            }
            return std::make_pair(uint16_t{0}, 0u);
        });
    }

    std::unique_ptr<SimFixture> sim_;
    QZOffLoader probe_;
    FirmwareUpdateOutput out_;
    std::vector<std::string> messages_, details_;
};

// Two images go in one after the other: the 0x028A bootloader installs the second-generation
// loader, and that loader then installs the HID application, which appears as 0x068F. The two
// detail texts, in order, show that both steps were reached.
TEST_F(FirmwareUpdateSimTest, TwoStepsInstallTheLoaderThenTheHidApplication) {
    Start(Bootloader("0x028A"));
    ASSERT_EQ(probe_.OpenIapDevice(0x028A, out_.vendorId, 1), 0);
    OpUpgradeFirmwareTwoStep(probe_, out_);
    EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 0) << (messages_.empty() ? "" : messages_[0]);
    EXPECT_EQ(ProbeBack(), std::make_pair(uint16_t{0x068F}, 80u))
        << "the HID application with the stored version";
    // SetUp cleared this word, so the value was read from the probe during the update.
    EXPECT_EQ(ProbeInfoWord, 0x00C0FFEEu);
    EXPECT_EQ(details_, (std::vector<std::string>{"Please DO NOT disconnect from PC in step 1.",
                                                  "Please DO NOT disconnect from PC in step 2."}));
    EXPECT_EQ(g_probeKind, kProbeKindUndetected);
}

TEST_F(FirmwareUpdateSimTest, EveryBulkModeWritesItsOwnImage) {
    struct Case {
        int32_t mode;
        const char* bootloader;
        uint16_t appPid;
        uint32_t version;
    };
    // The mode, the bootloader's product id and the image belong together: mode 5 goes with 0x048A
    // and comes back as 0x0697 with version 10. The versions 10, 2 and 3 all differ from the 1 put
    // in BulkFirmwareVersion below, so a match cannot be that value passed through.
    const Case cases[] = {{5, "0x048A", 0x0697, 10}, {8, "0x048B", 0x0698, 2}, {6, "0x038A", 0x0497, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Start(Bootloader(c.bootloader));
        ASSERT_EQ(probe_.OpenIapDevice(uint16_t(std::stoul(c.bootloader, nullptr, 16)), out_.vendorId, 1), 0);
        BulkFirmwareVersion = 1;
        OpUpgradeFirmwareBulk(probe_, out_, c.mode);
        EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 0);
        EXPECT_EQ(ProbeBack(), std::make_pair(c.appPid, c.version));
        probe_.CloseIapDevice();
        // Dropped explicitly because the assignment in Start builds the new simulation before it
        // destroys the old one; without this, two would exist at once.
        sim_.reset();
    }
}

// Opening 0x0697 succeeds, so the failure comes from the later search for the mode's own
// bootloader, not from the first open.
TEST_F(FirmwareUpdateSimTest, ABootloaderThatNeverReturnsEndsTheBulkUpdate) {
    // The probe switched to 0x0697's bootloader, but the update waits for 0x048A (mode 5).
    Start(Bootloader("0x0697"));
    ASSERT_EQ(probe_.OpenIapDevice(0x0697, out_.vendorId, 1), 0);
    OpUpgradeFirmwareBulk(probe_, out_, 5);
    EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 1);
    EXPECT_EQ(messages_, (std::vector<std::string>{"Undetected Zorvek in firmware upgrade mode! (0x300)"}));
}

TEST_F(FirmwareUpdateSimTest, AWrongEraseReplyFailsTheApplicationUpdate) {
    // The fault answers command 0x12, the erase, with a wrong reply. One message is expected, so
    // the update must stop at the erase and not go on to write or run the image.
    Start(Bootloader("0x808A", R"("faults": {"wrongReply": {"0x12": [2, 0]}})"));
    ASSERT_EQ(probe_.OpenIapDevice(0x808A, out_.vendorId, 1), 0);
    OpUpgradeFirmwareApp(probe_, out_);
    EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 1);
    EXPECT_EQ(messages_, (std::vector<std::string>{"Getting erasing return value failed!"}));
    EXPECT_EQ(ProbeBack().first, 0) << "nothing ran";
}

TEST_F(FirmwareUpdateSimTest, EachFaultShowsItsMessageAndFailsTheCommand) {
    constexpr const char* kTwoDevices =
        "Please make sure the connected Zorvek is the only device to ensure upgrade successfully!";
    // One row holds the devices on the bus, the product id opened first, the command to run and
    // the exact messages in order. Comparing whole vectors also catches an extra or repeated
    // message. Start wraps the devices in a JSON array, so a row with several joins them with
    // commas.
    struct Case {
        const char* fault;
        std::string devices;
        uint16_t opened;
        std::function<void(QZOffLoader&, const FirmwareUpdateOutput&)> command;
        std::vector<std::string> messages;
    };
    // The wrappers give the three commands one signature so that they fit the table; bulk fixes
    // the mode at 5, which makes 0x048A the bootloader to reopen.
    const auto legacy = [](QZOffLoader& p, const FirmwareUpdateOutput& o) { OpUpgradeFirmwareLegacy(p, o); };
    const auto twoStep = [](QZOffLoader& p, const FirmwareUpdateOutput& o) {
        OpUpgradeFirmwareTwoStep(p, o);
    };
    const auto bulk = [](QZOffLoader& p, const FirmwareUpdateOutput& o) { OpUpgradeFirmwareBulk(p, o, 5); };
    // Some failures report twice, once from the failing transfer and once from the step around it,
    // as with the refused report write. In the last row the opened 0x0697 is unique, but the
    // search for 0x048A meets B2 and B3, so the refusal comes first and the undetected message
    // follows.
    const Case cases[] = {
        {"no reply to the last write report",
         Bootloader("0x028A", R"("faults": {"noReplyTo": ["0x03"]})"),
         0x028A,
         legacy,
         {"Getting write data return data failed!"}},
        {"no reply to the version",
         Bootloader("0x048A", R"("faults": {"noReplyTo": ["0x0A"]})"),
         0x048A,
         bulk,
         {"Getting APP Version return value failed!"}},
        {"a report write refused",
         Bootloader("0x028A", R"("faults": {"failWriteReport": 2})"),
         0x028A,
         twoStep,
         {"Writing data failed!", "IAP2 Download failed!"}},
        // The loader written and run, but the second generation never appears: no message of its own.
        {"the loader never returns",
         Bootloader("0x028A", R"("faults": {"neverReturns": true})"),
         0x028A,
         twoStep,
         {}},
        {"two bootloaders to reopen",
         Bootloader("0x0697") + ", " + Bootloader("0x048A", "", "B2") + ", " + Bootloader("0x048A", "", "B3"),
         0x0697,
         bulk,
         {kTwoDevices, "Undetected Zorvek in firmware upgrade mode! (0x300)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        messages_.clear();
        Start(c.devices);
        ASSERT_EQ(probe_.OpenIapDevice(c.opened, out_.vendorId, 1), 0);
        BulkFirmwareVersion = 1;
        c.command(probe_, out_);
        EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 1);
        EXPECT_EQ(messages_, c.messages);
        probe_.CloseIapDevice();
        // The flag belongs to probe_, which the next row reuses; cleared here, a 1 seen there must
        // come from that row's own command.
        probe_.ProgressState->OperationFailed = 0;
        sim_.reset();
    }
}

TEST_F(FirmwareUpdateSimTest, TheLegacyUpdateEndsWithTheApplicationBack) {
    Start(Bootloader("0x028A"));
    ASSERT_EQ(probe_.OpenIapDevice(0x028A, out_.vendorId, 1), 0);
    OpUpgradeFirmwareLegacy(probe_, out_);
    EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 0) << (messages_.empty() ? "" : messages_[0]);
    EXPECT_TRUE(messages_.empty());
    // The expected version comes from the image itself, so this check follows the carried image
    // when it is replaced.
    EXPECT_EQ(ProbeBack(), std::make_pair(uint16_t{0x058F}, LegacyAppImage().version));
}

TEST_F(FirmwareUpdateSimTest, AnApplicationThatNeverComesBackFailsTheUpdate) {
    // The bootloader refuses to run the image, or runs it and nothing comes back: no application
    // with the new version appears within the wait, and the update fails instead of ending as a
    // success.
    const auto legacy = [](QZOffLoader& p, const FirmwareUpdateOutput& o) { OpUpgradeFirmwareLegacy(p, o); };
    const auto app = [](QZOffLoader& p, const FirmwareUpdateOutput& o) { OpUpgradeFirmwareApp(p, o); };
    const auto bulk = [](QZOffLoader& p, const FirmwareUpdateOutput& o) { OpUpgradeFirmwareBulk(p, o, 5); };
    // The two faults leave different traces. With crcMismatch the bootloader counts one refused
    // run and stays, giving 1 mismatch and 1 device; with neverReturns the image runs and the bus
    // is left empty, giving 0 and 0. The message is the same for both.
    const struct {
        const char* bootloader;
        const char* fault;
        std::function<void(QZOffLoader&, const FirmwareUpdateOutput&)> update;
        uint32_t mismatches;
        size_t devicesLeft;
    } cases[] = {
        {"0x028A", "crcMismatch", legacy, 1, 1}, {"0x808A", "crcMismatch", app, 1, 1},
        {"0x048A", "crcMismatch", bulk, 1, 1},   {"0x028A", "neverReturns", legacy, 0, 0},
        {"0x808A", "neverReturns", app, 0, 0},   {"0x048A", "neverReturns", bulk, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bootloader) + " " + c.fault);
        messages_.clear();
        // The fault's name becomes a JSON key set to true, for example "faults": {"crcMismatch":
        // true}.
        Start(Bootloader(c.bootloader, std::string(R"("faults": {")") + c.fault + R"(": true})"));
        ASSERT_EQ(probe_.OpenIapDevice(uint16_t(std::stoul(c.bootloader, nullptr, 16)), out_.vendorId, 1), 0);
        BulkFirmwareVersion = 1;
        c.update(probe_, out_);
        EXPECT_EQ(probe_.ProgressState->OperationFailed.load(), 1);
        EXPECT_EQ(messages_,
                  (std::vector<std::string>{"The Zorvek did not come back with the new firmware: it "
                                            "stays in its bootloader, the update failed!"}));
        EXPECT_EQ(ProbeBack().first, 0) << "no application came back";
        // The size is tested before front() is used, because the neverReturns rows leave no
        // device. A count is read just when the one device left is a bootloader; otherwise it is
        // 0.
        const auto [devices, mismatches] = sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            const auto& all = bus.Devices();
            return std::make_pair(all.size(), all.size() == 1 && all.front()->Bootloader() != nullptr
                                                  ? all.front()->Bootloader()->crcMismatches
                                                  : 0u);
        });
        EXPECT_EQ(devices, c.devicesLeft);
        EXPECT_EQ(mismatches, c.mismatches);
        probe_.CloseIapDevice();
        probe_.ProgressState->OperationFailed = 0;
        sim_.reset();
    }
}

}  // namespace
