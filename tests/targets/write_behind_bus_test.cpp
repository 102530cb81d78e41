// The write-behind bus: posted writes travel with the next access, in order; a failed posted
// write is passed over as a lone write call would be; no write follows a failed read of a
// read-modify-write; nothing posted is lost.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "listing_bus.h"
#include "targets/write_behind_bus.h"

namespace qz::targets::testing {
namespace {

// Words in a map: every access works.
class WordsBus : public TargetBus {
public:
    bool ReadWord(uint32_t address, uint32_t& value) override {
        value = words[address];
        return true;
    }
    bool WriteWord(uint32_t address, uint32_t value) override {
        words[address] = value;
        writes.push_back(address);
        return true;
    }
    bool ReadHalfWord(uint32_t, uint16_t&) override { return false; }
    bool WriteHalfWord(uint32_t, uint16_t) override { return false; }
    bool ReadBlock(uint32_t, uint8_t*, uint32_t) override { return false; }
    bool WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return false; }

    std::map<uint32_t, uint32_t> words;
    std::vector<uint32_t> writes;  // addresses, in order
};

// The lists' addresses.
std::vector<std::vector<uint32_t>> Addresses(const ListingBus& listing) {
    std::vector<std::vector<uint32_t>> lists;
    for (const auto& list : listing.lists) {
        lists.emplace_back();
        for (const BusAccess& a : list) {
            lists.back().push_back(a.address);
        }
    }
    return lists;
}

TEST(WriteBehindBus, PostedWritesGoWithTheNextAccessAndFailuresAreJudgedAsLoneCallsWouldBe) {
    struct Case {
        const char* name;
        std::optional<size_t> failAt;  // over all accesses offered, from 0
        bool readOk;
        std::vector<std::vector<uint32_t>> lists;
        std::vector<uint32_t> writesReached;
    };
    // Posts 0x10 and 0x14, reads 0x18 (value 7), then read-modify-writes 0x1C and lets the
    // bus go out of scope.
    const Case cases[] = {
        {"clean", std::nullopt, true, {{0x10, 0x14, 0x18}, {0x1C}, {0x1C}}, {0x10, 0x14, 0x1C}},
        {"first posted write fails",
         0,
         true,
         {{0x10, 0x14, 0x18}, {0x14, 0x18}, {0x1C}, {0x1C}},
         {0x14, 0x1C}},
        {"second posted write fails", 1, true, {{0x10, 0x14, 0x18}, {0x18}, {0x1C}, {0x1C}}, {0x10, 0x1C}},
        {"read fails", 2, false, {{0x10, 0x14, 0x18}, {0x1C}, {0x1C}}, {0x10, 0x14, 0x1C}},
        {"modify's read fails", 3, true, {{0x10, 0x14, 0x18}, {0x1C}}, {0x10, 0x14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordsBus words;
        words.words[0x18] = 7;
        words.words[0x1C] = 0xF0;
        ListingBus listing(words);
        listing.failAt = c.failAt;
        {
            WriteBehindBus bus(listing);
            bus.Post(0x10, 1);
            bus.Post(0x14, 2);
            uint32_t value = 0;
            EXPECT_EQ(bus.ReadWord(0x18, value), c.readOk);
            if (c.readOk) {
                EXPECT_EQ(value, 7u);
            }
            EXPECT_EQ(bus.PostModify(0x1C, 0x30, 0x01), c.failAt != size_t{3});
        }
        EXPECT_EQ(Addresses(listing), c.lists);
        EXPECT_EQ(words.writes, c.writesReached);
        if (c.failAt != size_t{3}) {
            EXPECT_EQ(words.words[0x1C], 0xC1u);
        }
    }
}

}  // namespace
}  // namespace qz::targets::testing
