// The image view's model without a window: the table a view shows, the entry point, the first
// flash part, the address checks, BIN saving, the dialogs' number reading and the access-port
// choices of a connect.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/typed_numbers.h"
#include "gui/image/address_check.h"
#include "gui/image/bin_save.h"
#include "gui/image/image_model.h"
#include "gui/probesession/connect_commands.h"
#include "imagefile/image_checksums.h"
#include "targets/target_globals.h"
#include "temp_dir.h"

namespace qz::gui {
namespace {

using imagefile::MultiPartImage;
using imagefile::SingleImage;

// Images built from small, predictable byte runs go through an ImageModel, and the resulting table
// cells, buffer, checksum and entry point are compared with values worked out by hand. Counting
// makes the bytes, counting up from `first` and wrapping after 0xFF; Part places them at an
// address and Row reads a table line back. The fixture gives each of its tests a fresh
// CurrentTarget, whose core kind and memory ranges some tests change, and collects the messages
// sent meanwhile. The tests after it check functions that need neither, so they use no fixture.
std::vector<uint8_t> Counting(size_t size, uint8_t first = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The part gets its own copy of the bytes, so a temporary vector may be passed.
ImagePart Part(uint32_t start, const std::vector<uint8_t>& bytes) {
    ImagePart part;
    part.start = start;
    part.size = static_cast<uint32_t>(bytes.size());
    // The array form of the pointer makes the release use delete[], matching the new[] here.
    part.data = std::shared_ptr<uint8_t[]>(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), part.data.get());
    return part;
}

// Column 0 is the address and columns 1 to 16 are the bytes, hence the inclusive bound: 17 cells
// in all.
std::vector<std::string> Row(const ImageModel& image, size_t row) {
    std::vector<std::string> cells;
    for (uint32_t c = 0; c <= kHexRowBytes; ++c)
        cells.push_back(image.CellText(row, c));
    return cells;
}

// A plain target object as before any connect; the failure texts are kept.
class ImageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentTarget = std::make_unique<QZ32MCU>();
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        SetMessageSink([this](const SimpleStr& text) { messages.emplace_back(text.GetText()); });
    }
    void TearDown() override {
        SetMessageSink({});
        CurrentTarget.reset();
    }
    std::vector<std::string> messages;
    test_support::TempDir dir;
};

TEST_F(ImageModelTest, ASingleBufferShowsItsBytesAndFfPastTheEnd) {
    ImageModel image;
    image.SetImage(SingleImage(Counting(20, 0x10), 0x08000000));
    EXPECT_FALSE(image.MultiPart);
    // Twenty bytes fill one row of 16 and start a second. Byte column c shows offset c - 1 of its
    // row, so the last byte, 0x10 + 19 = 0x23, stands in column 4 of row 1.
    ASSERT_EQ(image.RowCount(), 2u);
    EXPECT_EQ(image.CellText(0, 0), "0x08000000");
    EXPECT_EQ(image.CellText(0, 16), "1F");
    EXPECT_EQ(image.CellText(1, 0), "0x08000010");
    EXPECT_EQ(image.CellText(1, 4), "23");
    for (uint32_t c = 5; c <= 16; ++c)
        EXPECT_EQ(image.CellText(1, c), "FF") << c;
    const std::vector<uint8_t> bytes = Counting(20, 0x10);
    // The sum covers the 20 real bytes; the FF cells after them do not count.
    EXPECT_EQ(image.ImageByteSum, imagefile::ByteChecksum(bytes.data(), 20, 0x08000000));
    // The two words are read little-endian from offsets 0 and 4: bytes 10 11 12 13 give
    // 0x13121110.
    EXPECT_EQ(image.InitialSP, 0x13121110u);
    EXPECT_EQ(image.EntryPC, 0x17161514u);
    EXPECT_EQ(image.ReadRangeStart, 0u);
    EXPECT_EQ(image.ReadRangeEnd, 0u);
}

