// QZDap.conf: the settings that replace built-in values (the probe vendor id, the offline-data key
// and vector), one "Key=Value" per line, lines starting with '#' ignored. The probe library and
// the window program read it through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qz::platform {

inline constexpr const char* kProbeSettingsFileName = "QZDap.conf";

// The value of `key` in a settings text, blanks around it removed; the last line with the key
// wins. Nothing when no line has the key.
std::optional<std::string> ProbeSettingsValue(const std::string& text, std::string_view key);

// The file is read only when it is a regular file of at most this many bytes (a FIFO, a device
// or a link to one is never opened for a blocking read).
inline constexpr size_t kMaxProbeSettingsBytes = 64u * 1024u;

struct ProbeSettingsRead {
    std::string text;     // empty when there is no file or it is not read
    std::string problem;  // why a file that is there is not read, naming it; empty otherwise
};

// Reads QZDap.conf in `folder`: its text, or why it was not read.
ProbeSettingsRead ReadProbeSettings(const std::string& folder);

// The text of QZDap.conf in `folder` (default: beside the program); empty when it cannot be read.
std::string ReadProbeSettingsFile();
std::string ReadProbeSettingsFile(const std::string& folder);

}  // namespace qz::platform
