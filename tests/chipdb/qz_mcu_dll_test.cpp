// The chip-parameter library through its exported C functions, as the target families call it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "chipdb/qz_mcu_dll.h"

namespace {

// Two words side by side form the 8 bytes that the library reads through a plain pointer. On a
// little-endian host the lowest byte of `first` comes first, as in the id bytes that
// QZ32MCU_GetMCUID returns.
struct IdWords {
    uint32_t first;
    uint32_t second;
};

int32_t SelectById(IdWords id) {
    return QZ32MCU_InitParaByMCUID(&id);
}

class ChipLibrary : public ::testing::Test {
protected:
    // The selected chip is state inside the library that outlives a call. Each test starts with a
    // fresh init and ends with an uninit, so a chip selected by one test is not seen by the next;
    // the test of queries before selection depends on that. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override { ASSERT_EQ(QZ32MCU_DLL_Init(), 1); }
    void TearDown() override { QZ32MCU_DLL_UnInit(); }
};

struct IdCase {
    const char* name;
    IdWords id;
    const char* selects;  // nullptr: no selection
};

class SelectionById : public ChipLibrary, public ::testing::WithParamInterface<IdCase> {};

TEST_P(SelectionById, LooksAtTheWholeId) {
    const IdCase& c = GetParam();
    // The earlier selection makes a refused id visible twice: the call returns 0, and the part
    // number is still QZ32G03C032. With nothing selected before, a library that cleared its
    // selection on failure would look the same as one that kept it.
    ASSERT_EQ(QZ32MCU_InitParaByPartNo("QZ32G03C032"), 1);  // a known earlier selection
    EXPECT_EQ(SelectById(c.id), c.selects ? 1 : 0);
    EXPECT_STREQ(QZ32MCU_GetMCUPartNo(), c.selects ? c.selects : "QZ32G03C032");
}

// The refused ids lie close to accepted ones: 0x00400015 differs from the second word of
// QZ3201C064 in one bit. A four-byte tag matches only when the second word is all ones, as the
// probe tag shows: followed by 0xFFFFFFFF it selects, followed by 0 it does not.
INSTANTIATE_TEST_SUITE_P(
    Ids, SelectionById,
    ::testing::Values(IdCase{"EightByteId", {0x5A010001, 0x00400014}, "QZ3201C064"},
                      IdCase{"FirstWordAloneIsNotEnough", {0x5A010001, 0xFFFFFFFF}, nullptr},
                      IdCase{"SecondWordMustMatch", {0x5A010001, 0x00400015}, nullptr},
                      IdCase{"AllZerosIsAFailedRead", {0, 0}, nullptr},
                      IdCase{"AllOnesIsAFailedRead", {0xFFFFFFFF, 0xFFFFFFFF}, nullptr},
                      IdCase{"ClearedIdWords", {0, 0xFFFFFFFF}, nullptr},
                      IdCase{"ProbeTagFollowedByOnes", {0x42475233, 0xFFFFFFFF}, "ZVPROBE-M1024"},
                      IdCase{"TagFollowedByOtherWord", {0x42475233, 0x00000000}, nullptr},
                      IdCase{"FlashlessTag", {0x6C305035, 0xFFFFFFFF}, "QZ32101Q000"},
                      IdCase{"RiscVTag", {0x5A0F0001, 0xFFFFFFFF}, "QZ32501C128"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipLibrary, NullIdAndNullPartNumberSelectNothing) {
    EXPECT_EQ(QZ32MCU_InitParaByMCUID(nullptr), 0);
    EXPECT_EQ(QZ32MCU_InitParaByPartNo(nullptr), 0);
    EXPECT_EQ(QZ32MCU_InitParaByPartNo("NO-SUCH-PART"), 0);
}

TEST_F(ChipLibrary, QueriesBeforeSelectionAnswerZeroAndEmptyTexts) {
    EXPECT_STREQ(QZ32MCU_GetMCUPartNo(), "");
    // The id pointer is valid even with no chip selected, so only the size of 0 tells a caller
    // that there is no id to read.
    ASSERT_NE(QZ32MCU_GetMCUID(), nullptr);
    EXPECT_EQ(QZ32MCU_GetMCUIDSize(), 0);
    EXPECT_EQ(QZ32MCU_GetMCUSeries(), 0);
    EXPECT_EQ(QZ32MCU_GetFlashSize(), 0u);
    uint32_t record[6] = {};
    EXPECT_EQ(QZ32MCU_GetOnePageInfo(0, record), 0);
}

TEST_F(ChipLibrary, AnswersTheParameterQueriesOfTheSelectedChip) {
    ASSERT_EQ(QZ32MCU_InitParaByPartNo("QZ3203V1024"), 1);
    EXPECT_EQ(QZ32MCU_GetMCUSeries(), 1);
    EXPECT_EQ(QZ32MCU_GetMCUCore(), 1);
    EXPECT_EQ(QZ32MCU_GetMCUIDSize(), 8);
    // The same id as words, lowest byte first, is 0x5A010003 and 0x04000060.
    const uint8_t id[8] = {0x03, 0x00, 0x01, 0x5A, 0x60, 0x00, 0x00, 0x04};
    EXPECT_EQ(0, std::memcmp(QZ32MCU_GetMCUID(), id, 8));
    EXPECT_EQ(QZ32MCU_GetFlashSize(), 1024u);
    EXPECT_EQ(QZ32MCU_GetDFlashSize(), 0u);
    EXPECT_EQ(QZ32MCU_GetPageSize(), 2048u);
    // 256 pages of 2 KB and 128 of 4 KB make the 1024 KB. The one page size reported is that of
    // bank 1, so page size times page number would give only 768 KB; a caller that needs addresses
    // has to ask for each page.
    EXPECT_EQ(QZ32MCU_GetPageNumber(), 384u);
    EXPECT_EQ(QZ32MCU_GetSRAMSize(), 96);
    EXPECT_EQ(QZ32MCU_GetBank1PageNumber(), 256u);
    EXPECT_EQ(QZ32MCU_GetBank2PageNumber(), 128u);
    EXPECT_EQ(QZ32MCU_GetPagePerSector(), 2u);

    // A new selection replaces the old one with no uninit in between.
    ASSERT_EQ(QZ32MCU_InitParaByPartNo("QZ32101Q000"), 1);
    EXPECT_EQ(QZ32MCU_GetMCUSeries(), 21);
    EXPECT_EQ(QZ32MCU_GetFlashSize(), 0u);
    EXPECT_EQ(QZ32MCU_GetMCUIDSize(), 4);
    ASSERT_EQ(QZ32MCU_InitParaByPartNo("QZ32103R512"), 1);
    EXPECT_EQ(QZ32MCU_GetMCUCore(), 4);
}

// A start of 0 can stand for "not found" because the pages in the table begin at 0x08000000. The
// size is not looked at in that case.
struct PageCase {
    const char* part;
    int32_t index;
    uint32_t start;  // 0: not found
    uint32_t size;
};

class PageInfo : public ChipLibrary, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageInfo, FollowsTheBankAndSectorNumbering) {
    const PageCase& c = GetParam();
    ASSERT_EQ(QZ32MCU_InitParaByPartNo(c.part), 1);
    // The fill value shows whether the library wrote: a record that still holds 0xAA after a
    // failed query was left alone.
    uint32_t record[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const int32_t found = QZ32MCU_GetOnePageInfo(c.index, record);
    // Found is tested as nonzero, so the exact return value of a successful query is not fixed
    // here.
    EXPECT_EQ(found != 0, c.start != 0);
    if (c.start != 0) {
        EXPECT_EQ(record[0], uint32_t(c.index));
        EXPECT_EQ(record[1], c.start);
        // The end address is the last byte of the page, not the one after it: page 63 of
        // QZ3201C064 starts at 0x0800FC00 and ends at 0x0800FFFF.
        EXPECT_EQ(record[2], c.start + c.size - 1);
        EXPECT_EQ(record[3], c.size);
    } else {
        EXPECT_EQ(record[1], 0xAAu) << "a page that is not found leaves the record alone";
    }
}

// The cases sit on both sides of each border. Page 255 of QZ3203V1024 is at 0x08000000 + 255 x
// 2048 = 0x0807F800, page 383 at 0x08080000 + 127 x 4096 = 0x080FF000, and 384 is past the end.
// Sector 27 of QZ3215Z3072 is at 0x08200000 + 3 x 0x40000 = 0x082C0000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PageInfo,
    ::testing::Values(
        // Single bank, 64 pages of 1 KB.
        PageCase{"QZ3201C064", 0, 0x08000000, 1024}, PageCase{"QZ3201C064", 63, 0x0800FC00, 1024},
        PageCase{"QZ3201C064", 64, 0, 0}, PageCase{"QZ3201C064", 256, 0, 0}, PageCase{"QZ3201C064", -1, 0, 0},
        // Two banks: 256 pages of 2 KB, then 4 KB pages numbered from 256 at 0x08080000.
        PageCase{"QZ3203V1024", 255, 0x0807F800, 2048}, PageCase{"QZ3203V1024", 256, 0x08080000, 4096},
        PageCase{"QZ3203V1024", 383, 0x080FF000, 4096}, PageCase{"QZ3203V1024", 384, 0, 0},
        // 512 KB is still one bank.
        PageCase{"QZ3201R512", 255, 0x0807F800, 2048}, PageCase{"QZ3201R512", 256, 0, 0},
        // Series 32201: bank 1 at 0x08040000 with 1 KB pages.
        PageCase{"QZ32201V512", 256, 0x08040000, 1024},
        // Series 3239: bank 1 at half the flash.
        PageCase{"QZ3239R512", 256, 0x08040000, 1024},
        // Sectors of series 3215: 16, 64 and 128 KB per area, 256 KB from sector 24.
        PageCase{"QZ3215Z3072", 4, 0x08010000, 65536}, PageCase{"QZ3215Z3072", 12, 0x08100000, 16384},
        PageCase{"QZ3215Z3072", 24, 0x08200000, 262144}, PageCase{"QZ3215Z3072", 27, 0x082C0000, 262144},
        PageCase{"QZ3215Z3072", 28, 0, 0},
        // Series 3219: 40 small sectors, then 256 KB sectors 40 to 53 from 0x08400000.
        PageCase{"QZ3219Z7680", 39, 0x083E0000, 131072}, PageCase{"QZ3219Z7680", 40, 0x08400000, 262144},
        PageCase{"QZ3219Z7680", 54, 0, 0},
        // Flashless: no pages.
        PageCase{"QZ32101Q000", 0, 0, 0}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in such a name, so index -1 of
        // QZ3201C064 becomes QZ3201C064_m1. For the same reason a part with a hyphen in its number
        // could not be added to the list as it is.
        const int32_t i = info.param.index;
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "m" + std::string.
        std::string name = std::string(info.param.part) + "_";
        if (i < 0)
            name += 'm';
        name += std::to_string(i < 0 ? -i : i);
        return name;
    });

TEST_F(ChipLibrary, PartListHoldsEveryPartOnce) {
    const int32_t n = QZ32MCU_GetMCUMapSize();
    ASSERT_GT(n, 40);
    // One slot more than the map size, preset to null, catches a library that writes an entry too
    // many.
    std::vector<const char*> list(size_t(n) + 1, nullptr);
    EXPECT_EQ(QZ32MCU_GetPartNoList(list.data()), n);
    EXPECT_EQ(list[size_t(n)], nullptr) << "writes exactly map-size entries";
    // Built from the texts, not the pointers, so the same number stored twice makes the set
    // smaller than n.
    std::set<std::string> names(list.begin(), list.begin() + n);
    EXPECT_EQ(names.size(), size_t(n));
    // Every listed number has to be accepted by the selection, so the list can be offered to a
    // user as it stands.
    for (const std::string& name : names) {
        EXPECT_EQ(QZ32MCU_InitParaByPartNo(name.c_str()), 1) << name;
    }
    EXPECT_EQ(QZ32MCU_GetPartNoList(nullptr), 0);
}

TEST_F(ChipLibrary, ProductIdsAreCopiedIntoNineByteBuffersAndNoFurther) {
    // The count comes first because the caller owns the buffers: one pointer per product id has to
    // be ready before the ids are copied.
    ASSERT_EQ(QZ32MCU_GetMCUPartNoCount("QZ3201C064"), 2);
    // Each id is 8 characters and a terminating zero, 9 bytes in all. The 3 spare bytes keep their
    // 0x55 unless the copy runs over, and index 9 is the first of them.
    char buffers[2][12];
    std::memset(buffers, 0x55, sizeof(buffers));
    char* out[2] = {buffers[0], buffers[1]};
    EXPECT_EQ(QZ32MCU_GetMCUPartNoPID("QZ3201C064", out), 2);
    EXPECT_STREQ(buffers[0], "3201C064");
    EXPECT_STREQ(buffers[1], "3201C64T");
    EXPECT_EQ(buffers[0][9], 0x55) << "nothing written past the ninth byte";
    EXPECT_EQ(QZ32MCU_GetMCUPartNoCount("NO-SUCH-PART"), 0);
    EXPECT_EQ(QZ32MCU_GetMCUPartNoPID("NO-SUCH-PART", out), 0);
    EXPECT_EQ(QZ32MCU_GetMCUPartNoCount(nullptr), 0);
}

}  // namespace
