// The window program's start-up with no probe on the bus: title, panes, menus and their enabling,
// no box, and a screenshot of the whole frame.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/output_pane.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;

// The tests start the real main frame against a simulated USB bus and read back what the user
// would find. Each test makes its own GuiSession and describes the attached probes to
// StartSimulator as JSON before it starts the frame, because the start-up detection runs against
// that bus. Afterwards the session reports the boxes shown and the menu enabling, the frame gives
// its panes and properties, and the globals TargetConnectState and CurrentTarget tell whether a
// probe was left open and which target object is current.
constexpr const char* kNoProbes = R"({"probes": []})";

// Any warning or critical of the toolkit fails the test that caused it: here a negative width, as a
// layout made before its parent has a size asks for.
TEST(FrameStart, AToolkitCriticalFailsTheTest) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    // The frame owns its child windows, so the panel is made with a plain new and given back with
    // Destroy.
    auto* panel = new wxPanel(&frame);
    // The macro passes only when the statement causes exactly one non-fatal failure whose text
    // holds this substring, and it swallows that failure. The width is -6 because the toolkit
    // treats -1 as "keep the default" and would not report it.
    EXPECT_NONFATAL_FAILURE(panel->SetSize(3, 3, -6, 10), "Gtk-CRITICAL: gtk_widget_set_size_request");
    panel->Destroy();
}

TEST(FrameStart, WithNoProbeShowsTitlePanesAndTheDisconnectedMenus) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();

    EXPECT_EQ(frame.GetTitle(), "Zorvek Programmer 1.0.0");
    // The whole list is compared, so any further line written during start-up fails here.
    EXPECT_EQ(gui.OutputLines(), std::vector<std::string>{kOutputFirstLine});
    EXPECT_TRUE(gui.Dialogs().empty()) << "no box about probes at start-up";
    for (int32_t id :
         {kIdTargetConnect, kIdTargetContinuousProgram, kIdZorvekConfiguration, kIdRefreshPropertiesList})
        EXPECT_TRUE(gui.MenuItemEnabled(id)) << id;
    // These commands need a connected target, unlike the four above.
    for (int32_t id : {kIdTargetDisconnect, kIdTargetProgram, kIdTargetMassErase})
        EXPECT_FALSE(gui.MenuItemEnabled(id)) << id;

    EXPECT_TRUE(frame.Panes().GetPane("Output").IsShown());
    EXPECT_TRUE(frame.Panes().GetPane("Properties").IsShown());
    EXPECT_FALSE(frame.Panes().GetPane("Standard").IsShown()) << "the toolbar is hidden";
    // The order counts too. "UID" occurs twice, so a name alone does not identify a row; the value
    // checks below address rows by group and item.
    const std::vector<std::string> names{"Connect",
                                         "Device Interface",
                                         "Firmware Version",
                                         "UID",
                                         "Initial Speed",
                                         "MCU Part No.",
                                         "AP",
                                         "Endian",
                                         "CPU ID",
                                         "Core ID",
                                         "AP ID",
                                         "RAM Address",
                                         "RAM Size",
                                         "UID",
                                         "Size",
                                         "Flash Base Address"};
    EXPECT_EQ(frame.Properties().ItemNames(), names);
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, kItemConnect), "Unknown");
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, kItemDeviceInterface), "SWD");
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupLink, kItemInitialSpeed), "10000 kHz");
    EXPECT_FALSE(frame.Properties().PropertyOptions(kGroupMcu, 0).empty())
        << "the part numbers are the options";

    // The directory has to exist before the picture is written into it.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    const std::string png = std::string(QZ_SCREENSHOT_DIR) + "/start-no-probe.png";
    const wxImage shot = gui.Screenshot(png);
    // The pixel reads below need a valid image, so the test stops here without one.
    ASSERT_TRUE(shot.IsOk());
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    // The properties pane on the right and the output list below are drawn: the grid's area is
    // not one flat colour.
    const wxRect grid = frame.Properties().GetScreenRect();
    // The grid's rectangle is in screen coordinates while the picture starts at the frame's top
    // left corner. With the frame at x = 100 and the grid at x = 900, the grid starts at picture
    // column 800.
    const wxPoint origin = frame.GetScreenPosition();
    // Each pixel becomes one 24-bit key, for example red 0x12, green 0x34 and blue 0x56 give
    // 0x123456, so the set's size is the number of different colours. Every third pixel in both
    // directions is enough for that.
    std::set<uint32_t> colours;
    for (int y = grid.y - origin.y; y < grid.GetBottom() - origin.y; y += 3)
        for (int x = grid.x - origin.x; x < grid.GetRight() - origin.x; x += 3)
            colours.insert(uint32_t(shot.GetRed(x, y)) << 16 | uint32_t(shot.GetGreen(x, y)) << 8 |
                           shot.GetBlue(x, y));
    EXPECT_GT(colours.size(), 3u);
}

