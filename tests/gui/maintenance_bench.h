// What the maintenance window tests share: the progress dialog closed with OK at its verdict, and
// the message boxes among the dialogs shown.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/progress/window/show_progress_dlg.h"
#include "gui_bench.h"
#include "sim/testing/hang_guard.h"

namespace qz::gui::testing {

// What a progress dialog showed at its verdict, read as the user sees it: once the dialog has
// taken the size its texts ask for (the toolkit may answer a resize a few loop turns later), or
// as it is at the hang guard. The texts and why each is not wholly on screen (empty when it is).
struct ProgressVerdict {
    std::string detail;
    std::string elapsed;
    std::string detailCut;
    std::string elapsedCut;
};

// Every progress dialog runs until the worker's verdict and is then closed with OK; `shown`, when
// given, collects what each showed then.
inline void CloseProgressAtVerdict(GuiSession& gui, std::vector<ProgressVerdict>* shown = nullptr) {
    auto settleBy = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    gui.WhileShown("CShowProgressDlg", [shown, settleBy](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!dialog.OkButton().IsEnabled())
            return false;
        if (!*settleBy)
            *settleBy = qz::testing::HangDeadline();
        wxWindow& detail = *dialog.FindWindow(kIdProgressDetail);
        wxWindow& elapsed = *dialog.FindWindow(kIdProgressElapsed);
        const ProgressVerdict verdict{detail.GetLabel().utf8_string(), elapsed.GetLabel().utf8_string(),
                                      WhyNotWhollyShown(detail), WhyNotWhollyShown(elapsed)};
        if (shown != nullptr && (!verdict.detailCut.empty() || !verdict.elapsedCut.empty()) &&
            std::chrono::steady_clock::now() < **settleBy)
            return false;
        settleBy->reset();
        if (shown != nullptr)
            shown->push_back(verdict);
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
