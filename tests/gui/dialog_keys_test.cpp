// Dialogs worked with the keyboard alone, as a user without a mouse meets them: where the focus
// starts, what Tab, the arrow keys, Space and Enter do. Keys go through the X server; the dialogs
// are shown for real against qzsim.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "gui/frame/window/main_frame.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/targetmenu/window/dialog_select_page.h"
#include "gui_bench.h"
#include "targets/target_globals.h"

namespace qz::gui::testing {
namespace {

constexpr const char* kChip64 = R"({"probes": [{"transport": "bulk", "serial": "Z1",
                                    "target": {"part": "QZ3201C064", "wire": "swd"}}]})";

// Whether the keyboard focus is in `window` (a generic control takes it in an inner window).
bool HasFocusIn(wxWindow& window) {
    for (wxWindow* at = wxWindow::FindFocus(); at != nullptr; at = at->GetParent())
        if (at == &window)
            return true;
    return false;
}

// The flash erases the simulator noted in its packet trace.
std::vector<std::string> FlashErases(const std::string& trace) {
    static const std::string kNote = "NOTE flash erase ";
    std::vector<std::string> ranges;
    for (size_t at = trace.find(kNote); at != std::string::npos; at = trace.find(kNote, at + 1)) {
        const size_t from = at + kNote.size();
        ranges.push_back(trace.substr(from, trace.find('\n', from) - from));
    }
    return ranges;
}

std::vector<long> CheckedRows(wxListCtrl& list) {
    std::vector<long> rows;
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.IsItemChecked(row))
            rows.push_back(row);
    return rows;
}

TEST(DialogKeys, SelectErasePagesStartsInTheListSpaceTicksAndOkWithNoPageErasesNothing) {
    GuiSession gui;
    gui.StartSimulator(kChip64, true);
    gui.Start();
    gui.PressKey(WXK_F2);
    ASSERT_NE(TargetConnectState, 0);
    gui.ClearDialogs();

    // Enter at once: nothing ticked, the box says so and the dialog stays; then Down, Space,
    // Space, Space ticks the second page, clears it and ticks it again; Escape leaves.
    bool focusInList = false;
    std::vector<std::string> boxesAfterEnter;
    bool openAfterEnter = false;
    std::vector<std::vector<long>> ticks;
    gui.WhileShown("CDialogSelectPage", [&](wxDialog& d) {
        if (!d.IsShownOnScreen())
            return false;
        auto& dialog = static_cast<CDialogSelectPage&>(d);
        focusInList = HasFocusIn(dialog.List());
        gui.ClearDialogs();
        gui.PressKey(WXK_RETURN);
        boxesAfterEnter = gui.BoxTexts();
        openAfterEnter = dialog.IsModal();
        gui.PressKey(WXK_DOWN);
        for (int press = 0; press < 3; ++press) {
            gui.PressKey(WXK_SPACE);
            ticks.push_back(CheckedRows(dialog.List()));
        }
        gui.PressKey(WXK_ESCAPE);
        return true;
    });
    gui.PressKey(WXK_F3);
    gui.WhileShown("CDialogSelectPage", {});
    EXPECT_TRUE(focusInList) << "the list has the focus when the dialog opens";
    EXPECT_EQ(boxesAfterEnter, std::vector<std::string>{kNoPageSelectedText});
    EXPECT_TRUE(openAfterEnter) << "the dialog stays open for a page to be chosen";
    EXPECT_EQ(ticks, (std::vector<std::vector<long>>{{1}, {}, {1}}));
    EXPECT_EQ(FlashErases(gui.SimulatorTrace()), std::vector<std::string>{}) << "nothing erased";
    for (const std::string& line : gui.OutputLines())
        EXPECT_EQ(line.find("erasing time"), std::string::npos) << line;

    // Space ticks the page under the cursor and Enter erases it.
    std::string verdict;
    gui.WhileShown("CDialogSelectPage", [&](wxDialog& d) {
        if (!d.IsShownOnScreen())
            return false;
        gui.PressKey(WXK_DOWN);
        gui.PressKey(WXK_DOWN);
        gui.PressKey(WXK_SPACE);
        gui.PressKey(WXK_RETURN);
        return true;
    });
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!dialog.OkButton().IsEnabled())
            return false;
        verdict = static_cast<wxStaticText&>(*dialog.FindWindow(kIdProgressDetail)).GetLabel().utf8_string();
        gui.PressKey(WXK_RETURN);
        return true;
    });
    gui.PressKey(WXK_F3);
    gui.WhileShown("CDialogSelectPage", {});
    gui.WhileShown("CShowProgressDlg", {});
    EXPECT_EQ(verdict, "Erasing Selected Pages Successfully!");
    EXPECT_EQ(FlashErases(gui.SimulatorTrace()).size(), 1u) << "the one page ticked";
}

}  // namespace
}  // namespace qz::gui::testing
