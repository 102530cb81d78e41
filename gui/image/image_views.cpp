/*
 * Keeps the installed functions that reach the window's image views; without them, requests for a
 * view return null.
 */
#include "gui/image/image_views.h"

namespace qz::gui {

namespace {
ImageViewAccess g_access;
}  // namespace

void SetImageViewAccess(ImageViewAccess access) {
    g_access = std::move(access);
}

ImageModel* ActiveImageView() {
    return g_access.active ? g_access.active() : nullptr;
}

ImageModel* NewImageView(const std::string& title) {
    return g_access.openNew ? g_access.openNew(title) : nullptr;
}

bool DeliverImage(ImageModel* view, const LoadedImage& image) {
    // Must come before any use of `view`, which may already be destroyed; null fails here too.
    if (!ImageModelAlive(view))
        return false;
    view->SetImage(image);
    return true;
}

}  // namespace qz::gui