TEST(FrameStart, AFileOnTheCommandLineOpensNoDocumentAndDocumentsKeepTheTitle) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    // The image path is the one WriteSettings returns with an ending added, so the file lies
    // beside the settings.
    const std::string image = gui.WriteSettings("") + ".hex";
    // This is the HEX end-of-file record alone: no data bytes, type 01, checksum FF. The temporary
    // stream closes the file at the end of the statement, before the frame starts.
    std::ofstream(image) << ":00000001FF\n";
    CMainFrame& frame = gui.StartWithArguments({image});
    EXPECT_EQ(frame.GetDocumentManager()->GetDocumentsVector().size(), 0u);
    EXPECT_EQ(frame.GetActiveChild(), nullptr);
    // The event loop is pumped after the command so that the new document's window is settled
    // before it is checked.
    frame.DispatchCommand(kIdFileNew);
    gui.Pump();
    ASSERT_EQ(frame.GetDocumentManager()->GetDocumentsVector().size(), 1u);
    EXPECT_TRUE(frame.DocumentActive());
    EXPECT_EQ(frame.GetTitle(), "Zorvek Programmer 1.0.0");
}

TEST(FrameStart, AnHidProbeOfTheFirstLayoutNeedsAnUpdateBeforeNormalUse) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": [{"transport": "hid", "serial": "H1", "pid": "0x068F"}]})");
    // The settings must be on disk before Start for the start-up to find them.
    gui.WriteSettings("[ConnectInfo]\r\nFWUpdateFlag=0\r\n");
    CMainFrame& frame = gui.Start();
    EXPECT_EQ(gui.BoxTexts(),
              std::vector<std::string>{
                  "Your Zorvek version is outdated. You need update firmware to use normal functions."});
    // With an empty bus this command is enabled; here the outdated probe blocks it, while
    // connecting and updating the firmware stay possible.
    EXPECT_FALSE(gui.MenuItemEnabled(kIdTargetContinuousProgram));
    EXPECT_FALSE(gui.MenuItemEnabled(kIdZorvekUpdateFile));
    EXPECT_TRUE(gui.MenuItemEnabled(kIdZorvekUpdateFirmware));
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, kItemConnect), "H1");
    EXPECT_EQ(frame.Properties().PropertyOptions(kGroupDevice, kItemConnect), std::vector<std::string>{"H1"});
}

TEST(FrameStart, AProbeAnsweringAForeignIdLeavesTheFrameUsableAndTheProbeClosed) {
    GuiSession gui;
    // The probe is listed on the bus as 0x0497 but answers 0x1234 once it is open, so the mismatch
    // shows only after the start-up has opened it.
    gui.StartSimulator(R"({"probes": [{"transport": "bulk", "serial": "B1", "pid": "0x0497",
                                       "faults": {"productIdWhileOpen": "0x1234"}}]})");
    gui.Start();
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Fail to detect Zorvek."});
    EXPECT_EQ(TargetConnectState, 0) << "the probe the start-up opened is closed";
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    EXPECT_TRUE(gui.MenuItemEnabled(kIdRefreshPropertiesList));
    EXPECT_FALSE(gui.MenuItemEnabled(kIdTargetProgram));
    // The cast also yields null when there is no current target, so this covers both a missing and
    // a wrong object.
    EXPECT_NE(dynamic_cast<qz::maintenance::QZOffLoader*>(CurrentTarget.get()), nullptr)
        << "the probe-maintenance object stays the current target";
}

TEST(FrameStart, AnUnreadableProductIdIsReportedTwice) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": [{"transport": "bulk", "serial": "B1", "pid": "0x0497",
                                       "faults": {"productIdUnreadable": true}}]})");
    gui.Start();
    // The failed read is reported first, then the failed detection that follows from it. The extra
    // parentheses keep the comma between the texts from splitting the macro's arguments.
    EXPECT_EQ(gui.BoxTexts(),
              (std::vector<std::string>{"Fail to read Product ID.", "Fail to detect Zorvek."}));
}

TEST(FrameStart, ABulkProbeIsDetectedAndClosedAgainWithoutABox) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": [{"transport": "bulk", "serial": "B1", "pid": "0x0497",
                                       "vendorCommands": {"firmwareVersion": 12}}]})");
    CMainFrame& frame = gui.Start();
    EXPECT_TRUE(gui.Dialogs().empty());
    // The number from the simulated firmware is shown as decimal text.
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, kItemFirmwareVersion), "12");
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, kItemProbeUid),
              "51A000013230323600C0FFEE12345678");
    EXPECT_EQ(TargetConnectState, 0) << "the probe is closed after the detection";
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetContinuousProgram));
}

}  // namespace