TEST_F(ImageModelTest, MultiPartRowsShowEachPartInItsColumns) {
    const std::vector<std::string> dashes8(8, "--");
    {
        // 24 bytes from 8 bytes past a row start: columns 9-16 of the first row, the whole second.
        ImageModel image;
        // The start is rounded down to 0x08000000 for the row's address, and the remainder 8 puts
        // the first byte in column 9. Eight bytes (00 to 07) fit there and the other sixteen (08
        // to 17 in hex) fill the next row.
        image.SetImage(MultiPartImage({Part(0x08000008, Counting(24))}));
        ASSERT_EQ(image.RowCount(), 2u);
        const std::vector<std::string> row0 = Row(image, 0);
        EXPECT_EQ(row0[0], "0x08000000");
        EXPECT_EQ(std::vector<std::string>(row0.begin() + 1, row0.begin() + 9), dashes8);
        EXPECT_EQ(row0[9], "00");
        EXPECT_EQ(row0[16], "07");
        EXPECT_EQ(image.CellText(1, 0), "0x08000010");
        EXPECT_EQ(image.CellText(1, 1), "08");
        EXPECT_EQ(image.CellText(1, 16), "17");
        // Setting a multi-part image fills the table but picks no part as the buffer, which keeps
        // its placeholder of 0xFF bytes. LoadFirstFlashPart makes that choice later.
        EXPECT_EQ(image.ImageStart, kPlaceholderStart);
        EXPECT_EQ(image.ImageSize, kPlaceholderSize);
        EXPECT_EQ(image.ImageData, std::vector<uint8_t>(kPlaceholderSize, 0xFF));
    }
    // Two 4-byte parts share a row, in either order: columns 1-4 and 9-12, "--" between.
    for (bool reversed : {false, true}) {
        std::vector<ImagePart> parts{Part(0x08000000, Counting(4, 0xA0)),
                                     Part(0x08000008, Counting(4, 0xB0))};
        if (reversed)
            std::swap(parts[0], parts[1]);
        ImageModel image;
        image.SetImage(MultiPartImage(parts));
        ASSERT_EQ(image.RowCount(), 1u) << reversed;
        EXPECT_EQ(Row(image, 0),
                  (std::vector<std::string>{"0x08000000", "A0", "A1", "A2", "A3", "--", "--", "--", "--",
                                            "B0", "B1", "B2", "B3", "--", "--", "--", "--"}))
            << reversed;
    }
    {
        ImageModel image;
        image.SetImage(MultiPartImage({Part(0x08000000, Counting(16)), Part(0x08000100, Counting(16))}));
        // The 15 missing rows between 0x08000010 and 0x080000FF are shown as a single gap row, so
        // the table has three rows and not seventeen.
        ASSERT_EQ(image.RowCount(), 3u);
        EXPECT_EQ(image.CellText(1, 0), "       ---   ");
        for (uint32_t c = 1; c <= 16; ++c)
            EXPECT_EQ(image.CellText(1, c), "--");
        EXPECT_EQ(image.CellText(2, 0), "0x08000100");
        // Both parts hold the same bytes, so the total over all parts is twice the sum of one.
        EXPECT_EQ(image.ImageByteSum, 2 * imagefile::ByteChecksum(Counting(16).data(), 16, 0x08000000));
    }
}

TEST_F(ImageModelTest, AddRowReportsMergesAndGaps) {
    ImageModel image;
    HexRow row;
    row.address = 0x100;
    row.count = 2;
    // `filled` has one bit per byte column, counted from 0: 0x3 marks the first two columns, and
    // 0x30 below marks the two from column 4.
    row.filled = 0x3;
    EXPECT_EQ(image.AddRow(row), 0);
    row.address = 0x110;
    EXPECT_EQ(image.AddRow(row), 0);
    row.firstColumn = 4;
    row.filled = 0x30;
    // The address equals the last row's, so the columns are merged into it (0x3 | 0x30 = 0x33) and
    // no row is added.
    EXPECT_EQ(image.AddRow(row), -1);
    EXPECT_EQ(image.HexRows.back().filled, 0x33);
    row.address = 0x130;
    // The row expected next is 0x120. As 0x130 comes instead, a gap row for 0x120 goes in first,
    // which makes four rows and the result 1.
    EXPECT_EQ(image.AddRow(row), 1);
    ASSERT_EQ(image.HexRows.size(), 4u);
    EXPECT_TRUE(image.HexRows[2].IsGap());
    EXPECT_EQ(image.HexRows[2].address, 0x120u);
    // A row at the top of the address space is followed by no wrapped gap row.
    ImageModel top;
    row.address = 0xFFFFFFF0;
    top.AddRow(row);
    row.address = 0x0;
    // 0xFFFFFFF0 + 0x10 wraps to 0 in 32 bits, so address 0 counts as the direct successor.
    EXPECT_EQ(top.AddRow(row), 0);
}

