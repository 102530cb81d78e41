// The window as a user meets it: typed hex fields, panes that come back, keys whatever has the
// focus, one appearance mark, boxes and columns that show their whole text, and the progress
// dialog's verdict pressed away with Enter. Keys and clicks go through the X server; dialogs are
// shown for real and answered by keys.
#include <gtest/gtest.h>
#include <wx/aui/framemanager.h>
// After the manager: the art provider's header uses its pane type.
#include <wx/aui/dockart.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/propgrid/manager.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/zorvek_settings.h"
#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/config_dialog.h"
#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/message_box.h"
#include "gui/frame/window/pane_menu.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/probesession/connect_commands.h"
#include "gui/probesession/frame_globals.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/targetmenu/window/dialog_select_page.h"
#include "gui_bench.h"
#include "targets/target_globals.h"
#include "tests/maintenance/hex_parts_text.h"

namespace qz::gui::testing {
namespace {

constexpr const char* kNoProbes = R"({"probes": []})";
constexpr const char* kChip64 = R"({"probes": [{"transport": "bulk", "serial": "Z1",
                                    "target": {"part": "QZ3201C064", "wire": "swd"}}]})";

std::string Label(wxMenuBar& bar, int32_t commandId) {
    wxMenuItem* item = bar.FindItem(ToWxId(commandId));
    return item != nullptr ? item->GetItemLabel().utf8_string() : "(none)";
}

void ChooseMenuItem(CMainFrame& frame, int32_t commandId) {
    wxCommandEvent choice(wxEVT_MENU, ToWxId(commandId));
    choice.SetEventObject(&frame);
    frame.ProcessWindowEvent(choice);
}

void SetClipboard(const std::string& text) {
    wxClipboardLocker locker;
    ASSERT_TRUE(!!locker);
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

// One hex field of a dialog: how the dialog opens, which field, and what the typed text became.
struct HexField {
    const char* name;
    std::function<void(CMainFrame&)> open;
    int fieldId;
    bool firstField;
    std::function<uint32_t()> stored;
};

TEST(WindowUse, HexFieldsKeepTheCaretSelectCopyPasteAndRefuseWhatIsNoHex) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    const std::string bin = gui.HomeFolder() + "/image.bin";
    std::ofstream(bin, std::ios::binary) << std::string(32, '\x5A');
    CZorvekView* opened = nullptr;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    const HexField fields[] = {
        {"address", [&](CMainFrame& f) { opened = f.OpenDocumentFile(bin); }, kIdStartEdit, true,
         [&] { return opened != nullptr ? opened->ImageStart : 0u; }},
        {"range",
         [&](CMainFrame& f) {
             CSetAddressRangeDlg range(&f, rangeStart, rangeEnd);
             range.ShowModal();
         },
         kIdStartEdit, true, [&] { return rangeStart; }},
        {"configuration", [](CMainFrame& f) { f.DispatchCommand(kIdZorvekConfiguration); }, kIdSnAddress,
         false, [] { return g_settings->SNAddress; }},
    };
    for (const HexField& field : fields) {
        SCOPED_TRACE(field.name);
        bool worked = false;
        gui.WhileShown("wxDialog", [&](wxDialog& dialog) {
            auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(field.fieldId));
            if (edit == nullptr || !dialog.IsShownOnScreen())
                return false;
            worked = true;
            EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wxID_OK)) << "Enter presses OK";
            if (field.firstField) {
                EXPECT_TRUE(gui.PumpUntil([&] { return edit->HasFocus(); }))
                    << "the focus opens in the field";
                EXPECT_EQ(edit->GetStringSelection(), edit->GetValue()) << "typing replaces the proposal";
            } else {
                gui.ClickOn(*edit);
                gui.PressKey('A', wxMOD_CONTROL);
            }
            gui.TypeText("0800f0g0x0");
            EXPECT_EQ(edit->GetValue(), "0800F000");
            EXPECT_EQ(edit->GetInsertionPoint(), 8);
            // Cut leaves the field empty, paste brings the text back; a paste that is no hex
            // changes nothing.
            gui.PressKey('A', wxMOD_CONTROL);
            gui.PressKey('X', wxMOD_CONTROL);
            EXPECT_EQ(edit->GetValue(), "");
            gui.PressKey('V', wxMOD_CONTROL);
            EXPECT_EQ(edit->GetValue(), "0800F000");
            SetClipboard("not hex");
            gui.PressKey('A', wxMOD_CONTROL);
            gui.PressKey('V', wxMOD_CONTROL);
            EXPECT_EQ(edit->GetValue(), "0800F000");
            gui.PressKey(WXK_RETURN);
            return true;
        });
        gui.ClearDialogs();
        field.open(frame);
        gui.WhileShown("wxDialog", {});
        EXPECT_TRUE(worked);
        EXPECT_EQ(field.stored(), 0x0800F000u);
        for (const ShownDialog& shown : gui.Dialogs())
            EXPECT_NE(shown.className, "wxGenericMessageDialog") << shown.message;
    }
}

