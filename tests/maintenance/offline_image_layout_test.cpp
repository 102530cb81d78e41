// The offline image laid out before anything is sent: header bits, records, part-number block,
// option words, file positions, and the refusals of an image that does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/maintenance/offline_image_layout.h"
#include "gui/maintenance/part_no_blob.h"

namespace {

using namespace qz::maintenance;
using Bytes = std::vector<uint8_t>;
using Files = std::map<int32_t, DownloadFileEntry>;
using Options = std::map<uint32_t, OfflineOptionRecord>;

// Computes where each part of an offline image goes and what its bytes are, without a probe. Small
// builders make files and option records, PlanOfflineImage turns them into header, records,
// part-number fields, option words and positions, and OfflineImageDoesNotFit judges the finished
// plan. Two layouts run through the tests: one puts the whole image in flash, the other splits it
// into a descriptive part in flash and file data in storage. In both, bit 0 of a stored address
// tells that another entry follows.
DownloadFileEntry File(uint32_t address, uint32_t size) {
    DownloadFileEntry e;
    e.Address = address;
    e.Size = size;
    e.Data.assign(size, 0x5A);
    return e;
}

OfflineOptionRecord Record(uint32_t base, Bytes data) {
    OfflineOptionRecord r;
    r.BaseAddress = base;
    // The length is read before the move below; afterwards the size of data could no longer be
    // relied on.
    r.Length = uint32_t(data.size());
    r.Data = std::move(data);
    return r;
}

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(OfflineHeader, FieldsFollowTheOptions) {
    struct Case {
        const char* name;
        OfflineImageOptions options;
        bool withOptionData;
        uint8_t byte8;
        uint8_t byte9;
        uint32_t limit;
    };
    // The speed is set to 0 because the expected 0xFE in byte 9 depends on it: speeds 2 and 3 give
    // 0xFF there.
    OfflineImageOptions plain;
    plain.ProgramSpeed = 0;
    OfflineImageOptions all = plain;
    all.OfflineReadProtect = 1;
    all.OfflineDownloadLimitFlag = 1;
    all.OfflineDownloadLimitValue = 1234;
    all.OffLineLoaderEraseOption = 1;
    all.SpecificPartNo = 1;
    all.ProgramSpeed = 3;
    OfflineImageOptions series21 = plain;
    series21.SeriesCode = 21;
    OfflineImageOptions speed2 = plain;
    speed2.ProgramSpeed = 2;
    // Against the plain 0x07 in byte 8, option data adds 0x10. The record's second byte, 0x80,
    // adds another 0x20 for series 21, while the same record without that series stays at 0x17.
    // The limit field holds 0xFFFFFFFF unless the limit flag is set.
    const Case cases[] = {
        {"defaults: protect off, no limit, chip erase", plain, false, 0x07, 0xFE, 0xFFFFFFFF},
        {"every option on, ultra-high speed", all, false, 0xCC, 0xFF, 1234},
        {"option bytes present", plain, true, 0x17, 0xFE, 0xFFFFFFFF},
        {"series 21 with bit 7 of the second option byte", series21, true, 0x37, 0xFE, 0xFFFFFFFF},
        {"speed 2 sets only byte 9 bit 0", speed2, false, 0x07, 0xFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        if (c.withOptionData)
            options[0x1FFFF800] = Record(0x1FFFF800, {0xA5, 0x80, 0xFF, 0x00});
        const auto header = BuildOfflineHeader(c.options, {{0, File(0x08000000, 0x100)}}, options);
        EXPECT_EQ(header[8], c.byte8);
        EXPECT_EQ(header[9], c.byte9);
        EXPECT_EQ(header[10], 0xFF);
        EXPECT_EQ(header[11], 0xFF);
        EXPECT_EQ(U32(&header[12]), c.limit);
        // The header itself describes the first file, its size and then its address. With one
        // file, bit 0 of the address stays clear.
        EXPECT_EQ(U32(&header[0]), 0x100u);
        EXPECT_EQ(U32(&header[4]), 0x08000000u);
    }
}

TEST(OfflineOptionWords, EveryWordMarksWhetherAnotherFollows) {
    Options options;
    // Sixteen bytes make four words and the six bytes below make two. Word addresses are multiples
    // of four, which leaves bit 0 free for the mark: 0x1FFFF800 is stored as 0x1FFFF801.
    options[0x1FFFF800] = Record(0x1FFFF800, Bytes(16, 0x11));
    options[0x1FFFF900] = Record(0x1FFFF900, {1, 2, 3, 4, 5, 6});  // a last word of two bytes
    const auto words = OfflineOptionWords(options);
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[0].address, 0x1FFFF801u);
    EXPECT_EQ(words[3].address, 0x1FFFF80Du) << "a later record follows";
    EXPECT_EQ(words[5].address, 0x1FFFF904u) << "the last word has bit 0 clear";
    EXPECT_EQ(words[5].data, (std::array<uint8_t, 4>{5, 6, 0xFF, 0xFF})) << "bytes past the length are 0xFF";

    Options one;
    one[0x1FFFF800] = Record(0x1FFFF800, Bytes(16, 0x22));
    const auto four = OfflineOptionWords(one);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[2].address & 1, 1u);
    EXPECT_EQ(four[3].address & 1, 0u);
}

