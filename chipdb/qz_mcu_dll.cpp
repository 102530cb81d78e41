// The exports of libQZ_MCU_DLL.so over the chip table. The selected chip is one atomic pointer, so a
// query on another thread sees either the old or the new chip, never a mix.
#include "chipdb/qz_mcu_dll.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "chipdb/chip_table.h"

namespace {

using qz::chipdb::ChipRecord;

// Null or a pointer into the constant chip table, so replacing it never frees anything.
std::atomic<const ChipRecord*> selectedChip{nullptr};

// Each query loads the pointer once and works from that copy, so one call describes one chip. Two
// separate calls can still straddle a selection made on another thread.
const ChipRecord* Selected() {
    return selectedChip.load(std::memory_order_acquire);
}

// A failed lookup arrives here as null and returns before the store, which is what keeps the
// previous selection.
bool Select(const ChipRecord* chip) {
    if (chip == nullptr) {
        return false;
    }
    selectedChip.store(chip, std::memory_order_release);
    return true;
}

// Reads one value field through a member pointer and gives T{}, that is 0, when nothing is
// selected. The text and id getters do not use it, because their T{} would be a null pointer or
// would not outlive the call.
template <class T>
T Query(T ChipRecord::*field) {
    const ChipRecord* chip = Selected();
    return chip ? chip->*field : T{};
}

}  // namespace

extern "C" {

int32_t QZ32MCU_DLL_Init(void) {
    return 1;
}

int32_t QZ32MCU_DLL_UnInit(void) {
    selectedChip.store(nullptr, std::memory_order_release);
    return 1;
}

int32_t QZ32MCU_InitParaByMCUID(const void* id) {
    return Select(qz::chipdb::FindChipById(static_cast<const uint8_t*>(id))) ? 1 : 0;
}

int32_t QZ32MCU_InitParaByPartNo(const char* partNo) {
    // The null test must come first, since building a string_view from a null pointer is
    // undefined.
    return partNo != nullptr && Select(qz::chipdb::FindChipByPartNo(partNo)) ? 1 : 0;
}

int32_t QZ32MCU_GetMCUSeries(void) {
    return Query(&ChipRecord::series);
}
int32_t QZ32MCU_GetMCUCore(void) {
    return Query(&ChipRecord::core);
}

const char* QZ32MCU_GetMCUID(void) {
    // Static, so the pointer stays valid after the return; its eight zero bytes keep the result
    // readable for the full id length when no chip is selected.
    static const uint8_t kNoId[8] = {};
    const ChipRecord* chip = Selected();
    return reinterpret_cast<const char*>(chip ? chip->id : kNoId);
}

int32_t QZ32MCU_GetMCUIDSize(void) {
    return int32_t(Query(&ChipRecord::idSize));
}

const char* QZ32MCU_GetMCUPartNo(void) {
    const ChipRecord* chip = Selected();
    return chip ? chip->partNo : "";
}

uint32_t QZ32MCU_GetFlashSize(void) {
    return Query(&ChipRecord::flashKB);
}
uint32_t QZ32MCU_GetDFlashSize(void) {
    return Query(&ChipRecord::dataFlashKB);
}
uint32_t QZ32MCU_GetPagePerSector(void) {
    return Query(&ChipRecord::pagesPerSector);
}
uint32_t QZ32MCU_GetPageSize(void) {
    return Query(&ChipRecord::pageSize);
}
uint32_t QZ32MCU_GetPageNumber(void) {
    return Query(&ChipRecord::pageCount);
}
uint16_t QZ32MCU_GetSRAMSize(void) {
    return Query(&ChipRecord::sramKB);
}
uint32_t QZ32MCU_GetBank1PageNumber(void) {
    return Query(&ChipRecord::bank1PageCount);
}
uint32_t QZ32MCU_GetBank2PageNumber(void) {
    return Query(&ChipRecord::bank2PageCount);
}

int32_t QZ32MCU_GetOnePageInfo(int32_t pageIndex, uint32_t record[6]) {
    const ChipRecord* chip = Selected();
    if (chip == nullptr || record == nullptr) {
        return 0;
    }
    const auto page = qz::chipdb::FindPage(*chip, pageIndex);
    if (!page) {
        return 0;
    }
    // The end address is inclusive: start 0x1000 with size 0x400 gives 0x13FF. The words are
    // written only once the page is found, so a failed call leaves the caller's record untouched.
    const uint32_t words[6] = {
        uint32_t(page->index), page->start, page->start + page->size - 1, page->size, page->bank, 0};
    std::memcpy(record, words, sizeof(words));
    return 1;
}

int32_t QZ32MCU_GetMCUMapSize(void) {
    return int32_t(qz::chipdb::ChipRecords().size());
}

int32_t QZ32MCU_GetPartNoList(const char** out) {
    if (out == nullptr) {
        return 0;
    }
    int32_t n = 0;
    // The array needs room for QZ32MCU_GetMCUMapSize() pointers; they are written in table order.
    for (const ChipRecord& chip : qz::chipdb::ChipRecords()) {
        out[n++] = chip.partNo;
    }
    return n;
}

int32_t QZ32MCU_GetMCUPartNoCount(const char* partNo) {
    // Looks up the named part directly, so neither this call nor the product-id copy below reads
    // or changes the selected chip.
    const ChipRecord* chip = partNo ? qz::chipdb::FindChipByPartNo(partNo) : nullptr;
    return chip ? int32_t(chip->pidCount) : 0;
}

int32_t QZ32MCU_GetMCUPartNoPID(const char* partNo, char** out) {
    constexpr size_t kBufferBytes = 9;
    const ChipRecord* chip = partNo ? qz::chipdb::FindChipByPartNo(partNo) : nullptr;
    if (chip == nullptr || out == nullptr) {
        return 0;
    }
    int32_t filled = 0;
    // The caller's array must hold pidCount pointers, the number QZ32MCU_GetMCUPartNoCount gives
    // for the same part.
    for (uint32_t i = 0; i < chip->pidCount; ++i) {
        // A null entry skips its text without shifting the others: out[i] still belongs to
        // pids[i], and the result can be lower than pidCount.
        if (out[i] == nullptr) {
            continue;
        }
        // Longer texts are cut to leave room for the terminator: 11 characters become 8, and the
        // zero goes to out[i][8].
        const size_t n = std::min(std::strlen(chip->pids[i]), kBufferBytes - 1);
        std::memcpy(out[i], chip->pids[i], n);
        out[i][n] = '\0';
        ++filled;
    }
    return filled;
}

}  // extern "C"
