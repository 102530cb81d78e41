// Range and page erases that must be decided before the controller is touched: empty ranges,
// lengths of 2^31 and more, ranges that run past the flash, pages beyond the last and a part whose
// page size is unknown. The objects run on a bus that records every access and serves none.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "targets/classic/classic_series.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/sector/sector_series.h"
#include "targets/target_bus.h"

namespace {

using qz::targets::TargetBus;

class RefusingBus : public TargetBus {
public:
    qz::targets::BusResult ReadWord(uint32_t, uint32_t&) override { return Touch(); }
    qz::targets::BusResult WriteWord(uint32_t, uint32_t) override { return Touch(); }
    qz::targets::BusResult ReadHalfWord(uint32_t, uint16_t&) override { return Touch(); }
    qz::targets::BusResult WriteHalfWord(uint32_t, uint16_t) override { return Touch(); }
    qz::targets::BusResult ReadBlock(uint32_t, uint8_t*, uint32_t) override { return Touch(); }
    qz::targets::BusResult WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return Touch(); }
    int accesses = 0;

private:
    bool Touch() {
        ++accesses;
        return false;
    }
};

constexpr uint32_t kFlash = 0x08000000;

// A part of `flashKB` with pages (or smallest sectors) of `pageSize`, recognised as far as the
// erases need it.
template <class Series>
std::unique_ptr<QZ32MCU> Recognised(uint32_t flashKB, uint32_t pageSize, uint32_t pageCount) {
    auto target = std::make_unique<Series>();
    target->FlashKB = flashKB;
    target->FlashEnd = kFlash + flashKB * 1024 - 1;
    target->PageSize = pageSize;
    target->PageCount = pageCount;
    target->Bank1Start = kFlash + flashKB * 512;
    target->BuildWPRegions();
    target->BuildPageList();
    return target;
}

struct PartCase {
    const char* name;
    std::function<std::unique_ptr<QZ32MCU>()> make;
};

const PartCase kParts[] = {
    {"3215", [] { return Recognised<QZ32MCU_3215>(1024, 16384, 12); }},
    {"3219", [] { return Recognised<QZ32MCU_3219>(7680, 16384, 54); }},
    {"32305", [] { return Recognised<QZ32MCU_32305>(64, 1024, 64); }},
    {"32305L", [] { return Recognised<QZ32MCU_32305L>(64, 1024, 64); }},
    {"3239", [] { return Recognised<QZ32MCU_3239>(512, 1024, 512); }},
};

TEST(RangeEraseBoundsTest, EmptyAndHugeRangesAreDecidedWithoutTheController) {
    struct RangeCase {
        uint32_t address;
        uint32_t length;
        int32_t result;
    };
    const RangeCase ranges[] = {
        {kFlash, 0, 1},
        {kFlash + 0x400, 0, 1},
        {kFlash, 0x80000000u, 0},
        {kFlash + 0x400, 0xFFFFFFFFu, 0},
    };
    for (const PartCase& part : kParts) {
        for (const RangeCase& range : ranges) {
            SCOPED_TRACE(std::string(part.name) + " length " + std::to_string(range.length));
            RefusingBus bus;
            const auto target = part.make();
            target->UseBus(bus);
            EXPECT_EQ(target->EraseRange(range.address, range.length), range.result);
            EXPECT_EQ(bus.accesses, 0);
        }
    }
}

// Series 32305: a range past the last page erases nothing, even its pages inside the flash.
TEST(RangeEraseBoundsTest, The32305RefusesARangePastItsFlashBeforeErasing) {
    for (const auto& [address, length] : {std::pair{kFlash + 0xFC00u, 0x800u}, std::pair{kFlash, 0x7FFFFFFFu},
                                          std::pair{kFlash + 0x10000u, 1u}}) {
        SCOPED_TRACE(length);
        RefusingBus bus;
        const auto target = Recognised<QZ32MCU_32305>(64, 1024, 64);
        target->UseBus(bus);
        EXPECT_EQ(target->EraseRange(address, length), 0);
        EXPECT_EQ(bus.accesses, 0);
    }
}

TEST(RangeEraseBoundsTest, The32305PageEraseNeedsAPageOfTheFlashAndAPageSize) {
    RefusingBus bus;
    const auto target = Recognised<QZ32MCU_32305>(64, 1024, 64);
    target->UseBus(bus);
    EXPECT_EQ(target->ErasePageAt(kFlash + 64 * 1024), 0) << "page 64 of 64";
    target->PageSize = 0;
    EXPECT_EQ(target->ErasePageAt(kFlash), 0);
    EXPECT_EQ(target->EraseRange(kFlash, 0x400), 0);
    EXPECT_EQ(bus.accesses, 0);
}

}  // namespace
