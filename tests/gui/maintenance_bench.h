// What the maintenance window tests share: the progress dialog closed with OK at its verdict, and
// the message boxes among the dialogs shown.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/progress/window/show_progress_dlg.h"
#include "gui_bench.h"

namespace qz::gui::testing {

// What a progress dialog showed at its verdict, read once the event loop has run past it (layout
// and paint done): the texts and why each is not wholly on screen (empty when it is).
struct ProgressVerdict {
    std::string detail;
    std::string elapsed;
    std::string detailCut;
    std::string elapsedCut;
};

// Every progress dialog runs until the worker's verdict and is then closed with OK; `shown`, when
// given, collects what each showed then.
inline void CloseProgressAtVerdict(GuiSession& gui, std::vector<ProgressVerdict>* shown = nullptr) {
    auto verdictSeen = std::make_shared<bool>(false);
    gui.WhileShown("CShowProgressDlg", [shown, verdictSeen](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!dialog.OkButton().IsEnabled())
            return false;
        // The tick that saw the verdict only notes it: the dialog is read as the user sees it,
        // after the loop has laid it out and painted it.
        if (!*verdictSeen) {
            *verdictSeen = true;
            return false;
        }
        *verdictSeen = false;
        if (shown != nullptr) {
            wxWindow& detail = *dialog.FindWindow(kIdProgressDetail);
            wxWindow& elapsed = *dialog.FindWindow(kIdProgressElapsed);
            shown->push_back({detail.GetLabel().utf8_string(), elapsed.GetLabel().utf8_string(),
                              WhyNotWhollyShown(detail), WhyNotWhollyShown(elapsed)});
        }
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
