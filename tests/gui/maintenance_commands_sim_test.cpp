// The maintenance commands without the window, against the in-process simulator: the Update File
// stop after an unknown part, the firmware update's decisions for an old second-generation
// bootloader, for two bootloaders with one product id and for bulk probes.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "gui/maintenance/firmware_update_worker.h"
#include "gui/maintenance/iap_device.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/firmware_update_command.h"
#include "gui/probesession/update_file_command.h"
#include "sim/firmware/probe_vendor_model.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::gui;
using qz::maintenance::QZOffLoader;
using qz::probe::testing::ProbeLibraryTest;
using qz::sim::testing::SimFixture;

// The maintenance commands run here against a simulated bus, with a MaintenanceUi whose callbacks
// record instead of showing anything. A test describes its probes to Start, sets the current
// target where the command needs one, calls the command, and then compares the recorded texts and
// workers with the state of the globals and the simulated firmware. Questions are answered with
// yes, and a requested worker is only noted, so its body does not run. Because target, probe kind
// and download map are globals, TearDown puts them back for the next test.
class MaintenanceCommandsSimTest : public ProbeLibraryTest {
protected:
    void SetUp() override {
        ProbeLibraryTest::SetUp();
        SetMessageSink([this](const SimpleStr& text) { messages_.push_back(text.GetText()); });
        ui_.message = [this](const std::string& text) { messages_.push_back(text); };
        ui_.askYesNo = [this](const std::string& text) {
            questions_.push_back(text);
            return true;
        };
        ui_.runWorker = [this](int32_t command, const std::string&, const std::string&, const WorkerBody&) {
            workers_.push_back(command);
        };
        ui_.refreshProperties = [] {};
    }
    void TearDown() override {
        // The target is replaced while the simulator still exists, so an object that used a probe
        // is destroyed before the bus it was using.
        ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
        qz::maintenance::FreeDownloadData(qz::maintenance::kFreeAllDownloadData);
        sim_.reset();
        SetMessageSink({});
        qz::maintenance::g_probeKind = qz::maintenance::kProbeKindUndetected;
        ProbeLibraryTest::TearDown();
    }
    // `probes` is one JSON object or several separated by commas; the brackets are added here.
    void Start(const std::string& probes) {
        sim_ = std::make_unique<SimFixture>(R"({"probes": [)" + probes + "]}");
    }
    // Reads how often the simulated firmware took a command, with the bus held by WithBus. The
    // serial must belong to a probe given to Start, as the search result is used directly.
    uint32_t Taken(const std::string& serial, uint8_t command) {
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            return bus.FindBySerial(serial)
                ->Firmware()
                .State<qz::sim::ProbeVendorModel>()
                .commandsTaken[command];
        });
    }

    std::unique_ptr<SimFixture> sim_;
    MaintenanceUi ui_;
    std::vector<std::string> messages_, questions_;
    std::vector<int32_t> workers_;
};

TEST_F(MaintenanceCommandsSimTest, AnUnknownPartStopsUpdateFileBeforeAnythingIsWritten) {
    Start(R"({"transport": "hid", "pid": "0x068F", "serial": "H3"})");
    // The callback leaves behind what a finished selection would: one file in the download map and
    // a plain target carrying the part's identifier words. The target has to be replaced before
    // the words are set, since they belong to the new object.
    OnZorvekUpdateFile(ui_, [] {
        qz::maintenance::DownloadFileEntry file;
        file.Address = 0x08000000;
        file.Size = 4;
        file.Data = {1, 2, 3, 4};
        qz::maintenance::DownloadFileMap[0] = file;
        ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
        CurrentTarget->MCUIdWords[0] = 0xDEADBEEF;  // no part has these identifier words
        CurrentTarget->MCUIdWords[1] = 0x00000001;
    });
    EXPECT_EQ(questions_, std::vector<std::string>{update_file_command_text::kConfirmSave});
    EXPECT_EQ(messages_, std::vector<std::string>{update_file_command_text::kPartNoFailed});
    EXPECT_TRUE(workers_.empty()) << "no image is written with the probe's own part number";
    // The probe itself is asked as well: neither command reached its firmware.
    EXPECT_EQ(Taken("H3", 0xD1), 0u);
    EXPECT_EQ(Taken("H3", 0xD3), 0u);
    // typeid compares the exact class, so an object derived from QZ32MCU would not pass.
    EXPECT_EQ(typeid(*CurrentTarget), typeid(QZ32MCU));
    EXPECT_EQ(TargetConnectState, 0) << "the probe is closed";
    EXPECT_TRUE(qz::maintenance::DownloadFileMap.empty());
}

