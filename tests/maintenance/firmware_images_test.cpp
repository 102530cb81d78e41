// The carried firmware images and the firmware key: sizes, CRC words, the embedded version read
// through the version record, and the key setting's refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gui/maintenance/firmware_images.h"
#include "gui/maintenance/firmware_key.h"

namespace {

using namespace qz::maintenance;

TEST(FirmwareImages, SizesAndCrcWordsBelongToTheirBytes) {
    struct Case {
        const FirmwareImage& image;
        uint32_t size;
    };
    const Case cases[] = {{LegacyAppImage(), 0xB7B0},     {Iap2LoaderImage(), 0x4810},
                          {HidAppImage(), 0x164D0},       {BulkAppImageKind6(), 0x30AE0},
                          {BulkAppImageKind8(), 0x593E0}, {BulkAppImageOther(), 0x8630}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.image.size, c.size);
        EXPECT_EQ(c.image.crcLength, c.size);
        EXPECT_EQ(firmware::FirmwareCrc32(c.image.data, c.image.size), c.image.crc);
        // Carried enciphered: the first block does not show the plain magic.
        EXPECT_NE(std::memcmp(c.image.data, firmware::kFirmwareMagic.data(), 4), 0);
        // Deciphered with the test key, it says what it is.
        uint8_t plain[16];
        ASSERT_TRUE(DecryptFirmwareImage(firmware::kTestFirmwareKey, c.image.data, plain));
        EXPECT_EQ(std::memcmp(plain, firmware::kFirmwareMagic.data(), 4), 0);
        EXPECT_EQ(plain[8] | plain[9] << 8 | plain[10] << 16 | plain[11] << 24, int(c.size));
    }
    EXPECT_EQ(firmware::FirmwareCrc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

TEST(FirmwareKey, TheTestKeyReadsVersion80AndABadSettingGivesNothing) {
    EXPECT_EQ(ReadEmbeddedFirmwareVersion(FirmwareKeyFrom("")), 80u);
    EXPECT_EQ(EmbeddedFirmwareVersion, 80u);

    const std::string good(64, 'a');
    EXPECT_TRUE(FirmwareKeyFrom("FirmwareKey=" + good).has_value());
    for (const std::string& bad :
         {std::string(63, '0'), std::string(65, '0'), std::string(62, '0') + "zz", std::string("")}) {
        SCOPED_TRACE(bad);
        const auto key = FirmwareKeyFrom("FirmwareKey=" + bad);
        EXPECT_FALSE(key.has_value());
        EXPECT_EQ(ReadEmbeddedFirmwareVersion(key), 0u);
        EXPECT_EQ(EmbeddedFirmwareVersion, 0u);
        uint8_t out[16];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_FALSE(DecryptFirmwareImage(key, VersionRecord().data(), out));
        EXPECT_EQ(out[0] | out[15], 0) << "no deciphered bytes from an unusable key";
    }
    // Another well-formed key deciphers to something else: the version is not 80.
    EXPECT_NE(ReadEmbeddedFirmwareVersion(FirmwareKeyFrom("FirmwareKey=" + good)), 80u);
}

}  // namespace
