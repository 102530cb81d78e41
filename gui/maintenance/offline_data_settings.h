// The key and initialisation vector with which the offline image's file data is enciphered on
// probes that keep it in external storage. Settings OfflineDataKey and OfflineDataIv in QZDap.conf,
// each exactly 32 hexadecimal digits; without the line, the test values below. Any other text
// makes the pair unusable, so nothing is enciphered with a key nobody chose. Neither value is
// ever printed or logged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/maintenance/aes_cipher.h"

namespace qz::maintenance {

using OfflineDataBlock = std::array<uint8_t, kAesBlockBytes>;

inline constexpr const char* kOfflineDataKeySetting = "OfflineDataKey";
inline constexpr const char* kOfflineDataIvSetting = "OfflineDataIv";
// Test values (the SP 800-38A example key and vector), never a product's.
inline constexpr OfflineDataBlock kDefaultOfflineDataKey = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                                            0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
inline constexpr OfflineDataBlock kDefaultOfflineDataIv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                           0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

struct OfflineDataSettings {
    std::optional<OfflineDataBlock> key;  // nothing: the setting is malformed
    std::optional<OfflineDataBlock> iv;
    bool keyIsTestValue = false;  // no setting: the published test value
    bool ivIsTestValue = false;

    bool Usable() const { return key.has_value() && iv.has_value(); }
};

// The lines that say what enciphers the file data when it is not what the user chose: a test
// value in use, or a setting that is malformed. None for two good settings.
std::vector<std::string> OfflineDataNotes(const OfflineDataSettings& settings);

// 16 bytes from exactly 32 hexadecimal digits (either case); else nothing. The settings reader
// has removed the blanks around a value.
std::optional<OfflineDataBlock> ParseOfflineDataBlock(const std::string& text);

// From a QZDap.conf text, and from the file beside the program.
OfflineDataSettings OfflineDataSettingsFrom(const std::string& settingsText);
OfflineDataSettings ReadOfflineDataSettings();

// Sets `key` for enciphering (or, with the second, deciphering) the file data; false, leaving
// `key` unusable, when the settings are not usable.
bool SetOfflineDataEncryptKey(const OfflineDataSettings& settings, AesKey& key);
bool SetOfflineDataDecryptKey(const OfflineDataSettings& settings, AesKey& key);

}  // namespace qz::maintenance
