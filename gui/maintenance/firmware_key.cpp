/*
 * Turns settings text into an optional key and deciphers single blocks with it. ReadFirmwareKey
 * passes the file's text to FirmwareKeyFrom, which hands a present value to ParseFirmwareKey. A
 * malformed value becomes an empty optional, which travels on unchanged until DecryptFirmwareImage
 * turns it into a failure.
 */
#include "gui/maintenance/firmware_key.h"

#include <array>
#include <cstring>

#include "gui/maintenance/aes_cipher.h"
#include "gui/maintenance/firmware_images.h"
#include "imagefile/image_text.h"
#include "platform/probe_settings_file.h"

namespace qz::maintenance {

// Stays 0 until ReadEmbeddedFirmwareVersion has run. The HID update stores its low byte in the
// probe and later waits for the whole value, so that call must come first.
uint32_t EmbeddedFirmwareVersion = 0;

namespace {

constexpr int32_t kKeyBits = 256;

}  // namespace

std::optional<FirmwareKeyBytes> ParseFirmwareKey(const std::string& text) {
    if (text.size() != 2 * firmware::kFirmwareKeyBytes)
        return std::nullopt;
    FirmwareKeyBytes key{};
    for (size_t i = 0; i < key.size(); ++i) {
        const std::optional<uint8_t> byte = imagefile::HexByteAt(text, 2 * i);
        if (!byte)
            return std::nullopt;
        key[i] = *byte;
    }
    return key;
}

std::optional<FirmwareKeyBytes> FirmwareKeyFrom(const std::string& settingsText) {
    const auto value = platform::ProbeSettingsValue(settingsText, kFirmwareKeySetting);
    if (!value)
        return firmware::kTestFirmwareKey;
    return ParseFirmwareKey(*value);
}

std::optional<FirmwareKeyBytes> ReadFirmwareKey() {
    return FirmwareKeyFrom(platform::ReadProbeSettingsFile());
}

bool DecryptFirmwareImage(const std::optional<FirmwareKeyBytes>& key, const uint8_t* in, uint8_t* out) {
    AesKey expanded;
    if (!key || AesSetDecryptKey(key->data(), kKeyBits, &expanded) != kAesOk) {
        std::memset(out, 0, kAesBlockBytes);
        return false;
    }
    AesDecryptBlock(in, out, &expanded);
    return true;
}

uint32_t ReadEmbeddedFirmwareVersion(const std::optional<FirmwareKeyBytes>& key) {
    const auto& record = VersionRecord();
    std::array<uint8_t, kAesBlockBytes> scratch{};
    // Cleared before deciphering, so a failed read does not leave an earlier version in place.
    EmbeddedFirmwareVersion = 0;
    // The blocks are deciphered independently, without chaining; the second overwrites the first
    // in scratch.
    if (!DecryptFirmwareImage(key, record.data(), scratch.data()) ||
        !DecryptFirmwareImage(key, record.data() + kAesBlockBytes, scratch.data())) {
        return 0;
    }
    // Least significant byte first: 34 12 00 00 at 12..15 gives 0x1234.
    EmbeddedFirmwareVersion = uint32_t(scratch[12]) | uint32_t(scratch[13]) << 8 |
                              uint32_t(scratch[14]) << 16 | uint32_t(scratch[15]) << 24;
    return EmbeddedFirmwareVersion;
}

}  // namespace qz::maintenance
