// How code without the toolkit (the worker, the Target handlers' checks) reaches the image views
// of the window: the frame installs the functions at start and removes them at close.
// User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "gui/image/image_model.h"

namespace qz::gui {

struct ImageViewAccess {
    // The view of the frame's active document window; null when none is open.
    std::function<ImageModel*()> active;
    // File New: a new document window whose view becomes the active one, with the title as its
    // ImageTitle and caption; null when it could not be made.
    std::function<ImageModel*(const std::string& title)> openNew;
};

void SetImageViewAccess(ImageViewAccess access);  // empty members: no views
ImageModel* ActiveImageView();
ImageModel* NewImageView(const std::string& title);

// Hands a finished image (a read command's result) to its view when the view still exists.
bool DeliverImage(ImageModel* view, const LoadedImage& image);

}  // namespace qz::gui
