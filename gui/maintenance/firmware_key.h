// The firmware key: the AES-256 key with which the program deciphers the second-generation
// bootloader's information reply and its own version record. Setting FirmwareKey in QZDap.conf,
// exactly 64 hexadecimal digits; without the line, the test key. Any other text leaves the key
// unusable. The key is never printed or logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "probefirmware/firmware_image_format.h"

namespace qz::maintenance {

using firmware::FirmwareKeyBytes;

inline constexpr const char* kFirmwareKeySetting = "FirmwareKey";

// 32 bytes from exactly 64 hexadecimal digits (either case); else nothing.
std::optional<FirmwareKeyBytes> ParseFirmwareKey(const std::string& text);
// From a QZDap.conf text, and from the file beside the program.
std::optional<FirmwareKeyBytes> FirmwareKeyFrom(const std::string& settingsText);
std::optional<FirmwareKeyBytes> ReadFirmwareKey();

// One 16-byte block deciphered with the key (AES-256); false, with `out` zeroed, when the key is
// unusable.
bool DecryptFirmwareImage(const std::optional<FirmwareKeyBytes>& key, const uint8_t* in, uint8_t* out);

// The version of the carried HID application: deciphers the version record's two blocks into one
// scratch block and takes the u32 at bytes 12..15 of the second; 0 when the key is unusable.
extern uint32_t EmbeddedFirmwareVersion;
uint32_t ReadEmbeddedFirmwareVersion(const std::optional<FirmwareKeyBytes>& key);

}  // namespace qz::maintenance
