// What the worker reaches instead of widgets. The window program's host forwards everything to the
// user-interface thread (the frame's bridge, the progress dialog's texts, the receiving view); tests
// record. Every call may come from the worker thread.
#pragma once

#include <string>

#include "imagefile/loaded_image.h"

namespace qz::gui {

class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    // One line of the output pane.
    virtual void ShowOutput(const std::string& line) = 0;
    // A modal box with OK; returns once it is answered, or at once after a stop request.
    virtual void ShowBox(const std::string& text) = 0;
    // The progress dialog's two texts, shown at its next phase end.
    virtual void SetOperationText(const std::string& text) = 0;
    virtual void SetDetailText(const std::string& text) = 0;
    // Hands read data to the view the worker was made for (commands 3 and 4).
    virtual void SetImage(imagefile::LoadedImage image) = 0;
    // Command 1 after its last page: asks the page-selection dialog to close.
    virtual void ClosePageDialog() {}
    // A question with Yes and No; true for Yes. Returns false at once after a stop request.
    virtual bool AskYesNo(const std::string& text) {
        (void)text;
        return false;
    }
    // Command 6: the progress dialog's next-serial-number field.
    virtual void SetNextSerialNumber(const std::string& text) { (void)text; }

    // A stop was requested: boxes waiting for an answer return at once, and later ones too.
    virtual void StopWaiting() {}
    // Before the worker starts: boxes wait for their answers again.
    virtual void ResumeWaiting() {}
};

}  // namespace qz::gui
