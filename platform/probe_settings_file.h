// QZDap.conf: the settings that replace built-in values (the probe vendor id, the offline-data key
// and vector), one "Key=Value" per line, lines starting with '#' ignored. The probe library and
// the window program read it through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qz::platform {

inline constexpr const char* kProbeSettingsFileName = "QZDap.conf";

// The value of `key` in a settings text, blanks around it removed; the last line with the key
// wins. Nothing when no line has the key.
std::optional<std::string> ProbeSettingsValue(const std::string& text, std::string_view key);

// The text of QZDap.conf in `folder` (default: beside the program); empty when it cannot be read.
std::string ReadProbeSettingsFile();
std::string ReadProbeSettingsFile(const std::string& folder);

}  // namespace qz::platform
