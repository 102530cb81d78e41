// Saving a view's image as a raw BIN file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/image/image_model.h"

namespace qz::gui {

// The address range a multi-part image saves as: from the lowest start to the highest end of
// the parts that do not start at a special address of the current target (option bytes, extra
// regions). Nothing when no such part exists. 64-bit: the span may reach 4 GiB.
struct SaveSpan {
    uint64_t start = 0;
    uint64_t end = 0;  // exclusive
};
std::optional<SaveSpan> MultiPartSaveSpan(const ImageModel& image);

// Writes the image as BIN (a single buffer's ImageSize bytes; a multi-part image's span with
// 0xFF where no part gives a byte) through a temporary file renamed over `path`. False when
// nothing could be written; an existing file is then unchanged.
bool SaveImageAsBin(const ImageModel& image, const std::string& path);

// "Fail to save the file : " + path.
std::string SaveFailedText(const std::string& path);

// The name Save proposes for an opened file: its extension replaced by ".bin".
std::string ProposedBinName(const std::string& path);

// Save As writes nothing to a name whose last three characters, upper-cased, are "HEX".
bool IsHexName(const std::string& path);

}  // namespace qz::gui
