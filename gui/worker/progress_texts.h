// The progress dialog's operation and detail texts as plain data: the worker's host writes them
// from the worker thread, the dialog reads them on its timer (no widget is touched off the
// user-interface thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace qz::gui {

class ProgressTexts {
public:
    void SetOperationText(std::string text);
    void SetDetailText(std::string text);
    std::string OperationText() const;
    std::string DetailText() const;

private:
    mutable std::mutex lock_;
    std::string operation_;
    std::string detail_;
};

// The one set the progress dialog shows.
extern ProgressTexts g_progressTexts;

}  // namespace qz::gui
