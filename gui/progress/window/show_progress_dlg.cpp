/*
 * Shows a running operation in a modal dialog and ends it by OK or Cancel. A 10 ms timer hands the
 * progress block, the worker's phase and the current texts to poll_, which decides what to show
 * and calls back into this dialog as its ProgressDisplay. The link's functions connect it to the
 * worker, and CurrentWorkerLink fills them for g_worker. A close request during a run only asks
 * the worker to stop; a later tick ends the dialog once the worker has ended.
 */
#include "gui/progress/window/show_progress_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/probesession/probe_loss.h"
#include "gui/progress/window/text_progress_ctrl.h"
#include "gui/worker/progress_texts.h"
#include "gui/worker/worker_owner.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

constexpr int kPollMs = 10;
// In device-independent pixels; FromDIP scales it for the screen where it is used.
constexpr int kWrapWidth = 480;

// The dialog whose modal loop runs: texts the worker posts for it find it there.
CShowProgressDlg* g_openDialog = nullptr;

wxColour ToColour(BarColour colour) {
    return wxColour(colour.red, colour.green, colour.blue);
}

// The texts must be UTF-8: FromUTF8 gives an empty string for invalid bytes.
wxString Text(const std::string& text) {
    return wxString::FromUTF8(text);
}

}  // namespace

wxIMPLEMENT_CLASS(CShowProgressDlg, wxDialog);

CShowProgressDlg::CShowProgressDlg(wxWindow* parent, ProgressWorkerLink link)
    : wxDialog(parent, wxID_ANY, kProgressCaption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      link_(std::move(link)),
      timer_(this) {
    // Taken from the member link_, because the parameter has already been moved from.
    poll_.SetFailureCause(link_.failureCause);
    auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(8, 8)));
    grid->AddGrowableCol(1);
    auto addRow = [&](const wchar_t* label, int id, const char* placeholder) {
        auto* caption = new wxStaticText(this, wxID_ANY, label);
        auto* value = new wxStaticText(this, id, placeholder);
        grid->Add(caption, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(value, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        return std::make_pair(caption, value);
    };
    // The labels end in a full-width colon.
    operation_ = addRow(L"Operation\uFF1A", kIdProgressOperation, "Operation").second;
    detail_ = addRow(L"RealTime\uFF1A", kIdProgressDetail, "RealTime").second;
    elapsed_ = addRow(L"Time Cost\uFF1A", kIdProgressElapsed, "00:00:00").second;
    nextSnLabel_ = new wxStaticText(this, kIdProgressNextSnLabel, L"Next SN\uFF1A");
    nextSn_ = new wxStaticText(this, kIdProgressNextSn, "0");
    grid->Add(nextSnLabel_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(nextSn_, 1, wxEXPAND);

    bar_ = new CTextProgressCtrl(this, kIdProgressBar, wxDefaultPosition, FromDIP(wxSize(360, 24)));
    ok_ = new wxButton(this, wxID_OK, "OK");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxEXPAND | wxALL, FromDIP(10));
    column->Add(bar_, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
    column->Add(ok_, 0, wxALIGN_RIGHT | wxALL, FromDIP(10));
    SetSizerAndFit(column);
    // Esc is a close request, never the OK button (the toolkit presses OK when no Cancel exists).
    SetEscapeId(wxID_NONE);

    Bind(wxEVT_TIMER, &CShowProgressDlg::OnTimer, this);
    Bind(wxEVT_BUTTON, &CShowProgressDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, &CShowProgressDlg::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CShowProgressDlg::OnCharHook, this);
}

// Clears the pointer if it still names this dialog, so that OpenProgressDialog cannot return a
// destroyed one.
CShowProgressDlg::~CShowProgressDlg() {
    timer_.Stop();
    if (g_openDialog == this)
        g_openDialog = nullptr;
}

// The worker's own block comes first, then the current target's, else null. The shared_ptr keeps
// the block alive for the caller even if the target is replaced meanwhile.
std::shared_ptr<ProgressBlock> CShowProgressDlg::Block() const {
    if (link_.block)
        if (auto block = link_.block())
            return block;
    if (CurrentTarget)
        return CurrentTarget->ProgressState;
    return nullptr;
}

// Without a phase function the poll sees None and judges the end by the block's values alone.
WorkerPhase CShowProgressDlg::Phase() const {
    return link_.phase ? link_.phase() : WorkerPhase::None;
}

void CShowProgressDlg::ShowText(wxStaticText& label, const std::string& text) {
    const wxString shown = Text(text);
    // Ticks come every 10 ms, mostly with the same text; returning here saves a new layout each
    // time.
    if (label.GetLabel() == shown)
        return;
    label.SetLabel(shown);
    // A verdict with its cause on a second line: the cause wraps instead of widening the dialog
    // past the screen.
    if (text.find('\n') != std::string::npos)
        label.Wrap(FromDIP(kWrapWidth));
    // A text wider than the dialog's room widens the dialog (never narrows it: no jumping while it
    // runs). The label has already taken its text's size: the sizer says what the dialog needs.
    if (GetSizer()->CalcMin().x > GetClientSize().x)
        GetSizer()->SetSizeHints(this);
    else
        Layout();
}

int CShowProgressDlg::ShowModal() {
    ShowText(*operation_, g_progressTexts.OperationText());
    ShowText(*detail_, g_progressTexts.DetailText());
    ShowText(*elapsed_, "00:00:00");
    ok_->Enable(false);
    bar_->SetBarColour(ToColour(kBarRunning));
    ShowNextSn(g_showNextSnField.load() != 0);
    nextSn_->SetLabel("");
    // Must come before the timer starts: a verdict left from an earlier run would make every Tick
    // return at once.
    poll_.Open();
    start_ = std::chrono::steady_clock::now();
    timer_.Start(kPollMs);
    // Kept so that a dialog opened from within another one's modal loop gives the place back when
    // it ends.
    CShowProgressDlg* const outer = g_openDialog;
    g_openDialog = this;
    const int result = wxDialog::ShowModal();
    g_openDialog = outer;
    timer_.Stop();
    return result;
}

void CShowProgressDlg::ShowNextSn(bool show) {
    nextSnLabel_->Show(show);
    nextSn_->Show(show);
    Layout();
}

void CShowProgressDlg::SetNextSnText(const std::string& text) {
    ShowText(*nextSn_, text);
}

void CShowProgressDlg::OnTimer(wxTimerEvent&) {
    // The steady clock keeps the elapsed time right when the system time is changed during a run.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count();
    // Held in a local so that the block outlives the whole tick; Tick accepts null.
    const std::shared_ptr<ProgressBlock> block = Block();
    poll_.Tick(block.get(), Phase(), elapsed, g_progressTexts.OperationText(), g_progressTexts.DetailText(),
               *this);
}

void CShowProgressDlg::RequestClose() {
    if (!IsModal())
        return;
    // Read once, so that the stop request and the decision to end go by the same phase. With
    // Running, the worker is asked to stop and poll_ answers false; with Stopped or None the
    // dialog ends here.
    const WorkerPhase phase = Phase();
    if (phase == WorkerPhase::Running && link_.requestStop)
        link_.requestStop();
    if (poll_.RequestClose(phase))
        EndWithCancel();
    // Otherwise the timer ends the dialog once the worker has ended.
}

// Ends the dialog at once without waiting for the worker, and unlike EndWithCancel does not reset
// the progress block.
void CShowProgressDlg::OnOk(wxCommandEvent&) {
    if (Phase() == WorkerPhase::Running && link_.requestStop)
        link_.requestStop();
    timer_.Stop();
    EndModal(wxID_OK);
}

void CShowProgressDlg::OnClose(wxCloseEvent& event) {
    RequestClose();
    // The dialog ends by EndModal only, never destroyed by the close.
    if (event.CanVeto())
        event.Veto();
}

void CShowProgressDlg::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        RequestClose();
        return;
    }
    // At the verdict Enter and Space press OK, wherever the focus is.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE) && ok_->IsEnabled()) {
        // OnOk is called directly and the key is not skipped, so a focused OK button does not get
        // the same key and press a second time.
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        OnOk(press);
        return;
    }
    // Other keys go on to the focused control.
    event.Skip();
}

