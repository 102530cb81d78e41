/*
 * Picks the USB vendor id for a device scan: the environment variable wins, then the settings
 * file, then the built-in default. A value that does not parse counts as absent and the next
 * source is tried. Both sources go through one parser, so they accept the same spellings.
 */
#include "probe/probe_settings.h"

#include "platform/probe_settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/program_folder.h"

namespace qz::probe {

namespace {
// The file is read at every device scan: each problem is said once.
void SayOnce(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard guard(lock);
    // insert answers false for a text already in the set, which drops the repeat.
    if (!said.insert(text).second)
        return;
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}
}  // namespace

std::optional<uint16_t> ParseVendorId(const std::string& raw) {
    const auto first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = raw.find_last_not_of(" \t\r");
    const std::string text = raw.substr(first, last - first + 1);
    // stoul accepts a sign and would wrap "-1" to a huge value, so signs are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    size_t used = 0;
    unsigned long value = 0;
    try {
        // Base 0 lets the prefix decide: "0x10" gives 16, "10" gives ten, "010" is octal and gives
        // 8.
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // "12ab" converts to 12 with used at 2 of 4 characters, so trailing text is refused.
    if (used != text.size() || value == 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<uint16_t> VendorIdFromSettings(const std::string& fileText) {
    const auto value = platform::ProbeSettingsValue(fileText, "VendorId");
    return value ? ParseVendorId(*value) : std::nullopt;
}

uint16_t ProbeVendorId() {
    if (const char* env = std::getenv(kVendorIdEnv)) {
        if (auto id = ParseVendorId(env))
            return *id;
    }
    const platform::ProbeSettingsRead settings = platform::ReadProbeSettings(platform::ProgramFolder());
    if (!settings.problem.empty())
        SayOnce(settings.problem);
    if (auto id = VendorIdFromSettings(settings.text))
        return *id;
    return kDefaultProbeVendorId;
}

}  // namespace qz::probe
