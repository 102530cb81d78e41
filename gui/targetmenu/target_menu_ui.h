// What the Target-menu handlers need of the window, so that they run without the toolkit: output
// lines, boxes and questions, the image views, the modal dialogs and the worker's host. The window
// program's side is TargetMenuWindow; tests may put a recorder in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/image/image_model.h"
#include "gui/worker/base_thread.h"
#include "targets/target_records.h"

class QZ32MCU;

namespace qz::gui {

class WorkerHost;

class TargetMenuUi {
public:
    virtual ~TargetMenuUi() = default;

    // One line of the output pane, after every line queued before it.
    virtual void Output(const std::string& line) = 0;
    // A modal box with OK.
    virtual void Box(const std::string& text) = 0;
    // A Yes/No question with the question icon; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // Runs `work` under the busy cursor.
    virtual void Busy(const std::function<void()>& work) = 0;

    virtual ImageModel* ActiveView() = 0;
    // File New with this title; the new view becomes the active one (null when it failed).
    virtual ImageModel* NewView(const std::string& title) = 0;
    // The range dialog on the view's ReadRangeStart/ReadRangeEnd; false for Cancel.
    virtual bool AskReadRange(ImageModel& view) = 0;

    // The worker's host for a run whose read data go to `view` (may be null).
    virtual std::shared_ptr<WorkerHost> MakeWorkerHost(ImageModel* view) = 0;
    // The progress dialog over the running worker; true when it ended with OK.
    virtual bool RunProgressDialog() = 0;
    // Whether the progress dialog shows its next-serial-number field when it opens.
    virtual void ShowNextSnField(bool show) { (void)show; }
    // The page-selection dialog over these pages; its OK calls `erase` with the checked rows.
    // True when it ended with OK.
    using PageEraser = std::function<void(std::vector<PageRow> rows)>;
    virtual bool RunPageDialog(const std::vector<PageRecord>& pages, PageEraser erase) = 0;
    // The option-byte editor in its online form on the target.
    virtual void RunOptionBytesDialog(QZ32MCU& target) = 0;
};

}  // namespace qz::gui
