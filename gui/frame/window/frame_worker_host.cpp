/*
 * Passes what a worker reports or asks on to the frame. Boxes go through the bridge and bring an
 * answer back, while images and serial numbers are posted as calls that the worker does not wait
 * for. The operation and detail texts are only stored in g_progressTexts. StopWaiting and
 * ResumeWaiting raise and clear the bridge's stop request.
 */
#include "gui/frame/window/frame_worker_host.h"

#include <wx/defs.h>

#include <utility>

#include "gui/frame/window/main_frame.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/worker/progress_texts.h"

namespace qz::gui {

FrameWorkerHost::FrameWorkerHost(CMainFrame& frame, ImageReceiver receiver)
    : frame_(frame), receiver_(std::move(receiver)) {}

void FrameWorkerHost::ShowOutput(const std::string& line) {
    frame_.ShowOutput(line);
}

void FrameWorkerHost::ShowBox(const std::string& text) {
    frame_.Bridge().Box(text, wxOK, wxID_OK);
}

void FrameWorkerHost::SetOperationText(const std::string& text) {
    g_progressTexts.SetOperationText(text);
}

void FrameWorkerHost::SetDetailText(const std::string& text) {
    g_progressTexts.SetDetailText(text);
}

void FrameWorkerHost::SetImage(imagefile::LoadedImage image) {
    // A host made without a receiver, the default of MakeFrameWorkerHost, drops the image.
    if (!receiver_)
        return;
    // The image is moved into the queued call: the worker keeps no copy.
    auto shared = std::make_shared<imagefile::LoadedImage>(std::move(image));
    // The receiver is copied into the call, so the call does not depend on this host still
    // existing when it runs.
    frame_.Bridge().Post([receiver = receiver_, shared] { receiver(std::move(*shared)); });
}

bool FrameWorkerHost::AskYesNo(const std::string& text) {
    // A stop request answers No: the worker goes on to its next check point and ends there.
    return frame_.Bridge().Box(text, wxYES_NO | wxICON_QUESTION, wxID_NO) == wxID_YES;
}

void FrameWorkerHost::SetNextSerialNumber(const std::string& text) {
    // The dialog is looked up when the call runs, as it may have closed since the post.
    frame_.Bridge().Post([text] {
        if (CShowProgressDlg* dialog = OpenProgressDialog())
            dialog->SetNextSnText(text);
    });
}

void FrameWorkerHost::StopWaiting() {
    frame_.Bridge().RequestStop();
}

void FrameWorkerHost::ResumeWaiting() {
    frame_.Bridge().ClearStop();
}

std::shared_ptr<FrameWorkerHost> MakeFrameWorkerHost(CMainFrame& frame,
                                                     FrameWorkerHost::ImageReceiver receiver) {
    return std::make_shared<FrameWorkerHost>(frame, std::move(receiver));
}

}  // namespace qz::gui
