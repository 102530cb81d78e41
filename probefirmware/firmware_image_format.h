// The synthetic probe firmware images the window program carries, shared by their generator, the
// program and the simulated bootloaders. Each image is AES-256 enciphered block by block with the
// firmware key; its first plain block says what it is, so a bootloader that deciphers it (the
// simulated ones do) knows what it will run:
//   bytes 0..3 "QZFW", 4..7 role, 8..11 size, 12..15 version; the rest a fixed pattern.
// The CRC word sent with an image is the CRC-32 (IEEE 802.3, reflected, as zlib computes it) of
// its enciphered bytes, over its whole size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz::maintenance::firmware {

enum class FirmwareRole : uint32_t {
    LegacyApp = 1,     // HID probe application for the first-generation bootloader
    Iap2Loader = 2,    // second-generation bootloader
    HidApp = 3,        // HID probe application for the second-generation bootloader
    BulkAppKind6 = 4,  // bulk probe applications
    BulkAppKind8 = 5,
    BulkAppOther = 6,
};

struct FirmwareImageSpec {
    FirmwareRole role;
    const char* name;
    uint32_t size;
    uint32_t version;
};

inline constexpr std::array<FirmwareImageSpec, 6> kFirmwareImageSpecs = {{
    {FirmwareRole::LegacyApp, "LegacyAppImage", 0xB7B0, 39},
    {FirmwareRole::Iap2Loader, "Iap2LoaderImage", 0x4810, 9},
    {FirmwareRole::HidApp, "HidAppImage", 0x164D0, 80},
    {FirmwareRole::BulkAppKind6, "BulkAppImageKind6", 0x30AE0, 10},
    {FirmwareRole::BulkAppKind8, "BulkAppImageKind8", 0x593E0, 2},
    {FirmwareRole::BulkAppOther, "BulkAppImageOther", 0x8630, 3},
}};

inline constexpr std::array<uint8_t, 4> kFirmwareMagic = {'Q', 'Z', 'F', 'W'};
inline constexpr size_t kFirmwareBlockBytes = 16;
inline constexpr size_t kFirmwareKeyBytes = 32;
using FirmwareKeyBytes = std::array<uint8_t, kFirmwareKeyBytes>;

// The test firmware key (the FIPS-197 example key), never a product's. A build setting
// (FirmwareKey in QZDap.conf) replaces it.
inline constexpr FirmwareKeyBytes kTestFirmwareKey = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// The plain byte at `offset` of an image (outside the first block).
inline uint8_t FirmwarePatternByte(FirmwareRole role, uint32_t offset) {
    return uint8_t((offset * 0x9Du) ^ (offset >> 8) ^ (uint32_t(role) * 0x35u));
}

// CRC-32 as zlib computes it; `crc` carries a running value across calls.
inline uint32_t FirmwareCrc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

}  // namespace qz::maintenance::firmware