TEST(OfflineImagePlan, OneFileAndTenCharacterPartNumber) {
    const auto plan = PlanOfflineImage(OfflineLayout::WholeImageInFlash, {}, {{0, File(0x08000000, 0x100)}},
                                       {}, {}, "QZ3201C064");
    EXPECT_TRUE(plan.records.empty());
    // The 16-byte header comes first, and with a single file no record stands between it and the
    // part-number block.
    EXPECT_EQ(plan.partNoPosition, kOfflineImageBase + 0x10);
    ASSERT_EQ(plan.partNoFields.size(), 2u);
    EXPECT_EQ(plan.partNoFields[0], (Bytes{10, 0, 0, 0}));
    EXPECT_EQ(std::string(plan.partNoFields[1].begin(), plan.partNoFields[1].end()), "QZ3201C064");
    EXPECT_TRUE(plan.optionWords.empty());
    ASSERT_EQ(plan.filePositions.size(), 1u);
    // The block takes 0x100 bytes however short the text is, so the file starts at 0x10 + 0x100.
    // Its own 0x100 bytes bring the image to 0x210.
    EXPECT_EQ(plan.filePositions[0], kOfflineImageBase + 0x110);
    EXPECT_EQ(plan.imageLength, 0x210u);
}

TEST(OfflineImagePlan, TwoFilesAndEncipheredData) {
    const Files files{{0, File(0x08000000, 0x2003)}, {1, File(0x08004000, 0x10)}};
    const auto a = PlanOfflineImage(OfflineLayout::WholeImageInFlash, {}, files, {}, {}, "P");
    // The first file is in the header, so two files need just one record. Its 0x10 bytes push the
    // part-number block from 0x10 to 0x20.
    ASSERT_EQ(a.records.size(), 1u);
    EXPECT_EQ(U32(&a.records[0][4]), 0x08004000u) << "the last record has bit 0 clear";
    EXPECT_EQ(U32(&a.header[4]), 0x08000001u) << "the header says another file follows";
    EXPECT_EQ(a.partNoPosition, kOfflineImageBase + 0x20);

    const auto b = PlanOfflineImage(OfflineLayout::EncipheredDataInStorage, {}, files, {}, {}, "P");
    EXPECT_EQ(b.partNoPosition, kOfflineMetaBase + 0x20);
    // Each file is padded to whole 16-byte cipher blocks: 0x2003 becomes 0x2010, where the second
    // file starts, and its 0x10 bytes end the data at 0x2020. Positions count from the start of
    // storage, not from a flash address.
    EXPECT_EQ(b.filePositions, (std::vector<uint32_t>{0, 0x2010}));
    EXPECT_EQ(b.fileDataLength, 0x2020u);
    EXPECT_EQ(b.descriptiveLength, 0x120u);
}

