// The worker's host in the window program: lines, boxes and read data go through the frame's
// bridge in one order, the dialog's texts into the texts the progress dialog polls.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/worker/worker_host.h"

namespace qz::gui {

class CMainFrame;

class FrameWorkerHost : public WorkerHost {
public:
    // Receives read data on the user-interface thread (the view the worker was made for); it must
    // check that its view still exists.
    using ImageReceiver = std::function<void(imagefile::LoadedImage image)>;

    FrameWorkerHost(CMainFrame& frame, ImageReceiver receiver);

    void ShowOutput(const std::string& line) override;
    void ShowBox(const std::string& text) override;
    void SetOperationText(const std::string& text) override;
    void SetDetailText(const std::string& text) override;
    void SetImage(imagefile::LoadedImage image) override;
    bool AskYesNo(const std::string& text) override;
    void SetNextSerialNumber(const std::string& text) override;
    void StopWaiting() override;
    void ResumeWaiting() override;

protected:
    CMainFrame& Frame() const { return frame_; }

private:
    CMainFrame& frame_;
    ImageReceiver receiver_;
};

// The host for a Target handler's worker.
std::shared_ptr<FrameWorkerHost> MakeFrameWorkerHost(CMainFrame& frame,
                                                     FrameWorkerHost::ImageReceiver receiver = {});

}  // namespace qz::gui