TEST_F(MaintenanceCommandsSimTest, AnOldSecondGenerationBootloaderIsArmedAndComesBackAtPowerUp) {
    // The probe starts as 0x808A with bootloader version 8. `keyPowerUpAs` describes what it
    // becomes when powered up with its key held: another product id, 0x028A, and another serial.
    Start(R"({"transport": "hid", "pid": "0x808A", "serial": "B2", "bootloader": {"version": 8,
              "keyPowerUpAs": {"transport": "hid", "pid": "0x028A", "serial": "B1", "bootloader": {}}}})");
    ReplaceCurrentTarget(std::make_unique<QZOffLoader>());
    EXPECT_EQ(DecideFirmwareUpdateMode(ui_), kModeHandled);
    EXPECT_EQ(messages_, std::vector<std::string>{firmware_update_text::kPerformAgain});
    // The decision leaves the device open, so it is closed before the bus is searched again.
    static_cast<QZOffLoader&>(*CurrentTarget).CloseIapDevice();
    // The next look at the bus finds the probe plugged in again with its key held.
    qz::maintenance::IapSearchResult found;
    EXPECT_EQ(qz::maintenance::FindHidDevices(found, 0x028A, BootloaderVendorId()), 1);
    // The old id is gone, so the probe has changed its identity and is not listed twice.
    EXPECT_EQ(qz::maintenance::FindHidDevices(found, 0x808A, BootloaderVendorId()), 0);
}

TEST_F(MaintenanceCommandsSimTest, TwoBootloadersWithOneIdAreNamedOnceAndTheSearchGoesOn) {
    const auto bootloader = [](const char* pid, const char* serial) {
        return std::string(R"({"transport": "hid", "pid": ")") + pid + R"(", "serial": ")" + serial +
               R"(", "bootloader": {}})";
    };
    // Two devices share 0x028A, so that id cannot tell which one is meant: it costs one message
    // and is passed over. The single 0x0697 then gives mode 5.
    Start(bootloader("0x028A", "B1") + ", " + bootloader("0x028A", "B2") + ", " + bootloader("0x0697", "B3"));
    ReplaceCurrentTarget(std::make_unique<QZOffLoader>());
    EXPECT_EQ(DecideFirmwareUpdateMode(ui_), 5) << "the next product id found decides";
    EXPECT_EQ(messages_,
              std::vector<std::string>{"Please make sure the connected Zorvek is the only device to "
                                       "ensure upgrade successfully!"});
    static_cast<QZOffLoader&>(*CurrentTarget).CloseIapDevice();
}

TEST_F(MaintenanceCommandsSimTest, BulkProbesTakeTheModeOfTheirKind) {
    struct Case {
        const char* pid;
        int32_t kind;
        uint32_t version;
        int32_t mode;
    };
    // An outdated kind-8 probe keeps its own path; a kind-7 probe has none.
    const Case cases[] = {{"0x0698", 8, 1, 8}, {"0x0697", 6, 12, 5}, {"0x0497", 7, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        Start(std::string(R"({"transport": "bulk", "serial": "K", "pid": ")") + c.pid +
              R"(", "vendorCommands": {"firmwareVersion": )" + std::to_string(c.version) + "}}");
        // No detection runs in this test, so the kind is set by hand before the decision reads it.
        qz::maintenance::g_probeKind = c.kind;
        ReplaceCurrentTarget(std::make_unique<QZOffLoader>());
        EXPECT_EQ(DecideFirmwareUpdateMode(ui_), c.mode);
        EXPECT_EQ(qz::maintenance::BulkFirmwareVersion, c.version) << "the old-version byte was asked for";
        // The probe is disconnected while its simulator is still there; the next round builds a
        // new one with a different probe.
        CurrentTarget->DisconnectProbe();
        sim_.reset();
    }
    // The last case is still in force here: kind 7 and version 1. Its simulator is gone, so the
    // answer rests on values read earlier.
    EXPECT_TRUE(IsBulkFirmwareOutdated(static_cast<QZOffLoader&>(*CurrentTarget), false));
}

}  // namespace
