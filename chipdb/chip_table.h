// The chip table: every part number the system knows, generated at build time from chips.csv.
// The chip-parameter library (libQZ_MCU_DLL.so), the image-file reader and the simulator all read it
// through this accessor, so they can never disagree about a chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qz::chipdb {

// A run of equal erase units (pages or sectors) with consecutive indices.
struct PageRun {
    int32_t firstIndex;
    uint32_t count;
    uint32_t start;
    uint32_t size;  // bytes
    uint8_t bank;   // 0 below the part's bank-1 boundary, 1 from it
};

struct ChipRecord {
    const char* partNo;
    int32_t series;    // series code; selects the target class
    int32_t core;      // 1 M3, 2 M4, 3 M23, 4 RISC-V, 5 M33, 6 M7
    uint8_t id[8];     // identification bytes (little-endian words); a 4-byte tag fills the first four
    uint32_t idSize;   // 8, or 4 for a tag
    uint32_t flashKB;  // 0 = flashless
    uint32_t dataFlashKB;
    uint16_t sramKB;
    uint32_t pageSize;   // bank-0 page bytes; sector parts: the smallest sector
    uint32_t pageCount;  // pages (sector parts: sectors) in all banks
    uint32_t pagesPerSector;
    uint32_t bank1PageCount;  // pages of the first bank (below bank1Start)
    uint32_t bank2PageCount;  // pages of the second bank
    uint32_t qspiKB;          // external serial flash behind the QSPI window
    uint32_t bank1Start;
    const char* className;  // the target class MCUClassSuffix names for this part
    const PageRun* runs;
    uint32_t runCount;
    const char* const* pids;  // product-id texts, at most 8 characters each
    uint32_t pidCount;
};

// One erase unit of a part.
struct PageSpan {
    int32_t index;
    uint32_t start;
    uint32_t size;
    uint32_t bank;
};

std::span<const ChipRecord> ChipRecords();

// Part-number lookup, ignoring ASCII case.
const ChipRecord* FindChipByPartNo(std::string_view partNo);

// Selection by identification: `id` holds the two words read from the chip (8 bytes). An 8-byte
// entry matches both words; a 4-byte tag matches when the first word is the tag and the second
// reads 0xFFFFFFFF. A failed read (all zeros or all ones) never matches.
const ChipRecord* FindChipById(const uint8_t id[8]);

// The erase unit with the given index (bank-1 pages count from 256; sectors by sector number).
std::optional<PageSpan> FindPage(const ChipRecord& chip, int32_t index);

// The largest flash or QSPI window of all parts, in bytes (bounds image spans).
uint32_t LargestWindowBytes();

}  // namespace qz::chipdb
