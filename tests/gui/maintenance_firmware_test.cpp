// Update Firmware end to end in the window program against qzsim: every mode with its question
// answered, each simulated device coming back as the next one the chain needs, so that one frame
// runs several updates.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/probesession/firmware_update_command.h"
#include "gui/probesession/frame_globals.h"
#include "gui/worker/worker_owner.h"
#include "maintenance_bench.h"
#include "platform/sleep.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::CloseProgressAtVerdict;
using qz::gui::testing::GuiSession;
using qz::gui::testing::MessageBoxes;
namespace text = firmware_update_text;

// A probe object of the scenario as JSON text.
std::string HidBootloader(const std::string& pid, const std::string& inside) {
    return R"({"transport": "hid", "pid": ")" + pid + R"(", "serial": "FW", "bootloader": {)" + inside + "}}";
}

std::string Question(const std::string& version) {
    return std::string(text::kConfirmPrefix) + version + "?";
}

// Sleeps of the bulk path (3000 ms and more) and the 2 ms search spacing are not waited for.
class NoWaits {
public:
    NoWaits() { qz::platform::SetSleepScale(0.0); }
    ~NoWaits() { qz::platform::SetSleepScale(1.0); }
};

bool TargetIsPlain() {
    return CurrentTarget && typeid(*CurrentTarget) == typeid(QZ32MCU);
}

// Runs Update Firmware with the next boxes answered as given; returns the boxes shown.
std::vector<std::string> UpdateFirmware(GuiSession& gui, const std::vector<int>& answers) {
    gui.ClearDialogs();
    for (int answer : answers)
        gui.AnswerNext(answer);
    gui.Frame().DispatchCommand(kIdZorvekUpdateFirmware);
    gui.Pump();
    return MessageBoxes(gui);
}

std::string FirmwareVersionShown(GuiSession& gui) {
    return gui.Frame().Properties().PropertyValue(kGroupDevice, kItemFirmwareVersion);
}

TEST(MaintenanceFirmware, HidProbeTwoStepsArmingPowerUpChecksOffAndTheSecondGeneration) {
    NoWaits noWaits;
    // Generation 8 in the information block: the HID application that comes back is armed, not
    // updated, and the user's power-up with the key held brings the first-generation bootloader.
    const std::string info = R"("info": [238, 255, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0])";
    // Its run (the legacy application, checks off) comes back as a HID application of the second
    // layout and generation 9, whose upgrade mode restarts it as the second-generation bootloader.
    const std::string secondGeneration = HidBootloader(
        "0x808A", R"("version": 9, "info": [238, 255, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0])");
    const std::string afterLegacy =
        R"({"pid": "0x068F", "vendorCommands": {"memory": [{"address": "0x08004034", "bytes": "A5 5A A5 5A"},
             {"address": "0x0800401C", "bytes": "EE FF C0 00 00 00 00 00 00 00 00 00 09 00 00 00"},
             {"address": "0x0800901C", "bytes": "4D 00 00 00"}], "upgradeRestartAs": )" +
        secondGeneration + "}}";
    const std::string powerUp = HidBootloader("0x028A", R"("runsAs": )" + afterLegacy);
    const std::string first =
        HidBootloader("0x028A", R"("runsAs": {"bootloader": {)" + info +
                                    R"(, "runsAs": {"vendorCommands": {"keyPowerUpAs": )" + powerUp + "}}}}");

    GuiSession gui;
    CloseProgressAtVerdict(gui);
    gui.StartSimulator(R"({"probes": [)" + first + "]}");
    gui.WriteSettings("[ConnectInfo]\r\nFWUpdateFlag=0\r\n");
    gui.Start();
    EXPECT_EQ(qz::maintenance::EmbeddedFirmwareVersion, 80u) << "read at start-up with the test key";

    // Mode 2: the IAP2 loader, then the HID application with the carried version.
    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), std::vector<std::string>{Question("80")});
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    EXPECT_EQ(FirmwareVersionShown(gui), "80") << "the refresh shows the new firmware";
    EXPECT_TRUE(TargetIsPlain());

    // Generation 8: armed with the key, the message, no question and no worker.
    EXPECT_EQ(UpdateFirmware(gui, {}), std::vector<std::string>{text::kPerformAgain});
    EXPECT_TRUE(TargetIsPlain());

    // The probe came back in its first-generation bootloader; with the checks off the legacy
    // application is written.
    g_settings->FWUpdateFlag = 1;
    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), std::vector<std::string>{text::kConfirmLegacy});
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    EXPECT_TRUE(TargetIsPlain());

    // Generation 9: the upgrade mode and a reset bring the second-generation bootloader (mode 3).
    g_settings->FWUpdateFlag = 0;
    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), std::vector<std::string>{Question("80")});
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    EXPECT_EQ(FirmwareVersionShown(gui), "80");
    EXPECT_TRUE(TargetIsPlain());
    for (const std::string& line : gui.OutputLines())
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
}

