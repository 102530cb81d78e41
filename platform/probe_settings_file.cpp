#include "platform/probe_settings_file.h"

#include <fstream>
#include <sstream>

#include "platform/program_folder.h"

namespace qz::platform {

namespace {

constexpr const char* kBlanks = " \t\r";

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<std::string> ProbeSettingsValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        if (Trimmed(line.substr(0, eq)) == key)
            found = Trimmed(line.substr(eq + 1));
    }
    return found;
}

std::string ReadProbeSettingsFile() {
    return ReadProbeSettingsFile(ProgramFolder());
}

std::string ReadProbeSettingsFile(const std::string& folder) {
    if (folder.empty())
        return {};
    std::ifstream in(folder + "/" + kProbeSettingsFileName);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qz::platform
