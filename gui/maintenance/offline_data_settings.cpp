/*
 * Reads the key and vector for the offline file data from settings text and expands the key for
 * either direction. Each value ends up in one of three states, which the optional and its flag
 * tell apart: chosen by the user, test value, or malformed. OfflineDataNotes puts the last two
 * into words, and SetKeyFrom refuses a pair with a malformed half.
 */
#include "gui/maintenance/offline_data_settings.h"

#include "imagefile/image_text.h"
#include "platform/probe_settings_file.h"

namespace qz::maintenance {

namespace {

constexpr size_t kDigits = 2 * kAesBlockBytes;
constexpr int32_t kKeyBits = 128;

// A missing setting returns the fallback with isFallback true; a malformed one returns nothing
// with isFallback false, so a typing error is not replaced by the test value.
std::optional<OfflineDataBlock> SettingOrDefault(const std::string& text, const char* name,
                                                 const OfflineDataBlock& fallback, bool& isFallback) {
    const auto value = platform::ProbeSettingsValue(text, name);
    isFallback = !value;
    if (!value)
        return fallback;
    return ParseOfflineDataBlock(*value);
}

// A good setting adds no line. The text names the setting but does not include its value.
void AddNotes(std::vector<std::string>& notes, const char* name, const std::optional<OfflineDataBlock>& value,
              bool isTestValue, const char* what) {
    if (isTestValue)
        notes.push_back(std::string("Note: QZDap.conf has no ") + name +
                        ": the file data is enciphered with the published test " + what + ".");
    else if (!value)
        notes.push_back(std::string("The ") + name +
                        " setting in QZDap.conf is not 32 hexadecimal digits: nothing is enciphered.");
}

bool SetKeyFrom(const OfflineDataSettings& settings, AesKey& key,
                int32_t (*set)(const uint8_t*, int32_t, AesKey*)) {
    // The vector counts too, although only the key is expanded here: a good key beside a malformed
    // vector is refused.
    if (!settings.Usable()) {
        // Wipes a schedule left from an earlier call; rounds back at 0 marks the key unusable.
        key = AesKey{};
        return false;
    }
    return set(settings.key->data(), kKeyBits, &key) == kAesOk;
}

}  // namespace

std::optional<OfflineDataBlock> ParseOfflineDataBlock(const std::string& text) {
    // Checked first, so the last pair, at 30 and 31, lies within the text.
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
    OfflineDataSettings settings;
    // Key and vector are judged separately, so a chosen key may stand beside the test vector, with
    // only ivIsTestValue set.
    settings.key = SettingOrDefault(settingsText, kOfflineDataKeySetting, kDefaultOfflineDataKey,
                                    settings.keyIsTestValue);
    settings.iv =
        SettingOrDefault(settingsText, kOfflineDataIvSetting, kDefaultOfflineDataIv, settings.ivIsTestValue);
    return settings;
}

std::vector<std::string> OfflineDataNotes(const OfflineDataSettings& settings) {
    std::vector<std::string> notes;
    AddNotes(notes, kOfflineDataKeySetting, settings.key, settings.keyIsTestValue, "key");
    AddNotes(notes, kOfflineDataIvSetting, settings.iv, settings.ivIsTestValue, "vector");
    return notes;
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