TEST(OfflineImagePlan, PartNoBlockSplitsTheIdentifierListIntoFields) {
    const auto list = BuildPartNoBlob(1, "QZ3201C064");
    // The list starts with a count of 2, then gives each identifier as a four-byte little-endian
    // length of 8 and its text. The leading QZ of the part number is not in the identifiers.
    const Bytes expected = {2,   0,   0, 0, 8, 0, 0,   0,   '3', '2', '0', '1', 'C', '0',
                            '6', '4', 8, 0, 0, 0, '3', '2', '0', '1', 'C', '6', '4', 'T'};
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(BuildPartNoBlob(0, "QZ3201C064").empty()) << "not asked for";
    EXPECT_TRUE(BuildPartNoBlob(1, "NOSUCHPART").empty());

    const auto fields = PartNoBlockFields(list, "QZ3201C064");
    // One field for the count, a length and a text for each of the two identifiers, then a length
    // and a text for the full part number: 7 in all.
    EXPECT_EQ(fields.size(), 1u + 2 * 2 + 2);
    size_t total = 0;
    for (const auto& f : fields)
        total += f.size();
    EXPECT_EQ(total, list.size() + 4 + 10);
}

TEST(OfflineImageFit, RefusalsBeforeAnythingIsSent) {
    const Files small{{0, File(0x08000000, 0x100)}};
    const uint32_t probeFlashEnd = 0x080FFFFF;
    auto fits = [&](OfflineLayout layout, const Files& files, const Options& options, int32_t kind,
                    const std::string& part = "P") {
        // The function returns a value when it refuses a plan, hence the negation.
        const auto plan = PlanOfflineImage(layout, {}, files, options, {}, part);
        return !OfflineImageDoesNotFit(plan, probeFlashEnd, kind, options).has_value();
    };
    EXPECT_TRUE(fits(OfflineLayout::WholeImageInFlash, small, {}, 3));
    // The length field takes 4 bytes of the block, so 0xFC characters fill it exactly and 0xFD
    // need 0x101 bytes.
    EXPECT_FALSE(fits(OfflineLayout::WholeImageInFlash, small, {}, 3, std::string(0xFD, 'X')))
        << "the part-number block takes at most 0x100 bytes";
    EXPECT_TRUE(fits(OfflineLayout::WholeImageInFlash, small, {}, 3, std::string(0xFC, 'X')));

    // Layout A: from 0x08040000 to the probe's flash end, 0xC0000 bytes in all.
    const uint32_t roomA = 0xC0000 - 0x110;
    EXPECT_TRUE(fits(OfflineLayout::WholeImageInFlash, {{0, File(0x08000000, roomA)}}, {}, 3));
    EXPECT_FALSE(fits(OfflineLayout::WholeImageInFlash, {{0, File(0x08000000, roomA + 1)}}, {}, 3));

    // Layout B: storage 0x200000 on kind 6; else 0xBFF80 less twice the option records.
    EXPECT_TRUE(fits(OfflineLayout::EncipheredDataInStorage, {{0, File(0x08000000, 0x200000)}}, {}, 6));
    EXPECT_FALSE(fits(OfflineLayout::EncipheredDataInStorage, {{0, File(0x08000000, 0x200001)}}, {}, 6));
    Options options;
    options[0x1FFFF800] = Record(0x1FFFF800, Bytes(16, 0));
    // Twice the 16 record bytes leaves 0xBFF80 - 32 = 0xBFF60. The refused size below, 0xBFF70,
    // would pass if the records were taken off once. Both sizes are multiples of 16, so padding
    // plays no part.
    EXPECT_TRUE(
        fits(OfflineLayout::EncipheredDataInStorage, {{0, File(0x08000000, 0xBFF80 - 32)}}, options, 8));
    EXPECT_FALSE(
        fits(OfflineLayout::EncipheredDataInStorage, {{0, File(0x08000000, 0xBFF80 - 16)}}, options, 8));

    // Layout B's descriptive part ends below 0x08080000 (0x2000 bytes from 0x0807E000).
    Options many;
    // Each option word takes 8 bytes in the image, its address and its data, for 4 bytes of
    // record. After the 0x110 for header and part-number block, 0x1EF0 bytes remain, room for
    // exactly 990 words; one more passes the end by 8 bytes.
    many[0x1FFF0000] = Record(0x1FFF0000, Bytes(4 * ((0x2000 - 0x110) / 8), 0));
    EXPECT_TRUE(fits(OfflineLayout::EncipheredDataInStorage, small, many, 6));
    many[0x1FFF0000] = Record(0x1FFF0000, Bytes(4 * ((0x2000 - 0x110) / 8 + 1), 0));
    EXPECT_FALSE(fits(OfflineLayout::EncipheredDataInStorage, small, many, 6));
}

}  // namespace
