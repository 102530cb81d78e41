// The rules that keep a serial number from being handed out twice, shared by Program and
// continuous programming: a number is written only when its successor exists and differs, and the
// successor is saved before the number goes into any chip.
#pragma once

#include <cstdint>
#include <string>

class ZorvekSettings;

namespace qz::gui {

// Why no number may be written now (a serial-number key the settings file could not give, an
// increment of 0, or a successor past 0xFFFFFFFF), as an output line; empty when the number may
// be written.
std::string SerialNumberRefusal(const ZorvekSettings& settings);

// Takes NextSN for the chip about to get it: advances NextSN by the increment and saves the
// settings file before anything is written, so that the number is never written again, even when
// the program ends abruptly. False when the file could not be written: NextSN is left as it was,
// and the caller stops before writing.
bool ReserveSerialNumber(ZorvekSettings& settings);

// Gives back `number`, reserved but known to be in no chip: NextSN becomes it again and is saved.
// When that save fails NextSN stays past it, as the file still says.
void ReturnSerialNumber(ZorvekSettings& settings, uint32_t number);

// The output line for a failed save.
std::string SerialNumberNotSavedText(const ZorvekSettings& settings);

}  // namespace qz::gui
