// Opening an image file for the window program, without the window: the file is read whole,
// decoded by the reader its name chooses, and reported through the caller's hooks.
#pragma once

#include "imagefile/image_file.h"
#include "imagefile/loaded_image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qz::imagefile {

struct ImageOpenHooks {
    std::function<void(const std::string&)> showMessage;  // a modal message box with OK
    std::function<void(const std::string&)> showOutput;   // one line in the output pane
    // The address of a BIN image (the address dialog); nothing when the user cancels.
    std::function<std::optional<uint32_t>()> askBinAddress;
};

// The image to show in a new view, or nothing when the opening ended (the hooks have been
// told why, or the file could not be read and nothing is said). A HEX image's parts are
// listed in the output pane; S-record images may span at most `maxSpan` bytes.
std::optional<LoadedImage> OpenImageFile(const std::string& path, const ImageOpenHooks& hooks,
                                         uint64_t maxSpan, uint64_t maxFileBytes = kMaxImageFileBytes);

// The output lines after the view took the image: the path, then its checksum.
void ReportImageOpened(const std::string& path, const LoadedImage& image, const ImageOpenHooks& hooks);

}  // namespace qz::imagefile
