#include "gui/maintenance/offline_data_settings.h"

#include "imagefile/image_text.h"
#include "platform/probe_settings_file.h"

namespace qz::maintenance {

namespace {

constexpr size_t kDigits = 2 * kAesBlockBytes;
constexpr int32_t kKeyBits = 128;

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

std::optional<OfflineDataBlock> ParseOfflineDataBlock(const std::string& text) {
    if (text.size() != kDigits)
        return std::nullopt;
    OfflineDataBlock block{};
    for (size_t i = 0; i < kAesBlockBytes; ++i) {
        const std::optional<uint8_t> byte = imagefile::HexByteAt(text, 2 * i);
        if (!byte)
            return std::nullopt;
        block[i] = *byte;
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