TEST_F(ImageModelTest, EntryPointByCoreKindAndShortBuffers) {
    ImageModel image;
    // The first four bytes give 0x20005000. Only 01 is left for the second word, and three 0xFF
    // bytes complete it to 0xFFFFFF01.
    image.SetImage(SingleImage({0x00, 0x50, 0x00, 0x20, 0x01}, 0x08000000));
    EXPECT_EQ(image.InitialSP, 0x20005000u);
    EXPECT_EQ(image.EntryPC, 0xFFFFFF01u) << "bytes missing from a short buffer read as 0xFF";
    ImageModel empty;
    empty.UpdateEntryPoint();
    EXPECT_EQ(empty.EntryPC, 0xFFFFFFFFu);

    // For this core kind the entry point is the image's start address, not a word from its data.
    // The 7 set beforehand shows that InitialSP is left as it was.
    CurrentTarget->CoreKind = 2;
    ImageModel riscv;
    riscv.InitialSP = 7;
    riscv.SetImage(SingleImage(Counting(16), 0x08001000));
    EXPECT_EQ(riscv.EntryPC, 0x08001000u);
    EXPECT_EQ(riscv.InitialSP, 7u);
}

TEST_F(ImageModelTest, TheFirstAcceptedPartBecomesTheBuffer) {
    ImageModel image;
    // The first part lies at a special address and is passed over without a message; the second,
    // in flash, is taken.
    image.SetImage(
        MultiPartImage({Part(0x1FFFF800, Counting(16)), Part(0x08000000, {0x00, 0x10, 0x00, 0x20})}));
    LoadFirstFlashPart(image);
    EXPECT_EQ(image.ImageStart, 0x08000000u);
    // The part has four bytes but the buffer eight, the rest being 0xFF. Both entry words can thus
    // be read from it, and InitialSP is worked out anew from the loaded bytes.
    EXPECT_EQ(image.ImageSize, 8u);
    EXPECT_EQ(image.ImageData, (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(image.InitialSP, 0x20001000u);
    EXPECT_EQ(image.RowCount(), 2u) << "the table still shows every part";
    EXPECT_TRUE(messages.empty());

    ImageModel single;
    single.SetImage(SingleImage(Counting(4), 0x1FFFF800));
    LoadFirstFlashPart(single);
    EXPECT_EQ(single.ImageStart, 0x1FFFF800u) << "a single buffer is left alone";
}

TEST_F(ImageModelTest, CheckAddressRangeCodesAndTheirMessages) {
    // The end addresses are inclusive: 0x20000000 + 0x5000 - 1 is exactly 0x20004FFF, so a block
    // of 0x5000 bytes still fits.
    CurrentTarget->SRAMBase = 0x20000000;
    CurrentTarget->SRAMEnd = 0x20004FFF;
    CurrentTarget->FlashEnd = 0x0800FFFF;
    // This region makes 0x1FFF7810 a special address in the table below.
    CurrentTarget->ExtraRegions.push_back({0x1FFF7800, 0x1FFF7830, 0});
    struct Case {
        uint32_t address;
        uint32_t size;
        int32_t code;
        std::string message;
    };
    // The two accepted blocks end exactly on the last byte of their memory. The two refused ones
    // start inside it and run past: 0x0800FF00 + 0x200 is 0x08010100, and 0x20004000 + 0x2000 is
    // 0x20006000.
    const Case cases[] = {
        {0x1FFFF800, 16, kAddressSpecial, ""},
        {0x1FFF7810, 4, kAddressSpecial, ""},
        {0x08000000, 0x10000, kAddressAccepted, ""},
        {0x20000000, 0x5000, kAddressAccepted, ""},
        {0x0800FF00, 0x200, kAddressBeyondFlash, "This file size is over the Flash size!\r\n"},
        {0x20004000, 0x2000, kAddressBeyondSram, "This file size is over the SRAM size!\r\n"},
        {0x00000010, 4, kAddressInvalid, "Invalid Address in 0x00000010, Please set the valid address!"},
    };
    for (const Case& c : cases) {
        // The sink collects over the whole test, so each case starts from an empty list. A case
        // without a text then expects no message at all.
        messages.clear();
        EXPECT_EQ(CheckAddressRange(c.address, c.size), c.code) << std::hex << c.address;
        EXPECT_EQ(messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << std::hex << c.address;
    }
}

TEST_F(ImageModelTest, SavingWritesTheBufferOrTheSpanOfFlashParts) {
    const std::string path = dir / "out.bin";
    ImageModel single;
    single.SetImage(SingleImage(Counting(20), 0x08000000));
    ASSERT_TRUE(SaveImageAsBin(single, path));
    const std::vector<uint8_t> bytes = Counting(20);
    EXPECT_EQ(test_support::TempDir::Read(path), std::string(bytes.begin(), bytes.end()));

    ImageModel twoParts;
    // The parts come in falling address order, yet the file runs from the lowest start to the
    // highest end: 0x08000000 up to 0x08000110, which is 0x110 bytes, with 0xFF between the parts.
    twoParts.SetImage(MultiPartImage({Part(0x08000100, Counting(16, 0x80)), Part(0x08000000, Counting(16))}));
    ASSERT_TRUE(SaveImageAsBin(twoParts, path));
    std::string expected(0x110, '\xFF');
    for (int i = 0; i < 16; ++i) {
        expected[static_cast<size_t>(i)] = static_cast<char>(i);
        expected[static_cast<size_t>(0x100 + i)] = static_cast<char>(0x80 + i);
    }
    EXPECT_EQ(test_support::TempDir::Read(path), expected);

    ImageModel withOptions;
    // Were the second part included, the file would span from flash to 0x1FFFF810, about 384 MiB.
    // The 16 bytes expected also show that the longer file saved before is replaced, not just
    // overwritten at its start.
    withOptions.SetImage(
        MultiPartImage({Part(0x08000000, Counting(16)), Part(0x1FFFF800, Counting(16, 0x40))}));
    ASSERT_TRUE(SaveImageAsBin(withOptions, path));
    EXPECT_EQ(test_support::TempDir::Read(path), expected.substr(0, 16)) << "the option bytes stay out";

    ImageModel onlyOptions;
    onlyOptions.SetImage(MultiPartImage({Part(0x1FFFF800, Counting(16))}));
    // Without a part in flash there is nothing to save: the call fails and the earlier file stays.
    EXPECT_FALSE(SaveImageAsBin(onlyOptions, path));
    EXPECT_EQ(test_support::TempDir::Read(path), expected.substr(0, 16)) << "nothing written";

    // "plain" is an ordinary file, so no path below it can be created.
    const std::string underFile = dir.Write("plain", "x") + "/out.bin";
    EXPECT_FALSE(SaveImageAsBin(single, underFile));
    // The two entries are out.bin and "plain"; a leftover would be a third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2)
        << "no temporary file left";
}

TEST_F(ImageModelTest, AFailedWriteLeavesTheExistingFileUnchanged) {
    const std::string path = dir.Write("keep.bin", "previous contents");
    ImageModel image;
    // The span to write is 0x110 = 272 bytes, well over the limit of 64 set below.
    image.SetImage(MultiPartImage({Part(0x08000000, Counting(16)), Part(0x08000100, Counting(16))}));
    // The file-size limit makes the write fail part way, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the save can handle.
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = SaveImageAsBin(image, path);
    // The limit applies to the whole process, so it is lifted before any check can write output,
    // and before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(test_support::TempDir::Read(path), "previous contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file left";
}

TEST(BinSaveNames, HexNamesAndProposedNames) {
    // The last three letters decide, in any case, and no dot is needed: "hex" alone counts.
    for (const char* name : {"image.HEX", "image.hex", "a/OUT.Hex", "hex"})
        EXPECT_TRUE(IsHexName(name)) << name;
    for (const char* name : {"image.bin", "image.ihx", "ex", ""})
        EXPECT_FALSE(IsHexName(name)) << name;
    EXPECT_EQ(ProposedBinName("/d/image.hex"), "/d/image.bin");
    EXPECT_EQ(ProposedBinName("/d/image.bin"), "/d/image.bin");
    // A dot in a directory name, or one that begins the file name as in the next line, starts no
    // extension, so ".bin" is appended instead of replacing something.
    EXPECT_EQ(ProposedBinName("/d.x/image"), "/d.x/image.bin");
    EXPECT_EQ(ProposedBinName("/d/.profile"), "/d/.profile.bin");
}

TEST(TypedNumbers, ConversionsSaturateAtTheirRange) {
    EXPECT_EQ(HexTextToUint32("8000003") & ~3u, 0x08000000u);
    EXPECT_EQ(HexTextToUint32("FFFFFFF0"), 0xFFFFFFF0u);
    EXPECT_EQ(HexTextToUint32("80000000"), 0x80000000u);
    EXPECT_EQ(HexTextToUint32("1FFFFFFFFFFFFFFFFFFFF"), 0xFFFFFFFFu);
    // As a positive number this is one above the signed maximum, so it stops there and does not
    // turn negative.
    EXPECT_EQ(HexTextToInt32("80000000"), 0x7FFFFFFF);
    EXPECT_EQ(HexTextToInt32("800FFFF"), 0x0800FFFF);
    EXPECT_EQ(HexTextToInt32("0x10"), 0x10);
    EXPECT_EQ(HexTextToInt32(""), 0);
    EXPECT_EQ(HexTextToInt32("G1"), 0);
    EXPECT_EQ(DecimalTextToInt32("99999999999999999999"), 0x7FFFFFFF);
    EXPECT_EQ(DecimalTextToInt32("-99999999999"), INT32_MIN);
    // Leading blanks are skipped and reading ends at the first character that is no digit.
    EXPECT_EQ(DecimalTextToInt32(" 12s"), 12);
    EXPECT_EQ(DecimalTextToUint32("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(DecimalTextToUint32("4294967296"), 0xFFFFFFFFu);
    // A negative number becomes 0 and does not wrap round to a huge value.
    EXPECT_EQ(DecimalTextToUint32("-1"), 0u);
}

TEST(AccessPortChoicesTest, PortsUpToTheLastFoundAreListed) {
    AccessPortScan table;
    // The lambda works on `table` by reference, so it still fills the right object after the reset
    // further down. Last is simply the port of the latest call, so ports have to be set in rising
    // order.
    auto set = [&](int n, uint32_t idr, uint32_t cpuId, bool memory) {
        table.Entries[n][0] = idr;
        table.Entries[n][2] = cpuId;
        table.Entries[n][3] = static_cast<uint32_t>(n);
        table.Entries[n][4] = memory ? 1 : 0;
        ++table.Count;
        table.Last = n;
    };
    EXPECT_TRUE(ChooseAccessPorts(table).options.empty());
    set(0, 0x24770011, 0, false);
    set(1, 0x24770011, 0x410FC241, true);
    AccessPortChoices choices = ChooseAccessPorts(table);
    EXPECT_EQ(choices.options, (std::vector<std::string>{"0", "1(core)"}));
    EXPECT_EQ(choices.chosen, 1);

    AccessPortScan sparse;
    // Assigning the fresh scan clears the entries and counts of the first half.
    table = sparse;
    set(2, 0x14770005, 0, false);
    set(7, 0x24770011, 0x410FC241, true);
    choices = ChooseAccessPorts(table);
    EXPECT_EQ(choices.options, (std::vector<std::string>{"2", "7(core)"}));
    // The choice is the port number 7, not its position 1 in the list. Ports that were not set are
    // left out.
    EXPECT_EQ(choices.chosen, 7);
}

}  // namespace
}  // namespace qz::gui