TEST(WindowUse, ClosedPanesComeBackAndTheKeysWorkWhateverHasTheFocus) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    wxMenuBar& bar = *frame.GetMenuBar();
    // The menus show the keys.
    EXPECT_EQ(Label(bar, kIdTargetConnect), "Connect\tF2");
    EXPECT_EQ(Label(bar, kIdTargetProgram), "Program\tF7");
    EXPECT_EQ(Label(bar, kIdTargetConfigOptionBytes), "Configure OptionBytes\tF8");
    EXPECT_EQ(Label(bar, kIdFileOpen), "&Open...\tCtrl+O");

    // The output pane's close button hides it; the View menu shows it unchecked and brings it back.
    wxWindow& output = reinterpret_cast<wxWindow&>(frame.Output());
    wxAuiDockArt& art = *frame.Panes().GetArtProvider();
    const int button = art.GetMetric(wxAUI_DOCKART_PANE_BUTTON_SIZE);
    const int caption = art.GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    gui.ClickOn(output, wxPoint(output.GetSize().x - button / 2 - 1, -caption / 2));
    gui.Pump();
    EXPECT_FALSE(frame.Panes().GetPane("Output").IsShown()) << "the close button";
    ASSERT_NE(bar.FindItem(ToWxId(kIdViewOutput)), nullptr) << "the View menu lists the pane";
    EXPECT_FALSE(bar.FindItem(ToWxId(kIdViewOutput))->IsChecked());
    ChooseMenuItem(frame, kIdViewOutput);
    gui.Pump();
    EXPECT_TRUE(frame.Panes().GetPane("Output").IsShown());
    EXPECT_TRUE(bar.FindItem(ToWxId(kIdViewOutput))->IsChecked());

    // Both panes closed, the layout kept across a restart, and nothing of the frame has the
    // focus: the keys still run their commands.
    ChooseMenuItem(frame, kIdViewOutput);
    ChooseMenuItem(frame, kIdViewProperties);
    CMainFrame& again = gui.Restart();
    EXPECT_FALSE(again.Panes().GetPane("Properties").IsShown());
    std::vector<int32_t> ran;
    again.SetCommandHook([&](int32_t id) {
        ran.push_back(id);
        return true;
    });
    gui.Pump();
    gui.PressKey(WXK_F2);
    gui.PressKey(WXK_F6);
    gui.PressKey('O', wxMOD_CONTROL);
    EXPECT_EQ(ran.size(), 3u) << ::testing::PrintToString(ran);
    again.SetCommandHook({});
    ChooseMenuItem(again, kIdViewDefaultLayout);
    gui.Pump();
    for (const PaneMenuRow& row : PaneMenuRows())
        EXPECT_EQ(again.Panes().GetPane(row.paneName).IsShown(),
                  std::string(row.paneName) == "Output" || std::string(row.paneName) == "Properties")
            << row.paneName;

    // One appearance mark over both appearance menus.
    for (int32_t look : {216, 212}) {
        ChooseMenuItem(again, look);
        std::vector<int32_t> marked;
        for (int32_t id = kIdAppLookFirst; id <= kIdAppLookLast; ++id)
            if (again.GetMenuBar()->FindItem(ToWxId(id))->IsChecked())
                marked.push_back(id);
        EXPECT_EQ(marked, std::vector<int32_t>{look});
    }
}

