// Settings of the probe library that are not built in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/probe_settings_file.h"

namespace qz::probe {

// The default probe vendor id: 0xFFFE, a value the USB-IF has assigned to no company (so to no
// chip maker). Set the probes' real vendor id with the environment variable QZDAP_VENDOR_ID or
// with the line "VendorId=0x...." in the file "QZDap.conf" beside the program.
inline constexpr uint16_t kDefaultProbeVendorId = 0xFFFE;
inline constexpr const char* kVendorIdEnv = "QZDAP_VENDOR_ID";
inline constexpr const char* kSettingsFileName = platform::kProbeSettingsFileName;

// The probe vendor id: the environment variable, else the settings file, else the default.
// An unreadable or out-of-range value is ignored. Read afresh at each call (each device scan).
uint16_t ProbeVendorId();

// Parses "0x1234" or "4660"; nullopt unless the whole text is a number in 1..0xFFFF.
std::optional<uint16_t> ParseVendorId(const std::string& text);
// The VendorId value of a settings file's text (lines "Key=Value", '#' comments).
std::optional<uint16_t> VendorIdFromSettings(const std::string& fileText);

}  // namespace qz::probe
