#include "gui/maintenance/offline_data_settings.h"

#include "platform/probe_settings_file.h"

namespace qz::maintenance {

namespace {

constexpr size_t kDigits = 2 * kAesBlockBytes;
constexpr int32_t kKeyBits = 128;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<OfflineDataBlock> SettingOrDefault(const std::string& text, const char* name,
                                                 const OfflineDataBlock& fallback) {
    const auto value = platform::ProbeSettingsValue(text, name);
    if (!value)
        return fallback;
    return ParseOfflineDataBlock(*value);
}

bool SetKeyFrom(const OfflineDataSettings& settings, AesKey& key,
                int32_t (*set)(const uint8_t*, int32_t, AesKey*)) {
    if (!settings.Usable()) {
        key = AesKey{};
        return false;
    }
    return set(settings.key->data(), kKeyBits, &key) == kAesOk;
}

}  // namespace

std::optional<OfflineDataBlock> ParseOfflineDataBlock(const std::string& raw) {
    const auto first = raw.find_first_not_of(" \t\r");
    const std::string text = first == std::string::npos
                                 ? std::string()
                                 : raw.substr(first, raw.find_last_not_of(" \t\r") - first + 1);
    if (text.size() != kDigits)
        return std::nullopt;
    OfflineDataBlock block{};
    for (size_t i = 0; i < kAesBlockBytes; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        block[i] = uint8_t(high << 4 | low);
    }
    return block;
}

OfflineDataSettings OfflineDataSettingsFrom(const std::string& settingsText) {
    return OfflineDataSettings{SettingOrDefault(settingsText, kOfflineDataKeySetting, kDefaultOfflineDataKey),
                               SettingOrDefault(settingsText, kOfflineDataIvSetting, kDefaultOfflineDataIv)};
}

OfflineDataSettings ReadOfflineDataSettings() {
    return OfflineDataSettingsFrom(platform::ReadProbeSettingsFile());
}

bool SetOfflineDataEncryptKey(const OfflineDataSettings& settings, AesKey& key) {
    return SetKeyFrom(settings, key, &AesSetEncryptKey);
}

bool SetOfflineDataDecryptKey(const OfflineDataSettings& settings, AesKey& key) {
    return SetKeyFrom(settings, key, &AesSetDecryptKey);
}

}  // namespace qz::maintenance
