#include "probe/probe_settings.h"

#include "platform/program_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qz::probe {

std::optional<uint16_t> ParseVendorId(const std::string& raw) {
    const auto first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = raw.find_last_not_of(" \t\r");
    const std::string text = raw.substr(first, last - first + 1);
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size() || value == 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<uint16_t> VendorIdFromSettings(const std::string& fileText) {
    std::istringstream lines(fileText);
    std::string line;
    std::optional<uint16_t> found;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        key.erase(key.find_last_not_of(" \t") + 1);
        key.erase(0, key.find_first_not_of(" \t"));
        if (key == "VendorId")
            found = ParseVendorId(line.substr(eq + 1));
    }
    return found;
}

uint16_t ProbeVendorId() {
    if (const char* env = std::getenv(kVendorIdEnv)) {
        if (auto id = ParseVendorId(env))
            return *id;
    }
    const std::string folder = platform::ProgramFolder();
    if (!folder.empty()) {
        std::ifstream in(folder + "/" + kSettingsFileName);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            if (auto id = VendorIdFromSettings(text.str()))
                return *id;
        }
    }
    return kDefaultProbeVendorId;
}

}  // namespace qz::probe