TEST(WindowUse, ALayoutSavedByAnOlderBuildGetsAWideEnoughPropertiesPane) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    gui.WriteSettings("");
    {
        // An older build's layout: its properties dock 262 pixels wide, the output pane closed.
        const auto pane = [](const std::string& name, const std::string& state, int dir,
                             const std::string& size) {
            return "name=" + name + ";caption=" + name + ";state=" + state + ";dir=" + std::to_string(dir) +
                   ";layer=0;row=0;pos=0;prop=100000;" + size +
                   ";maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;floath=-1|";
        };
        const std::string layout = "layout2|" +
                                   pane("mdiclient", "256", 5, "bestw=100;besth=100;minw=-1;minh=-1") +
                                   pane("Standard", "2106110", 1, "bestw=63;besth=26;minw=-1;minh=-1") +
                                   pane("ClassView", "2099198", 4, "bestw=200;besth=200;minw=-1;minh=-1") +
                                   pane("FileView", "2099198", 4, "bestw=200;besth=200;minw=-1;minh=-1") +
                                   pane("Output", "2099198", 3, "bestw=100;besth=160;minw=100;minh=100") +
                                   pane("Properties", "2099196", 2, "bestw=260;besth=200;minw=260;minh=200") +
                                   pane("Documents", "256", 5, "bestw=100;besth=100;minw=-1;minh=-1") +
                                   "dock_size(5,0,0)=100|dock_size(2,0,0)=262|";
        wxFileConfig config("Zorvek", wxEmptyString, wxEmptyString, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        config.Write("Layout", wxString(layout));
    }
    CMainFrame& frame = gui.Start();
    gui.Pump();
    EXPECT_GE(frame.Properties().GetSize().x, frame.Properties().WantedWidth());
    EXPECT_EQ(WhyNotWhollyShown(frame.Properties()), "");
    EXPECT_FALSE(frame.Panes().GetPane("Output").IsShown()) << "the rest of the layout stays";
}

TEST(WindowUse, BoxesShowTheirTextAsWritten) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    const std::string twoLines = "This file will be saved at Zorvek,\r\nConfirm to do this.";
    const std::string oneLongLine =
        "Your Zorvek version is outdated. Some functions may not function properly. You can choose to "
        "update firmware to use normal functions.";
    for (const std::string& text : {twoLines, oneLongLine}) {
        std::vector<std::string> shown;
        int width = 0;
        int limit = 0;
        gui.WhileShown("wxGenericMessageDialog", [&](wxDialog& dialog) {
            if (!dialog.IsShownOnScreen())
                return false;
            for (wxWindow* child : dialog.GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(child))
                    shown.push_back(label->GetLabel().utf8_string());
            width = dialog.GetSize().x;
            limit = dialog.GetCharWidth() * (kBoxLineChars + 12);
            gui.PressKey(WXK_RETURN);
            return true;
        });
        gui.ClearDialogs();
        EXPECT_EQ(ShowMessageBox(&frame, text, wxOK), wxID_OK);
        gui.WhileShown("wxGenericMessageDialog", {});
        EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{text}) << "the box keeps the text as written";
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].find('\r'), std::string::npos) << shown[0];
        EXPECT_EQ(shown[0].find("\n\n"), std::string::npos) << shown[0];
        EXPECT_LE(width, limit) << shown[0];
    }
}

