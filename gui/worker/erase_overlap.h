// The serial-number step may erase the pages under the number first; programmed image data in
// those pages would be lost without a word, so both programming paths ask this before erasing.
#pragma once

#include <cstdint>
#include <span>

#include "imagefile/image_part.h"
#include "targets/qz32mcu.h"

namespace qz::gui {

// Whether a page EraseRange (address, length) on `target` would erase bytes of `programmed`.
// An address without page information counts as itself.
bool EraseWouldHitProgrammedData(QZ32MCU& target, uint32_t address, uint32_t length,
                                 std::span<const imagefile::ImagePart> programmed);

}  // namespace qz::gui
