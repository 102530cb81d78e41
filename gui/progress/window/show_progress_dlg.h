// CShowProgressDlg: the modal dialog shown while a worker runs a Target operation. A 10 ms timer
// polls the run's progress block and the worker (ProgressPoll) and shows the bar, the phase texts,
// the elapsed time and, once the worker has ended, its verdict. OK is enabled at the verdict; Esc
// and the close button ask the worker to stop and end the dialog with Cancel once it has ended.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "gui/progress/progress_poll.h"

class wxStaticText;
class wxButton;

namespace qz::gui {

class CTextProgressCtrl;

// Control ids of the dialog.
inline constexpr int kIdProgressOperation = 1005;
inline constexpr int kIdProgressDetail = 1006;
inline constexpr int kIdProgressBar = 1003;
inline constexpr int kIdProgressElapsed = 1007;
inline constexpr int kIdProgressNextSnLabel = 1023;
inline constexpr int kIdProgressNextSn = 1008;
inline constexpr const char* kProgressCaption = "Zorvek Progress";

// What the dialog knows of the worker behind it.
struct ProgressWorkerLink {
    // The worker's state; empty: no worker (WorkerPhase::None).
    std::function<WorkerPhase()> phase;
    // Asks a running worker to stop (it ends at its next step).
    std::function<void()> requestStop;
    // The run's progress block; empty or null: the current target's.
    std::function<std::shared_ptr<ProgressBlock>()> block;
    // At a failed verdict, once the worker has ended: a cause to show under it (the probe left).
    std::function<std::string()> failureCause;
};

class CShowProgressDlg : public wxDialog, private ProgressDisplay {
public:
    CShowProgressDlg(wxWindow* parent, ProgressWorkerLink link);
    ~CShowProgressDlg() override;

    CTextProgressCtrl& Bar() { return *bar_; }
    wxButton& OkButton() { return *ok_; }
    // The close request of Esc and the close button.
    void RequestClose();
    // The next-serial-number field (continuous programming with serial numbers).
    void ShowNextSn(bool show);
    void SetNextSnText(const std::string& text);

    // Runs the dialog modally; wxID_OK or wxID_CANCEL.
    int ShowModal() override;

private:
    std::shared_ptr<ProgressBlock> Block() const;
    WorkerPhase Phase() const;
    void OnTimer(wxTimerEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // Sets a label; the dialog grows when the text would not fit.
    void ShowText(wxStaticText& label, const std::string& text);

    // ProgressDisplay
    void SetBarColour(BarColour colour) override;
    void SetBarPos(int32_t pos) override;
    void ShowOperation(const std::string& text) override;
    void ShowDetail(const std::string& text) override;
    void ShowElapsed(const std::string& text) override;
    void StopTimer() override;
    void EnableOk() override;
    void EndWithCancel() override;

    ProgressWorkerLink link_;
    ProgressPoll poll_;
    wxTimer timer_;
    std::chrono::steady_clock::time_point start_;
    wxStaticText* operation_ = nullptr;
    wxStaticText* detail_ = nullptr;
    wxStaticText* elapsed_ = nullptr;
    wxStaticText* nextSnLabel_ = nullptr;
    wxStaticText* nextSn_ = nullptr;
    CTextProgressCtrl* bar_ = nullptr;
    wxButton* ok_ = nullptr;
    wxDECLARE_CLASS(CShowProgressDlg);
};

// Whether the next-serial-number field shows when the dialog opens: set by continuous
// programming with serial numbers, cleared after it.
extern std::atomic<int32_t> g_showNextSnField;

// The link to the current worker (g_worker) and its progress block.
ProgressWorkerLink CurrentWorkerLink();

// The progress dialog in its modal loop; null while none is.
CShowProgressDlg* OpenProgressDialog();

// Shows the progress dialog for the current worker over `parent`; wxID_OK or wxID_CANCEL.
int ShowProgressDialog(wxWindow* parent);

}  // namespace qz::gui