// Esc, the window manager's close button and Alt+F4 (both a close request) never answer Yes: a
// question without Cancel answers No; with Cancel, Cancel; a plain message, OK.
TEST(WindowUse, EscAndCloseAnswerNoToAQuestion) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    struct Case {
        long style;
        bool byClose;
        int answer;
    };
    const Case cases[] = {
        {wxYES_NO | wxICON_QUESTION, false, wxID_NO},
        {wxYES_NO | wxICON_QUESTION, true, wxID_NO},
        {wxYES_NO | wxCANCEL | wxICON_QUESTION, false, wxID_CANCEL},
        {wxYES_NO | wxCANCEL | wxICON_QUESTION, true, wxID_CANCEL},
        {wxOK, false, wxID_OK},
        {wxOK, true, wxID_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << (c.byClose ? " closed" : " Esc"));
        gui.WhileShown("wxGenericMessageDialog", [&](wxDialog& dialog) {
            if (!dialog.IsShownOnScreen())
                return false;
            if (c.byClose)
                gui.CloseAsWindowManager(dialog);
            else
                gui.PressKey(WXK_ESCAPE);
            return true;
        });
        EXPECT_EQ(ShowMessageBox(&frame, "Are you sure?", c.style), c.answer);
        gui.WhileShown("wxGenericMessageDialog", {});
    }
}

// Room a text needs in a list cell or a status field beyond its own width.
constexpr int kTextRoom = 12;

// Why the properties pane does not show every row and an item's whole description: the last row
// must end inside the grid without scrolling, and the description of an item the user clicks
// must show whole in the area under the grid.
std::string WhyPropertiesNotAllShown(GuiSession& gui, CPropertiesWnd& pane) {
    wxPropertyGrid& grid = *pane.Grid().GetGrid();
    wxPGProperty* last = grid.GetLastItem(wxPG_ITERATE_VISIBLE);
    if (last == nullptr)
        return "no rows";
    const wxRect row = grid.GetPropertyRect(last, last);
    if (row.GetBottom() >= grid.GetClientSize().y)
        return "the last row \"" + last->GetLabel().utf8_string() + "\" ends at " +
               std::to_string(row.GetBottom()) + " in a grid " + std::to_string(grid.GetClientSize().y) +
               " high";
    ClickPropertyName(gui, pane, "Firmware Version");
    std::string why;
    int texts = 0;
    for (wxWindow* child : pane.Grid().GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            ++texts;
            const std::string cut = WhyNotWhollyShown(*text);
            if (!cut.empty())
                why += "description \"" + text->GetLabel().utf8_string() + "\": " + cut + "; ";
        }
    return texts == 2 ? why : why + std::to_string(texts) + " description texts";
}

