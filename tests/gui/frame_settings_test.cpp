// The properties pane's link settings, the appearance and the settings file across a close and a
// restart of the frame.
#include <gtest/gtest.h>
#include <wx/aui/framemanager.h>
// After the manager: the art provider's header uses its pane type.
#include <wx/aui/dockart.h>
#include <wx/fileconf.h>
#include <wx/menu.h>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/output_pane.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/probesession/frame_globals.h"
#include "gui_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;

constexpr const char* kNoProbes = R"({"probes": []})";

TEST(SpeedText, ClockIsAThousandTimesTheNumberBeforeTheBlankInLow32Bits) {
    struct Case {
        const char* text;
        uint32_t hz;
    };
    const Case cases[] = {
        {"2000 kHz", 2000000u},   {"2000", 0u},  // no blank
        {"10000 kHz", 10000000u}, {"99999999 kHz", static_cast<uint32_t>(99999999ull * 1000u)},
        {"x5 kHz", 0u},           {"-1 kHz", static_cast<uint32_t>(-1000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockHzFromSpeedText(c.text), c.hz) << c.text;
    }
    // Digits beyond 64 bits wrap instead of overflowing.
    uint64_t wrapped = 0;
    for (char d : std::string("123456789012345678901234567890"))
        wrapped = wrapped * 10u + uint64_t(d - '0');
    EXPECT_EQ(ClockHzFromSpeedText("123456789012345678901234567890 kHz"), uint32_t(wrapped * 1000u));
}

TEST(SavedInterface, CaseIsIgnoredAtStartUp) {
    EXPECT_EQ(InterfaceFromSavedText("jtag"), 0);
    EXPECT_EQ(InterfaceFromSavedText("cJtag"), 2);
    EXPECT_EQ(InterfaceFromSavedText("SWD"), 1);
    EXPECT_EQ(InterfaceFromSavedText("wire"), 1);
}

TEST(FrameSettings, StartUpTakesTheSavedTextsAndKeepsTheClock) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    gui.WriteSettings("[Connect]\r\nConnectInterface=jtag\r\nConnectSpeed=1000 kHz\r\n");
    CMainFrame& frame = gui.Start();
    CPropertiesWnd& pane = frame.Properties();
    EXPECT_EQ(TargetInterface, 0);
    EXPECT_EQ(pane.PropertyValue(kGroupDevice, kItemDeviceInterface), "jtag");
    EXPECT_EQ(pane.PropertyValue(kGroupLink, kItemInitialSpeed), "1000 kHz");
    EXPECT_EQ(TargetClockHz, 10000000u) << "the clock changes only when the item does";

    // Typed later, the comparison is exact: "jtag" leaves the interface as it was.
    TargetInterface = 1;
    pane.ApplyChange(kGroupDevice, kItemDeviceInterface, "jtag");
    EXPECT_EQ(TargetInterface, 1);
    pane.ApplyChange(kGroupDevice, kItemDeviceInterface, "CJTAG");
    EXPECT_EQ(TargetInterface, 2);
    pane.ApplyChange(kGroupLink, kItemInitialSpeed, "2000");
    EXPECT_EQ(TargetClockHz, 0u);
    pane.ApplyChange(kGroupLink, kItemInitialSpeed, "99999999 kHz");
    EXPECT_EQ(TargetClockHz, static_cast<uint32_t>(99999999ull * 1000u));
    pane.ApplyChange(kGroupLink, kItemInitialSpeed, "2000 kHz");
    EXPECT_EQ(TargetClockHz, 2000000u);

    gui.Close();
    const std::string file = gui.ReadSettings();
    EXPECT_NE(file.find("[Connect]\r\nConnectInterface=CJTAG\r\nConnectSpeed=2000 kHz\r\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("FWUpdateFlag"), std::string::npos);
}

// A settings file without the texts and the wait gives the defaults, and a next serial number
// typed as hex is refused at start-up in a box that names the key and the file, and kept in the
// file by the close instead of being overwritten with a number it never held.
TEST(FrameSettings, MissingTextsTakeTheDefaultsAndAHexSerialNumberIsRefusedByName) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    gui.WriteSettings("[OnlineLoader]\r\nProgramSN=1\r\nNextSN=0x10\r\n");
    CMainFrame& frame = gui.Start();
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, kItemDeviceInterface), "SWD");
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupLink, kItemInitialSpeed), "10000 kHz");
    ASSERT_TRUE(g_settings);
    EXPECT_EQ(g_settings->WaitTime, 5);
    std::vector<std::string> boxes;
    for (const auto& dialog : gui.Dialogs())
        boxes.push_back(dialog.message);
    EXPECT_EQ(boxes, std::vector<std::string>{"NextSN=0x10 in " + g_settings->IniPath +
                                              " is not a decimal number: no serial number is written until "
                                              "it is corrected."});
    gui.Close();
    const std::string file = gui.ReadSettings();
    EXPECT_NE(file.find("NextSN=0x10\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("ConnectInterface=SWD\r\nConnectSpeed=10000 kHz\r\n"), std::string::npos) << file;
}

TEST(FrameSettings, TypedTextWithALineBreakIsSavedAsOneLine) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    frame.Properties().ApplyChange(kGroupLink, kItemInitialSpeed, "500 kHz\n[Evil]\nKey=1");
    gui.Close();
    const std::string file = gui.ReadSettings();
    EXPECT_EQ(file.find("\n[Evil]"), std::string::npos) << file;
    EXPECT_NE(file.find("ConnectSpeed=500 kHz[Evil]Key=1"), std::string::npos) << file;
}

TEST(FrameSettings, TheChosenAppearanceSurvivesARestart) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    EXPECT_EQ(frame.ApplicationLook(), kIdAppLookDefault);
    frame.DispatchCommand(216);
    const wxImage black = gui.Screenshot();
    EXPECT_EQ(std::string(frame.GetMenuBar()->FindItem(ToWxId(216))->GetItemLabel().utf8_str()),
              "\xE9\xBB\x91\xE8\x89\xB2\xE6\xA0\xB7\xE5\xBC\x8F(&L)");

    CMainFrame& again = gui.Restart();
    EXPECT_EQ(again.ApplicationLook(), 216);
    EXPECT_TRUE(again.GetMenuBar()->FindItem(ToWxId(216))->IsChecked());
    // The panes' captions are drawn in the black style's colour: the output pane's caption row.
    const wxColour art = again.Panes().GetArtProvider()->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR);
    EXPECT_EQ(art, wxColour(30, 30, 30));
    const wxImage shot = gui.Screenshot();
    const wxPoint caption = again.Output().GetScreenPosition() - again.GetScreenPosition() - wxPoint(-40, 8);
    EXPECT_EQ(shot.GetRed(caption.x, caption.y), 30);
    EXPECT_EQ(shot.GetGreen(caption.x, caption.y), 30);
    EXPECT_EQ(shot.GetBlue(caption.x, caption.y), 30);
    EXPECT_TRUE(black.IsOk());
}

TEST(FrameSettings, AStoredLookOutsideTheRangeActsAsTheOffice2007Row) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    gui.WriteSettings("");
    {
        wxFileConfig config("Zorvek", wxEmptyString, wxEmptyString, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        config.Write("ApplicationLook", 300L);
    }
    CMainFrame& frame = gui.Start();
    EXPECT_EQ(frame.ApplicationLook(), 300);
    EXPECT_TRUE(gui.Dialogs().empty());
}

}  // namespace
