/*
 * Holds two progress texts behind one lock; getters return copies, so a caller's string stays
 * valid when another thread sets a new text.
 */
#include "gui/worker/progress_texts.h"

#include <utility>

namespace qz::gui {

ProgressTexts g_progressTexts;

void ProgressTexts::SetOperationText(std::string text) {
    std::lock_guard guard(lock_);
    operation_ = std::move(text);
}

void ProgressTexts::SetDetailText(std::string text) {
    std::lock_guard guard(lock_);
    detail_ = std::move(text);
}

std::string ProgressTexts::OperationText() const {
    std::lock_guard guard(lock_);
    return operation_;
}

std::string ProgressTexts::DetailText() const {
    std::lock_guard guard(lock_);
    return detail_;
}

}  // namespace qz::gui