TEST(WindowUse, ConnectedViewsAndDialogsShowWholeTextsAndEnterPressesTheVerdict) {
    GuiSession gui;
    gui.StartSimulator(kChip64);
    CMainFrame& frame = gui.Start();
    gui.PressKey(WXK_F2);
    ASSERT_NE(TargetConnectState, 0);

    // The image view's columns hold a whole address and a whole byte.
    const std::string hex = gui.HomeFolder() + "/small.hex";
    std::ofstream(hex) << qz::test_support::HexText({{0x08000000, 0x40}});
    CZorvekView* view = frame.OpenDocumentFile(hex);
    ASSERT_NE(view, nullptr);
    wxListCtrl& table = *view->Table();
    EXPECT_EQ(table.GetItemText(1, 0), "0x08000010");
    EXPECT_GE(table.GetColumnWidth(0), table.GetTextExtent("0x08000010").x + kTextRoom);
    EXPECT_GE(table.GetColumnWidth(16), table.GetTextExtent("FF").x + kTextRoom);
    // At the frame's first size, beside the properties pane, the last byte column shows whole
    // without scrolling.
    wxRect lastByte;
    ASSERT_TRUE(table.GetSubItemRect(0, kHexRowBytes, lastByte));
    EXPECT_GE(lastByte.x, 0);
    EXPECT_LE(lastByte.GetRight(), table.GetClientSize().x - 1)
        << "table " << table.GetClientSize().x << " px wide, frame " << frame.GetSize().x;

    // The properties pane is as wide as it asks and shows the chip's whole UID; the status bar its
    // whole indicators.
    EXPECT_EQ(WhyNotWhollyShown(frame.Properties()), "");
    EXPECT_EQ(WhyPropertiesNotAllShown(gui, frame.Properties()), "");
    wxPropertyGrid& grid = *frame.Properties().Grid().GetGrid();
    const std::string uid = frame.Properties().PropertyValue(kGroupMcu, kItemChipUid);
    EXPECT_GE(grid.GetClientSize().x - grid.GetSplitterPosition(),
              grid.GetTextExtent(wxString::FromUTF8(uid)).x + kTextRoom)
        << uid;
    wxStatusBar& status = *frame.GetStatusBar();
    for (int field = 1; field < status.GetFieldsCount(); ++field) {
        wxRect rect;
        ASSERT_TRUE(status.GetFieldRect(field, rect));
        EXPECT_GE(rect.width, status.GetTextExtent(status.GetStatusText(field)).x + 2 * kTextRoom)
            << status.GetStatusText(field);
    }

    // The page list's columns hold their titles and cells; Escape leaves the dialog.
    gui.WhileShown("CDialogSelectPage", [&](wxDialog& dialog) {
        if (!dialog.IsShownOnScreen())
            return false;
        auto& list = *static_cast<wxListCtrl*>(dialog.FindWindow(kIdPageList));
        for (int c = 0; c < list.GetColumnCount(); ++c) {
            wxListItem title;
            title.SetMask(wxLIST_MASK_TEXT);
            list.GetColumn(c, title);
            int widest = list.GetTextExtent(title.GetText()).x;
            for (long row = 0; row < list.GetItemCount(); ++row)
                widest = std::max(widest, list.GetTextExtent(list.GetItemText(row, c)).x);
            EXPECT_GE(list.GetColumnWidth(c), widest + kTextRoom) << title.GetText();
        }
        gui.PressKey(WXK_ESCAPE);
        return true;
    });
    gui.PressKey(WXK_F3);
    gui.WhileShown("CDialogSelectPage", {});

    // The verdict reads whole and Enter presses OK.
    std::string verdict;
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!dialog.OkButton().IsEnabled())
            return false;
        wxWindow& detail = *dialog.FindWindow(kIdProgressDetail);
        verdict = static_cast<wxStaticText&>(detail).GetLabel().utf8_string();
        EXPECT_EQ(WhyNotWhollyShown(detail), "") << verdict;
        gui.PressKey(WXK_RETURN);
        return true;
    });
    gui.PressKey(WXK_F7);
    gui.WhileShown("CShowProgressDlg", {});
    EXPECT_NE(verdict.find(" Successfully!"), std::string::npos) << verdict;

    // Continuous programming's waiting text, longer than the texts the dialog opened with, reads
    // whole; Escape ends the loop.
    frame.DispatchCommand(kIdTargetDisconnect);
    std::string waiting;
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& dialog) {
        wxWindow& detail = *dialog.FindWindow(kIdProgressDetail);
        const std::string text = detail.GetLabel().utf8_string();
        if (text.find("waiting for") == std::string::npos)
            return false;
        waiting = text;
        EXPECT_EQ(WhyNotWhollyShown(detail), "") << text;
        gui.PressKey(WXK_ESCAPE);
        return true;
    });
    gui.AnswerNext(wxID_YES);
    frame.DispatchCommand(kIdTargetContinuousProgram);
    gui.WhileShown("CShowProgressDlg", {});
    EXPECT_EQ(waiting, "Programming complete, waiting for change target....");
}

}  // namespace
}  // namespace qz::gui::testing
