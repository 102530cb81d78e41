// The offline-data key and vector from QZDap.conf: the test values without a setting, exactly 32
// hexadecimal digits otherwise, and an unusable key for anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/maintenance/offline_data_settings.h"
#include "platform/probe_settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qz::maintenance;

// Turns settings text into an optional key and vector, then carries them on to the cipher and to
// the notes for the user. The tests build a short text, pass it to OfflineDataSettingsFrom and
// check Usable before they dereference key or iv. An absent setting and a malformed one are kept
// apart: the first falls back to a default, the second blocks enciphering. kKeyText mixes letter
// cases, and both must give the bytes in kKeyBytes.
constexpr const char* kKeyText = "00112233445566778899aAbBcCdDeEfF";
constexpr OfflineDataBlock kKeyBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(OfflineDataSettingsTest, WithoutSettingsTheTestValuesApply) {
    const OfflineDataSettings s = OfflineDataSettingsFrom("VendorId=0x1234\n");
    ASSERT_TRUE(s.Usable());
    EXPECT_EQ(*s.key, kDefaultOfflineDataKey);
    EXPECT_EQ(*s.iv, kDefaultOfflineDataIv);
}

TEST(OfflineDataSettingsTest, ThirtyTwoHexDigitsGiveTheBytes) {
    // The parser has to accept a comment line, spaces around the equals sign and a carriage return
    // before the newline, and none of these may count as part of the 32 digits.
    const OfflineDataSettings s = OfflineDataSettingsFrom(std::string("# offline data\nOfflineDataKey = ") +
                                                          kKeyText + "\r\nOfflineDataIv=" + kKeyText + "\n");
    ASSERT_TRUE(s.Usable());
    EXPECT_EQ(*s.key, kKeyBytes);
    EXPECT_EQ(*s.iv, kKeyBytes);

    AesKey fromSettings;
    AesKey direct;
    ASSERT_TRUE(SetOfflineDataEncryptKey(s, fromSettings));
    ASSERT_EQ(AesSetEncryptKey(kKeyBytes.data(), 128, &direct), 0);
    // Enciphering equal blocks under both keys compares the key schedules without looking inside
    // AesKey.
    uint8_t a[16] = {1, 2, 3};
    uint8_t b[16] = {1, 2, 3};
    AesEncryptBlock(a, a, &fromSettings);
    AesEncryptBlock(b, b, &direct);
    EXPECT_EQ(std::string(a, a + 16), std::string(b, b + 16));
    AesKey decipher;
    ASSERT_TRUE(SetOfflineDataDecryptKey(s, decipher));
    AesDecryptBlock(a, a, &decipher);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[2], 3);
}

// What the output says of the values in use: nothing for two chosen ones.
TEST(OfflineDataSettingsTest, TheNotesNameATestValueOrAMalformedSetting) {
    const std::string key = std::string("OfflineDataKey=") + kKeyText + "\n";
    const std::string iv = std::string("OfflineDataIv=") + kKeyText + "\n";
    const std::string noKey =
        "Note: QZDap.conf has no OfflineDataKey: the file data is enciphered with the published test key.";
    const std::string noIv =
        "Note: QZDap.conf has no OfflineDataIv: the file data is enciphered with the published test vector.";
    // The key's note comes before the vector's, and a malformed key beside a good vector gives a
    // single line.
    const struct {
        std::string settings;
        std::vector<std::string> notes;
    } cases[] = {
        {key + iv, {}},
        {"", {noKey, noIv}},
        {iv, {noKey}},
        {key, {noIv}},
        {"OfflineDataKey=00\n" + iv,
         {"The OfflineDataKey setting in QZDap.conf is not 32 hexadecimal digits: nothing is enciphered."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfflineDataNotes(OfflineDataSettingsFrom(c.settings)), c.notes) << c.settings;
}

class MalformedSettingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedSettingTest, LeavesTheKeyUnusable) {
    for (const char* name : {kOfflineDataKeySetting, kOfflineDataIvSetting}) {
        // The other setting is absent and takes its default, so the refusal comes from the
        // malformed one alone.
        const OfflineDataSettings s = OfflineDataSettingsFrom(std::string(name) + "=" + GetParam() + "\n");
        EXPECT_FALSE(s.Usable()) << name;
        AesKey key;
        // The key starts with a working schedule. A setter that just returned false would leave it
        // in place, and the block below would come out as real ciphertext instead of sixteen
        // zeros.
        ASSERT_EQ(AesSetEncryptKey(kKeyBytes.data(), 128, &key), 0);
        EXPECT_FALSE(SetOfflineDataEncryptKey(s, key)) << name;
        uint8_t block[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        AesEncryptBlock(block, block, &key);
        EXPECT_EQ(std::string(block, block + 16), std::string(16, '\0')) << name;
    }
}

// The texts with 31 and 33 digits fail on length. Those with an x, a G or a minus sign are exactly
// 32 characters long, so a length check alone would pass them. The one with a space holds 32
// digits in 33 characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedSettingTest,
    ::testing::Values("", "00112233445566778899AABBCCDDEEF", "00112233445566778899AABBCCDDEEFF0",
                      "0x112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFG",
                      "00112233445566778899 AABBCCDDEEFF", "-0112233445566778899AABBCCDDEEFF"));

TEST(OfflineDataSettingsTest, TheLastLineOfAKeyWins) {
    // The good first line must not serve as a fallback once a later line replaces it with a bad
    // value.
    const std::string text =
        std::string("OfflineDataKey=") + kKeyText + "\n#OfflineDataKey=bad\nOfflineDataKey=bad\n";
    EXPECT_FALSE(OfflineDataSettingsFrom(text).Usable());
    EXPECT_EQ(qz::platform::ProbeSettingsValue(text, "OfflineDataKey"), "bad");
    // A setting's name has to match in full; a mere prefix of it finds nothing.
    EXPECT_EQ(qz::platform::ProbeSettingsValue(text, "Offline"), std::nullopt);
}

TEST(OfflineDataSettingsTest, TheSettingsFileIsReadFromTheFolder) {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-conf-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    EXPECT_EQ(qz::platform::ReadProbeSettingsFile(folder.string()), "");
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before it is read below.
    std::ofstream(folder / "QZDap.conf") << "OfflineDataIv=" << kKeyText << "\n";
    const OfflineDataSettings s =
        OfflineDataSettingsFrom(qz::platform::ReadProbeSettingsFile(folder.string()));
    ASSERT_TRUE(s.Usable());
    EXPECT_EQ(*s.iv, kKeyBytes);
    EXPECT_EQ(*s.key, kDefaultOfflineDataKey);
    std::filesystem::remove_all(folder);
}

}  // namespace
