// A worker host that records what the worker shows, in order, from any thread.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/worker/worker_host.h"

namespace qz::gui::testing {

// One mutex guards the lists, the image and the counter, and the getters hand out copies, so a
// test can look at them while the worker still adds to them. onOperationText lies outside that
// lock: set it before the worker starts.
class RecordingHost : public WorkerHost {
public:
    void ShowOutput(const std::string& line) override { Add(lines_, line); }
    void ShowBox(const std::string& text) override { Add(boxes_, text); }
    // The text is recorded first and the lock is released before the callback runs. A callback can
    // therefore call Operations() and find its own text there; with the non-recursive mutex still
    // held, that call would deadlock.
    void SetOperationText(const std::string& text) override {
        Add(operations_, text);
        if (onOperationText)
            onOperationText(text);
    }
    void SetDetailText(const std::string& text) override { Add(details_, text); }
    void SetImage(imagefile::LoadedImage image) override {
        std::lock_guard guard(lock_);
        image_ = std::move(image);
    }
    void ClosePageDialog() override {
        std::lock_guard guard(lock_);
        ++closeRequests_;
    }

    std::vector<std::string> Lines() const { return Copy(lines_); }
    std::vector<std::string> Boxes() const { return Copy(boxes_); }
    std::vector<std::string> Operations() const { return Copy(operations_); }
    std::vector<std::string> Details() const { return Copy(details_); }
    std::optional<imagefile::LoadedImage> Image() const {
        std::lock_guard guard(lock_);
        return image_;
    }
    int CloseRequests() const {
        std::lock_guard guard(lock_);
        return closeRequests_;
    }
    // Searches one snapshot for an exact, whole-line match. Two calls of Lines() would give
    // iterators into different vectors.
    bool Said(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Called on the worker thread with each operation text, before the step it names.
    std::function<void(const std::string&)> onOperationText;

private:
    void Add(std::vector<std::string>& list, const std::string& text) {
        std::lock_guard guard(lock_);
        list.push_back(text);
    }
    // The return value is copied before the guard is destroyed, so the whole copy happens under
    // the lock.
    std::vector<std::string> Copy(const std::vector<std::string>& list) const {
        std::lock_guard guard(lock_);
        return list;
    }

    mutable std::mutex lock_;
    std::vector<std::string> lines_, boxes_, operations_, details_;
    std::optional<imagefile::LoadedImage> image_;
    int closeRequests_ = 0;
};

}  // namespace qz::gui::testing
