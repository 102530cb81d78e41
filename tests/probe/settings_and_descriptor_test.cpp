// Small parsers: the vendor-id setting and HID report lengths from a report descriptor.
#include <gtest/gtest.h>

#include "probe/hid_control.h"
#include "probe/probe_settings.h"
#include "probe/usb/hid_report_descriptor.h"

#include <vector>

namespace qz::probe {
namespace {

// Blanks around the number and either case of the hex prefix are accepted. The value has to lie in
// 1 to 0xFFFF, so 0 and 0x10000 both give nullopt, and trailing letters as in "12ab" discard the
// whole text instead of yielding 12.
TEST(VendorIdSettingTest, AcceptsHexAndDecimalAndRejectsTheRest) {
    struct Case {
        const char* text;
        std::optional<uint16_t> value;
    };
    const Case cases[] = {{"0x1209", 0x1209},     {" 4660 ", 4660},          {"0XFFFF", 0xFFFF},
                          {"0", std::nullopt},    {"0x10000", std::nullopt}, {"-1", std::nullopt},
                          {"12ab", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseVendorId(c.text), c.value) << c.text;
}

TEST(VendorIdSettingTest, ReadsTheVendorIdLineOfTheSettingsFile) {
    EXPECT_EQ(VendorIdFromSettings("# probes\nOther=1\nVendorId = 0x1234\n"), 0x1234);
    // An unreadable value gives nullopt, not the default id, so the caller can tell that nothing
    // usable was set.
    EXPECT_EQ(VendorIdFromSettings("VendorId=nonsense\n"), std::nullopt);
    EXPECT_EQ(VendorIdFromSettings("#VendorId=0x1234\n"), std::nullopt);
}

TEST(VendorIdSettingTest, TheDefaultBelongsToNoChipMaker) {
    EXPECT_EQ(kDefaultProbeVendorId, 0xFFFE);
}

TEST(HidSerialTextTest, NonAsciiCharactersBecomeQuestionMarks) {
    EXPECT_EQ(SerialToText(L"AB\u00e9\u4e2d9"), "AB??9");
    EXPECT_EQ(SerialToText(L""), "");
}

TEST(HidReportDescriptorTest, ACmsisDapDescriptorGives65ByteReports) {
    // Vendor page, 64-byte input and output reports without report ids.
    const std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                    0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40,
                                    0x09, 0x01, 0x91, 0x02, 0x95, 0x01, 0x09, 0x01, 0xB1, 0x02, 0xC0};
    const auto lengths = ParseHidReportLengths(d);
    ASSERT_TRUE(lengths);
    // 0x75 0x08 sets 8-bit fields and 0x95 0x40 sets 64 of them: 64 bytes, plus one for the report
    // id byte that is counted even though no id is declared.
    EXPECT_EQ(lengths->input, 65);
    EXPECT_EQ(lengths->output, 65);
    // The count drops to 1 just before the feature item 0xB1, hence 1 + 1.
    EXPECT_EQ(lengths->feature, 2);
}

TEST(HidReportDescriptorTest, TheLargestReportOfSeveralIdsCounts) {
    // The field size of 8 bits is set once and carries over to report 2. Report 1 comes to 16 + 1
    // = 17 bytes, and the two input items of report 2 add up.
    const std::vector<uint8_t> d = {0x75, 0x08, 0x85, 0x01, 0x95, 0x10, 0x81, 0x02,
                                    0x85, 0x02, 0x95, 0x20, 0x81, 0x02, 0x81, 0x02};
    const auto lengths = ParseHidReportLengths(d);
    ASSERT_TRUE(lengths);
    EXPECT_EQ(lengths->input, 65);  // report 2: 32 + 32 bytes
    // Without any output item the length stays 0; the id byte is not added to an absent report.
    EXPECT_EQ(lengths->output, 0);
}

TEST(HidReportDescriptorTest, AnItemRunningPastTheEndIsRejected) {
    // 0x96 announces two data bytes, but only 0x40 follows.
    EXPECT_FALSE(ParseHidReportLengths(std::vector<uint8_t>{0x75, 0x08, 0x96, 0x40}));
    // 0xFE starts a long item whose next byte gives 5 data bytes; after the tag only one is left.
    EXPECT_FALSE(ParseHidReportLengths(std::vector<uint8_t>{0xFE, 0x05, 0x00, 0x01}));
}

}  // namespace
}  // namespace qz::probe