// The update questions answered by Escape and by a close request (the window manager's close
// button, Alt+F4): both mean No, and no update runs.
TEST(MaintenanceFirmware, EscAndCloseAnswerNoToTheUpdateQuestions) {
    NoWaits noWaits;
    GuiSession gui;
    CloseProgressAtVerdict(gui);
    gui.StartSimulator(R"({"probes": [)" + HidBootloader("0x028A", "") + "]}");
    gui.WriteSettings("[ConnectInfo]\r\nFWUpdateFlag=0\r\n");
    gui.Start();
    bool byClose = false;
    gui.WhileShown("wxGenericMessageDialog", [&](wxDialog& box) {
        if (!box.IsShownOnScreen())
            return false;
        if (byClose)
            gui.CloseAsWindowManager(box);
        else
            gui.PressKey(WXK_ESCAPE);
        return true;
    });
    const WorkerResult before = g_worker.Result();
    for (bool close : {false, true}) {
        byClose = close;
        for (int32_t checksOff : {0, 1}) {
            SCOPED_TRACE(::testing::Message()
                         << (close ? "closed" : "Escape") << ", FWUpdateFlag " << checksOff);
            g_settings->FWUpdateFlag = checksOff;
            EXPECT_EQ(UpdateFirmware(gui, {}),
                      std::vector<std::string>{checksOff != 0 ? std::string(text::kConfirmLegacy)
                                                              : Question("80")});
            EXPECT_EQ(g_worker.Result(), before) << "no update ran";
        }
    }
    gui.WhileShown("wxGenericMessageDialog", {});
}

TEST(MaintenanceFirmware, EveryBulkModeWritesTheImageOfItsMode) {
    NoWaits noWaits;
    // The chain: a kind-6 probe (mode 5) comes back as a kind-8 probe (mode 8), whose bootloader
    // comes back as the 0x038A bootloader (mode 6), then 0x048A (mode 7), then 0x048B (mode 9),
    // which finally runs the kind-8 application as it comes by itself. An update that leaves a
    // bootloader instead of the application (modes 8, 6 and 7 here) fails, its image written.
    const std::string b9 = HidBootloader("0x048B", "");
    const std::string b7 = HidBootloader("0x048A", R"("runsAs": )" + b9);
    const std::string b6 = HidBootloader("0x038A", R"("runsAs": )" + b7);
    const std::string b8 = HidBootloader("0x048B", R"("runsAs": )" + b6);
    const std::string b5 = HidBootloader(
        "0x048A", R"("runsAs": {"pid": "0x0698", "vendorCommands": {"upgradeRestartAs": )" + b8 + "}}");
    const std::string probe = R"({"transport": "bulk", "pid": "0x0697", "serial": "K6",
        "vendorCommands": {"firmwareVersion": 9, "upgradeRestartAs": )" +
                              b5 + "}}";

    GuiSession gui;
    CloseProgressAtVerdict(gui);
    gui.StartSimulator(R"({"probes": [)" + probe + "]}");
    gui.WriteSettings("[ConnectInfo]\r\nFWUpdateFlag=0\r\n");
    gui.Start();
    ASSERT_EQ(qz::maintenance::g_probeKind, 6);

    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), std::vector<std::string>{Question("10")}) << "mode 5";
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    EXPECT_EQ(FirmwareVersionShown(gui), "10") << "the kind-6 image's version";
    EXPECT_EQ(qz::maintenance::g_probeKind, 8);

    const std::string notBack =
        "The Zorvek did not come back with the new firmware: it stays in its bootloader, the update failed!";
    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), (std::vector<std::string>{Question("2"), notBack}))
        << "mode 8";
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);

    // A detection of kind 6 before the 0x038A bootloader: its own image all the same (mode 6).
    qz::maintenance::g_probeKind = 6;
    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), (std::vector<std::string>{Question("10"), notBack}))
        << "mode 6";
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);
    EXPECT_EQ(qz::maintenance::g_probeKind, 6);

    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), (std::vector<std::string>{Question("10"), notBack}))
        << "mode 7";
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);

    EXPECT_EQ(UpdateFirmware(gui, {wxID_YES}), std::vector<std::string>{Question("2")}) << "mode 9";
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    EXPECT_EQ(FirmwareVersionShown(gui), "2") << "the kind-8 application came back";
    EXPECT_EQ(qz::maintenance::g_probeKind, 8);
    EXPECT_TRUE(TargetIsPlain());

    // A normal kind-8 probe again: answering No leaves it as it is.
    EXPECT_EQ(UpdateFirmware(gui, {wxID_NO}), std::vector<std::string>{Question("2")});
    EXPECT_TRUE(TargetIsPlain());
}

TEST(MaintenanceFirmware, BootloaderFaultsShowTheirMessages) {
    NoWaits noWaits;
    // Report lengths too small for the protocol: the device is found but not opened.
    const std::string shortReports = R"({"transport": "hid", "pid": "0x028A", "serial": "S1",
        "reportLengths": {"in": 9, "out": 9}, "bootloader": {}})";
    GuiSession gui;
    CloseProgressAtVerdict(gui);
    gui.StartSimulator(R"({"probes": [)" + shortReports + "]}");
    gui.WriteSettings("[ConnectInfo]\r\nFWUpdateFlag=0\r\n");
    gui.Start();
    EXPECT_EQ(UpdateFirmware(gui, {wxID_OK, wxID_YES}),
              (std::vector<std::string>{"Open failed!", Question("80"), "Open failed!",
                                        "Please open device first!"}));
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);
    EXPECT_TRUE(TargetIsPlain());
}

}  // namespace
