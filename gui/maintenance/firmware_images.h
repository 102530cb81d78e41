// The probe firmware images the window program carries, enciphered, and sends to the probe's
// bootloaders as stored (the program never deciphers them), with the CRC word and length each
// bootloader checks, and the version record that names the HID application's version.
#pragma once

#include <array>
#include <cstdint>

namespace qz::maintenance {

struct FirmwareImage {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t crc = 0;        // CRC-32 of the `crcLength` bytes from the image's start
    uint32_t crcLength = 0;  // the whole image
    uint32_t version = 0;    // the firmware version the probe reports once the image runs
};

const FirmwareImage& LegacyAppImage();
const FirmwareImage& Iap2LoaderImage();
const FirmwareImage& HidAppImage();
const FirmwareImage& BulkAppImageKind6();
const FirmwareImage& BulkAppImageKind8();
const FirmwareImage& BulkAppImageOther();

// Two enciphered blocks; the second, deciphered, holds the HID application's version at 12..15.
const std::array<uint8_t, 32>& VersionRecord();

}  // namespace qz::maintenance
