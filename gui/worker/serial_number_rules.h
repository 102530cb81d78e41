// The rules that keep a serial number from being handed out twice, shared by Program and
// continuous programming: a number is written only when its successor exists and differs, and the
// successor is saved before the next chip.
#pragma once

#include <string>

class ZorvekSettings;

namespace qz::gui {

// Why no number may be written now (an increment of 0, or a successor past 0xFFFFFFFF), as an
// output line; empty when the number may be written.
std::string SerialNumberRefusal(const ZorvekSettings& settings);

// Advances NextSN by the increment and saves the settings file. False when the file could not be
// written: NextSN stays advanced in memory, and the caller stops.
bool AdvanceSerialNumber(ZorvekSettings& settings);

// The output line for a failed save.
std::string SerialNumberNotSavedText(const ZorvekSettings& settings);

}  // namespace qz::gui
