// The write-behind bus: posted writes travel with the next access, in order; a failed posted
// write is passed over as a lone write call would be, or stops what is behind it on a bus that
// stops at the first failure; no write follows a failed read of a read-modify-write; nothing
// posted is lost.
#include <gtest/gtest.h>

#include <vector>

#include "listing_bus.h"
#include "targets/write_behind_bus.h"

namespace qz::targets::testing {
namespace {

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

TEST(WriteBehindBus, AStoppingBusSendsNothingBehindAFailureAndGoesOnAfresh) {
    struct Case {
        const char* name;
        std::optional<size_t> failAt;  // over all accesses offered, from 0
        std::optional<size_t> failedPost;
        bool readOk;
        bool laterWriteOk;
        std::vector<std::vector<uint32_t>> lists;
        std::vector<uint32_t> writesReached;
    };
    // Posts a write to 0x10, a check read of 0x14 and a write to 0x18, reads 0x1C (value 7), then
    // writes 0x20 on its own.
    const Case cases[] = {
        {"clean",
         std::nullopt,
         std::nullopt,
         true,
         true,
         {{0x10, 0x14, 0x18, 0x1C}, {0x20}},
         {0x10, 0x18, 0x20}},
        {"first posted write fails", 0, 0, false, true, {{0x10, 0x14, 0x18, 0x1C}, {0x20}}, {0x20}},
        {"posted read fails", 1, 1, false, true, {{0x10, 0x14, 0x18, 0x1C}, {0x20}}, {0x10, 0x20}},
        {"last posted write fails", 2, 2, false, true, {{0x10, 0x14, 0x18, 0x1C}, {0x20}}, {0x10, 0x20}},
        {"the read fails",
         3,
         std::nullopt,
         false,
         true,
         {{0x10, 0x14, 0x18, 0x1C}, {0x20}},
         {0x10, 0x18, 0x20}},
        {"the later write fails",
         4,
         std::nullopt,
         true,
         false,
         {{0x10, 0x14, 0x18, 0x1C}, {0x20}},
         {0x10, 0x18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordsBus words;
        words.words[0x1C] = 7;
        ListingBus listing(words);
        listing.failAt = c.failAt;
        {
            WriteBehindBus bus(listing, WriteBehindBus::OnFailure::Stop);
            bus.Post(0x10, 1);
            bus.PostRead(0x14);
            bus.Post(0x18, 3);
            uint32_t value = 0;
            EXPECT_EQ(bus.ReadWord(0x1C, value), c.readOk);
            EXPECT_EQ(bus.FailedPost(), c.failedPost);
            if (c.readOk) {
                EXPECT_EQ(value, 7u);
            }
            EXPECT_EQ(bus.WriteWord(0x20, 5), c.laterWriteOk);
            EXPECT_EQ(bus.FailedPost(), std::nullopt);
        }
        EXPECT_EQ(Addresses(listing), c.lists);
        EXPECT_EQ(words.writes, c.writesReached);
    }
}

TEST(WriteBehindBus, AStoppingFlushReportsTheFailedPostAndDropsWhatIsBehindIt) {
    for (const std::optional<size_t> failAt : {std::optional<size_t>{}, std::optional<size_t>{0}}) {
        WordsBus words;
        ListingBus listing(words);
        listing.failAt = failAt;
        {
            WriteBehindBus bus(listing, WriteBehindBus::OnFailure::Stop);
            bus.Post(0x10, 1);
            bus.Post(0x14, 2);
            EXPECT_EQ(bus.Flush(), !failAt);
            EXPECT_EQ(bus.FailedPost(), failAt);
            uint16_t half = 0;
            EXPECT_FALSE(bus.ReadHalfWord(0x18, half)) << "the half-word's own failure";
            EXPECT_EQ(bus.FailedPost(), std::nullopt);
        }
        EXPECT_EQ(Addresses(listing), (std::vector<std::vector<uint32_t>>{{0x10, 0x14}}));
        const std::vector<uint32_t> reached =
            failAt ? std::vector<uint32_t>{} : std::vector<uint32_t>{0x10, 0x14};
        EXPECT_EQ(words.writes, reached);
    }
}

}  // namespace
}  // namespace qz::targets::testing
