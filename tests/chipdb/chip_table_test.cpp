// Whole-table rules: every row is consistent with the page-index rules and the class choices the
// target families rely on, and the simulator's models describe the same chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "chipdb/chip_models.h"
#include "chipdb/chip_table.h"

namespace qz::chipdb {
namespace {

// A missing part fails the test through EXPECT_NE, which does not stop it, so the caller goes on
// with a zeroed static record: its flashKB reads as 0 instead of going through a null pointer.
// Being static, the record also outlives the call that returns a reference to it.
const ChipRecord& Chip(const char* partNo) {
    const ChipRecord* chip = FindChipByPartNo(partNo);
    EXPECT_NE(chip, nullptr) << partNo;
    static const ChipRecord kNone{};
    return chip ? *chip : kNone;
}

TEST(ChipTable, EverySeriesCodeOfTheClassTableHasAPart) {
    std::set<int32_t> codes;
    for (const ChipRecord& chip : ChipRecords()) {
        codes.insert(chip.series);
    }
    // The set lets several rows share a series. The loop asks for codes 1 to 44 and nothing else,
    // so a row with code 45 would go unnoticed here until the bound is raised.
    for (int32_t code = 1; code <= 44; ++code) {
        EXPECT_TRUE(codes.count(code)) << "series code " << code;
    }
}

TEST(ChipTable, ErasedUnitsTileTheFlashWithoutGapsOrOverlaps) {
    for (const ChipRecord& chip : ChipRecords()) {
        SCOPED_TRACE(chip.partNo);
        // The address at which the next run has to start, so a gap or an overlap shows as a
        // mismatch. QZ3203V1024 goes from 0x08000000 over 256 pages of 2 KB to 0x08080000, then
        // over 128 pages of 4 KB to 0x08100000; the distance is its 1024 KB.
        uint64_t next = 0x08000000;
        uint32_t units = 0;
        uint32_t firstBank = 0;
        for (uint32_t r = 0; r < chip.runCount; ++r) {
            const PageRun& run = chip.runs[r];
            EXPECT_EQ(run.start, next);
            EXPECT_GT(run.size, 0u);
            next = run.start + uint64_t(run.count) * run.size;
            units += run.count;
            firstBank += run.bank == 0 ? run.count : 0;
            // The bank number has to follow from the address: a run that starts below bank1Start
            // is in bank 0, one that starts at or above it is in bank 1.
            EXPECT_EQ(run.bank, run.start < chip.bank1Start ? 0 : 1);
        }
        EXPECT_EQ(next - 0x08000000, uint64_t(chip.flashKB) * 1024);
        EXPECT_EQ(units, chip.pageCount);
        EXPECT_EQ(firstBank, chip.bank1PageCount);
        EXPECT_EQ(chip.bank1PageCount + chip.bank2PageCount, chip.pageCount);
    }
}

TEST(ChipTable, PagedPartsKeepBankZeroIndicesBelow256AndBankOneFrom256) {
    for (const ChipRecord& chip : ChipRecords()) {
        // rfind with position 0 is a starts-with test. A row is skipped only when the class name
        // and the large unit size both match; QZ3215Z3072, for instance, ends at sector 27, so a
        // rule that wants bank 1 from 256 cannot hold for it.
        if (std::string(chip.className).rfind("QZ32MCU_321", 0) == 0 && chip.pageSize >= 16384) {
            continue;  // sector parts number sectors, not pages
        }
        SCOPED_TRACE(chip.partNo);
        for (uint32_t r = 0; r < chip.runCount; ++r) {
            const PageRun& run = chip.runs[r];
            if (run.bank == 0) {
                // firstIndex + count is one past the last index, so 256 pages from index 0 give
                // exactly 256 and still pass.
                EXPECT_LE(run.firstIndex + int64_t(run.count), 256);
            } else {
                EXPECT_GE(run.firstIndex, 256);
            }
        }
    }
}

TEST(ChipTable, HoldsPartsOnBothSidesOfEachSizeRule) {
    // Classic controller: 512 KB or less is one bank, above it two.
    EXPECT_EQ(Chip("QZ3201R512").flashKB, 512u);
    EXPECT_EQ(Chip("QZ3201R512").bank2PageCount, 0u);
    EXPECT_EQ(Chip("QZ3203V1024").flashKB, 1024u);
    EXPECT_EQ(Chip("QZ3203V1024").bank1PageCount, 256u);
    // Series 32201: one bank up to 256 KB, 32 protection regions above 128 KB.
    EXPECT_EQ(Chip("QZ32201C128").flashKB, 128u);
    EXPECT_EQ(Chip("QZ32201R256").flashKB, 256u);
    EXPECT_EQ(Chip("QZ32201V512").bank2PageCount, 256u);
    // Series 21 with and without flash.
    EXPECT_EQ(Chip("QZ32101R256").flashKB, 256u);
    EXPECT_EQ(Chip("QZ32101Q000").flashKB, 0u);
    EXPECT_GT(Chip("QZ32101Q000").qspiKB, 0u);
    // Series 7 two-area mode exists only at 1024 KB.
    EXPECT_EQ(Chip("QZ3215V1024").pageCount, 12u);
    EXPECT_EQ(Chip("QZ3215R512").pageCount, 8u);
    // Examples and the benchmark.
    EXPECT_EQ(Chip("QZ3201C064").flashKB, 64u);
    EXPECT_GE(Chip("QZ3203V1024").flashKB, 1024u);
}

TEST(ChipTable, FourByteTagsAreTheProbeChipTheFlashlessPartAndTheRiscVParts) {
    std::set<std::string> tagged;
    for (const ChipRecord& chip : ChipRecords()) {
        if (chip.idSize == 4) {
            tagged.insert(chip.partNo);
        }
    }
    // Whole sets are compared, so a newly tagged part fails the test just as a lost one does.
    EXPECT_EQ(tagged, (std::set<std::string>{"ZVPROBE-M1024", "QZ32101Q000", "QZ32501C128", "QZ32103R512"}));
    const uint8_t probeTag[4] = {0x33, 0x52, 0x47, 0x42};  // 0x42475233
    EXPECT_EQ(0, std::memcmp(Chip("ZVPROBE-M1024").id, probeTag, 4));
    // Lowest byte first: these four bytes are the word 0x6C305035.
    const uint8_t flashlessTag[4] = {0x35, 0x50, 0x30, 0x6C};
    EXPECT_EQ(0, std::memcmp(Chip("QZ32101Q000").id, flashlessTag, 4));
}

TEST(ChipTable, PartLookupIgnoresCaseAndRejectsUnknownNames) {
    // The pointers are compared, so both spellings have to lead to the same row, not merely to
    // equal ones.
    EXPECT_EQ(FindChipByPartNo("qz3201c064"), FindChipByPartNo("QZ3201C064"));
    EXPECT_EQ(FindChipByPartNo("QZ3201C06"), nullptr);
    EXPECT_EQ(FindChipByPartNo(""), nullptr);
}

TEST(ChipTable, LargestWindowIsTheLargestFlashOrQspiArea) {
    uint32_t expected = 0;
    for (const ChipRecord& chip : ChipRecords()) {
        expected = std::max({expected, chip.flashKB * 1024, chip.qspiKB * 1024});
    }
    EXPECT_EQ(LargestWindowBytes(), expected);
    // The check above follows whatever the table holds; this one fixes the value itself at 8388608
    // bytes, so a row with a larger area has to change it too.
    EXPECT_EQ(LargestWindowBytes(), 8u * 1024 * 1024);
}

TEST(ChipModels, DescribeTheSameChipsAsTheParameterTable) {
    ASSERT_EQ(ChipModels().size(), ChipRecords().size());
    for (const ChipModel& model : ChipModels()) {
        const ChipRecord& chip = ChipOf(model);
        SCOPED_TRACE(chip.partNo);
        // With equal list sizes this makes the match one to one: two models of one part would
        // share its number, and the lookup can return only one of them.
        EXPECT_EQ(FindChipModel(chip.partNo), &model);
        EXPECT_EQ(model.flashBytes, chip.flashKB * 1024);
        EXPECT_EQ(model.sramBytes, chip.sramKB * 1024u);
        EXPECT_EQ(model.dataFlashBytes, chip.dataFlashKB * 1024);
        uint8_t shown[8];
        std::memcpy(shown, model.idWords, 8);
        EXPECT_EQ(FindChipById(shown), &chip) << "the id the chip shows selects it";
        EXPECT_EQ(chip.core == 4, model.coreKind != 0);
        if (model.coreKind == 0) {
            // Only the low 12 bits count: 0x2BA01477 gives 0x477, 0x1E200A6D gives 0xA6D and
            // 0x1E100C5B gives 0xC5B.
            EXPECT_EQ(model.dpIdCode & 0xFFF, 0x477u);
        } else {
            EXPECT_EQ(model.dpIdCode & 0xFFF, model.coreKind == 2 ? 0xA6Du : 0xC5Bu);
        }
    }
}

TEST(ChipModels, ShowTheirIdWhereRecognitionReadsIt) {
    // The id register pairs that recognition tries, in its order.
    const std::set<uint32_t> pairs = {0x40022100, 0x40023D00, 0x40022104, 0x52002100, 0x490020D0, 0x40022110};
    for (const ChipModel& model : ChipModels()) {
        const ChipRecord& chip = ChipOf(model);
        SCOPED_TRACE(chip.partNo);
        EXPECT_TRUE(pairs.count(model.idAddress));
        if (chip.idSize == 4) {
            // Tagged chips are recognised by classes that read the first word at 0x40022100 alone,
            // or by the probe's own selection, which passes the tag.
            EXPECT_EQ(model.idWords[1], 0xFFFFFFFFu);
            EXPECT_EQ(model.idAddress, 0x40022100u);
        }
    }
    EXPECT_EQ(FindChipModel("QZ3215V1024")->idAddress, 0x40023D00u);
    EXPECT_EQ(FindChipModel("QZ3271V1024")->idAddress, 0x52002100u);
    EXPECT_EQ(FindChipModel("QZ32203Z4096")->idAddress, 0x490020D0u);
    EXPECT_EQ(FindChipModel("QZ3271V1024")->sramBase, 0x24000000u);
}

}  // namespace
}  // namespace qz::chipdb