void CShowProgressDlg::SetBarColour(BarColour colour) {
    bar_->SetBarColour(ToColour(colour));
}

void CShowProgressDlg::SetBarPos(int32_t pos) {
    bar_->SetPos(pos);
}

void CShowProgressDlg::ShowOperation(const std::string& text) {
    ShowText(*operation_, text);
}

void CShowProgressDlg::ShowDetail(const std::string& text) {
    ShowText(*detail_, text);
}

void CShowProgressDlg::ShowElapsed(const std::string& text) {
    ShowText(*elapsed_, text);
}

void CShowProgressDlg::StopTimer() {
    timer_.Stop();
}

// Called by the poll at the verdict; until then ShowModal has the button disabled, which also
// keeps Enter and Space from ending the dialog.
void CShowProgressDlg::EnableOk() {
    ok_->Enable(true);
    ok_->SetDefault();
    ok_->SetFocus();
}

// Reached from RequestClose when nothing runs, or from a tick after the worker has ended. The
// block is reset before the modal loop ends, so the next dialog does not start from this run's
// values.
void CShowProgressDlg::EndWithCancel() {
    timer_.Stop();
    if (const std::shared_ptr<ProgressBlock> block = Block())
        ResetProgressAfterClose(*block);
    if (IsModal())
        EndModal(wxID_CANCEL);
}

// Read by ShowModal as the dialog opens; setting it later does not by itself change an open
// dialog.
std::atomic<int32_t> g_showNextSnField{0};

WorkerPhase PhaseOf(WorkerResult result) {
    switch (result) {
        case WorkerResult::Running:
            return WorkerPhase::Running;
        case WorkerResult::Succeeded:
            return WorkerPhase::Succeeded;
        case WorkerResult::Failed:
            return WorkerPhase::Failed;
        case WorkerResult::Stopped:
            return WorkerPhase::Stopped;
        // Leaves the switch for the final return, which also covers a value outside the listed
        // ones.
        case WorkerResult::None:
            break;
    }
    return WorkerPhase::None;
}

// The functions look at g_worker when called, not when the link is made, so they follow its
// current state.
ProgressWorkerLink CurrentWorkerLink() {
    ProgressWorkerLink link;
    link.phase = [] { return PhaseOf(g_worker.Result()); };
    link.requestStop = [] { g_worker.RequestStop(); };
    link.block = [] { return g_worker.Progress(); };
    link.failureCause = [] { return ProbeGoneText(); };
    return link;
}

// Null while no progress dialog is in its modal loop, so callers must check it.
CShowProgressDlg* OpenProgressDialog() {
    return g_openDialog;
}

// Blocks until the dialog ends and returns wxID_OK or wxID_CANCEL; the dialog lives on the stack
// and is gone afterwards.
int ShowProgressDialog(wxWindow* parent) {
    CShowProgressDlg dialog(parent, CurrentWorkerLink());
    return dialog.ShowModal();
}

}  // namespace qz::gui
