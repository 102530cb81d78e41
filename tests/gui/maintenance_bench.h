// What the maintenance window tests share: the progress dialog closed with OK at its verdict, and
// the message boxes among the dialogs shown.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "gui/progress/window/show_progress_dlg.h"
#include "gui_bench.h"

namespace qz::gui::testing {

// What a progress dialog showed at its verdict.
struct ProgressVerdict {
    std::string detail;
    std::string elapsed;
};

// Every progress dialog runs until the worker's verdict and is then closed with OK; `shown`, when
// given, collects what each showed then.
inline void CloseProgressAtVerdict(GuiSession& gui, std::vector<ProgressVerdict>* shown = nullptr) {
    gui.WhileShown("CShowProgressDlg", [shown](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!dialog.OkButton().IsEnabled())
            return false;
        if (shown != nullptr)
            shown->push_back({dialog.FindWindow(kIdProgressDetail)->GetLabel().utf8_string(),
                              dialog.FindWindow(kIdProgressElapsed)->GetLabel().utf8_string()});
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(&dialog.OkButton());
        dialog.OkButton().ProcessWindowEvent(ok);
        return true;
    });
}

// The texts of the message boxes shown since the last ClearDialogs, in order.
inline std::vector<std::string> MessageBoxes(const GuiSession& gui) {
    std::vector<std::string> texts;
    for (const ShownDialog& d : gui.Dialogs())
        if (d.className == "wxGenericMessageDialog")
            texts.push_back(d.message);
    return texts;
}

}  // namespace qz::gui::testing
