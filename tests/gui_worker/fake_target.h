// A target object without a chip: the slots the worker's commands call answer as a test sets them
// and record what they were asked.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "targets/qz32mcu.h"

namespace qz::gui::testing {

class FakeTarget : public QZ32MCU {
public:
    struct Read {
        uint32_t address;
        uint32_t length;
        bool operator==(const Read&) const = default;
    };

    int32_t ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) override {
        reads.push_back({address, length});
        if (failReadAt == reads.size())
            return 0;
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = static_cast<uint8_t>(address + i);
        return 1;
    }
    int32_t EraseChip() override { return eraseChipResult; }
    int32_t IsRangeWriteProtected(uint32_t address, uint32_t) override { return protectedPages.count(address); }
    int32_t ErasePageAt(uint32_t address) override {
        erasedPages.push_back(address);
        return failErasePage == address ? 0 : 1;
    }

    std::vector<Read> reads;
    size_t failReadAt = 0;  // 1-based; 0 never
    int32_t eraseChipResult = 1;
    std::set<uint32_t> protectedPages;
    std::vector<uint32_t> erasedPages;
    uint32_t failErasePage = 0xFFFFFFFF;
};

}  // namespace qz::gui::testing
