/*
 * Answers lookups by part number, identification bytes or erase-unit index with linear searches
 * over constant generated arrays. The chip and model searches return a pointer into those arrays,
 * so the caller owns nothing, and the first match in table order wins. A miss is a null pointer or
 * an empty optional. Chip models hold no part number of their own here: the model search compares
 * the one in the chip record that the model's index selects.
 */
#include "chipdb/chip_table.h"

#include <algorithm>
#include <cstring>

#include "chipdb/chip_models.h"
#include "chipdb/chip_table_data.h"

namespace qz::chipdb {

namespace {

constexpr uint32_t kFailedReadWord = 0xFFFFFFFFu;

uint32_t WordAt(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::span<const ChipRecord> ChipRecords() {
    return {kChipRecords, kChipRecordCount};
}

const ChipRecord* FindChipByPartNo(std::string_view partNo) {
    for (const ChipRecord& chip : ChipRecords()) {
        if (EqualIgnoringCase(chip.partNo, partNo)) {
            return &chip;
        }
    }
    return nullptr;
}

const ChipRecord* FindChipById(const uint8_t id[8]) {
    if (id == nullptr) {
        return nullptr;
    }
    const uint32_t first = WordAt(id);
    const uint32_t second = WordAt(id + 4);
    // Both words must be bad before the read counts as failed, because a second word of all ones
    // is normal for a 4-byte tag.
    if ((first == 0 && second == 0) || (first == kFailedReadWord && second == kFailedReadWord)) {
        return nullptr;
    }
    for (const ChipRecord& chip : ChipRecords()) {
        const bool firstMatches = WordAt(chip.id) == first;
        // A tag's record is matched against all ones, not its own last four bytes. A tag stored as
        // 11 22 33 44 (hex) needs first = 0x44332211 and second = 0xFFFFFFFF.
        const uint32_t expectedSecond = chip.idSize == 8 ? WordAt(chip.id + 4) : kFailedReadWord;
        if (firstMatches && second == expectedSecond) {
            return &chip;
        }
    }
    return nullptr;
}

std::optional<PageSpan> FindPage(const ChipRecord& chip, int32_t index) {
    for (uint32_t r = 0; r < chip.runCount; ++r) {
        const PageRun& run = chip.runs[r];
        // The sum is made in 64 bits so that firstIndex + count cannot overflow. A run with
        // firstIndex 256 and count 4 covers 256 to 259; index 258 gives offset 2 and starts at
        // run.start + 2 * size.
        if (index >= run.firstIndex && int64_t(index) < int64_t(run.firstIndex) + run.count) {
            const uint32_t offset = uint32_t(index - run.firstIndex);
            return PageSpan{index, run.start + offset * run.size, run.size, run.bank};
        }
    }
    return std::nullopt;
}

uint32_t LargestWindowBytes() {
    uint32_t largest = 0;
    for (const ChipRecord& chip : ChipRecords()) {
        // Both sizes are in KB; a flashless part's 0 simply loses to the other values.
        largest = std::max({largest, chip.flashKB * 1024u, chip.qspiKB * 1024u});
    }
    return largest;
}

std::span<const ChipModel> ChipModels() {
    return {kChipModels, kChipModelCount};
}

const ChipRecord& ChipOf(const ChipModel& model) {
    // chipIndex must be below kChipRecordCount, as it is used without a check.
    return kChipRecords[model.chipIndex];
}

const ChipModel* FindChipModel(std::string_view partNo) {
    for (const ChipModel& model : ChipModels()) {
        if (EqualIgnoringCase(ChipOf(model).partNo, partNo)) {
            return &model;
        }
    }
    return nullptr;
}

}  // namespace qz::chipdb
