// A bus sequence: what it queues goes in one list at the flush, in order; a read's word is there
// once the flush ran it; a failure passes over or stops the rest as each access says; nothing goes
// before a flush. The shared wait reads behind what a sequence holds and lets accesses ride with
// its next read.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "listing_bus.h"
#include "targets/bus_sequence.h"
#include "targets/fmc_steps.h"

namespace qz::targets::testing {
namespace {

TEST(BusSequence, RunsItsQueueAsOneListAndJudgesEachFailureByItsOwnRule) {
    struct Case {
        const char* name;
        std::optional<size_t> failAt;  // over all accesses offered, from 0
        bool flushed;
        std::vector<std::vector<uint32_t>> lists;
        std::vector<uint32_t> writesReached;
        bool wordRead;
        std::optional<uint32_t> stoppedAt;
    };
    // Queues a write to 0x10 that may be passed over, a read of 0x18 (value 7) and a write to
    // 0x1C that stops the rest, then a read of 0x20.
    const Case cases[] = {
        {"clean", std::nullopt, true, {{0x10, 0x18, 0x1C, 0x20}}, {0x10, 0x1C}, true, std::nullopt},
        {"passed-over write fails",
         0,
         true,
         {{0x10, 0x18, 0x1C, 0x20}, {0x18, 0x1C, 0x20}},
         {0x1C},
         true,
         std::nullopt},
        {"read fails", 1, false, {{0x10, 0x18, 0x1C, 0x20}}, {0x10}, false, 0x18},
        {"stopping write fails", 2, false, {{0x10, 0x18, 0x1C, 0x20}}, {0x10}, true, 0x1C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordsBus words;
        words.words[0x18] = 7;
        words.words[0x20] = 9;
        ListingBus listing(words);
        listing.failAt = c.failAt;
        BusSequence seq(listing);
        seq.Post(0x10, 1, Failure::PassOver);
        const LaterWord word = seq.ReadLater(0x18);
        seq.Post(0x1C, 2);
        const LaterWord last = seq.ReadLater(0x20);
        EXPECT_TRUE(listing.lists.empty()) << "nothing goes before the flush";
        EXPECT_EQ(seq.Flush(), c.flushed);
        EXPECT_TRUE(seq.Empty());
        EXPECT_EQ(Addresses(listing), c.lists);
        EXPECT_EQ(words.writes, c.writesReached);
        EXPECT_EQ(word.Done(), c.wordRead);
        EXPECT_EQ(*word, c.wordRead ? 7u : 0u);
        EXPECT_EQ(last.Done(), c.flushed);
        EXPECT_EQ(*last, c.flushed ? 9u : 0u);
        ASSERT_EQ(seq.StoppedAt().has_value(), c.stoppedAt.has_value());
        if (c.stoppedAt) {
            EXPECT_EQ(seq.StoppedAt()->address, *c.stoppedAt);
        }
        // The next flush starts afresh.
        seq.Post(0x24, 3);
        EXPECT_TRUE(seq.Flush());
        EXPECT_FALSE(seq.StoppedAt());
    }
}

TEST(BusSequence, WhatIsQueuedWhenItEndsUnflushedNeverGoes) {
    WordsBus words;
    ListingBus listing(words);
    {
        BusSequence seq(listing);
        seq.Post(0x10, 1);
        seq.ReadLater(0x14);
    }
    EXPECT_TRUE(listing.lists.empty());
    EXPECT_TRUE(words.writes.empty());
}

// A status word that reads busy a set number of times, then idle; its reads can be failed.
struct BusyThenIdle : WordsBus {
    static constexpr uint32_t kStatus = 0x40;
    static constexpr uint32_t kBusy = 1;
    int32_t busyReads = 0;
    BusResult ReadWord(uint32_t address, uint32_t& value) override {
        WordsBus::ReadWord(address, value);
        if (address == kStatus && busyReads-- > 0) {
            value |= kBusy;
        }
        return true;
    }
};

TEST(SharedWait, ReadsBehindWhatIsQueuedAndLetsAccessesRideWithTheNextRead) {
    using fmcsteps::PollResult;
    constexpr uint32_t kStat = BusyThenIdle::kStatus;
    enum class Mode { Plain, FailedReadWaits, Riders, RidersAndPause };
    struct Case {
        const char* name;
        int32_t busyReads;
        int32_t reads;
        std::optional<size_t> failAt;
        Mode mode;
        PollResult result;
        std::vector<std::vector<uint32_t>> lists;
    };
    // 0x10 is queued in front; a rider is a read of 0x50.
    const Case cases[] = {
        {"idle at once", 0, 5, {}, Mode::Plain, PollResult::Done, {{0x10, kStat}}},
        {"busy twice", 2, 5, {}, Mode::Plain, PollResult::Done, {{0x10, kStat}, {kStat}, {kStat}}},
        {"no read left: the queue still goes", 0, 0, {}, Mode::Plain, PollResult::TimedOut, {{0x10}}},
        {"queued write fails", 0, 5, 0, Mode::Plain, PollResult::ReadFailed, {{0x10, kStat}}},
        {"a failed read ends it", 2, 5, 2, Mode::Plain, PollResult::ReadFailed, {{0x10, kStat}, {kStat}}},
        {"a failed read waits on",
         2,
         5,
         2,
         Mode::FailedReadWaits,
         PollResult::Done,
         {{0x10, kStat}, {kStat}, {kStat}, {kStat}}},
        {"riders go with the next read",
         2,
         5,
         {},
         Mode::Riders,
         PollResult::Done,
         {{0x10, kStat}, {0x50, kStat}, {0x50, kStat}}},
        {"riders go alone at the end",
         9,
         2,
         {},
         Mode::Riders,
         PollResult::TimedOut,
         {{0x10, kStat}, {0x50, kStat}, {0x50}}},
        {"riders go alone before a pause",
         1,
         5,
         {},
         Mode::RidersAndPause,
         PollResult::Done,
         {{0x10, kStat}, {0x50}, {kStat}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusyThenIdle chip;
        chip.busyReads = c.busyReads;
        ListingBus listing(chip);
        listing.failAt = c.failAt;
        fmcsteps::Poll poll{kStat, BusyThenIdle::kBusy, c.mode == Mode::RidersAndPause ? 1u : 0u};
        poll.failedReadWaits = c.mode == Mode::FailedReadWaits;
        if (c.mode == Mode::Riders || c.mode == Mode::RidersAndPause) {
            poll.afterWorking = [](BusSequence& next) { next.ReadLater(0x50, Failure::PassOver); };
        }
        BusSequence seq(listing);
        seq.Post(0x10, 1);
        fmcsteps::ReadBudget budget{c.reads};
        uint32_t last = 0;
        EXPECT_EQ(fmcsteps::Wait(seq, poll, budget, last), c.result);
        EXPECT_EQ(Addresses(listing), c.lists);
        EXPECT_TRUE(seq.Empty());
    }
}

}  // namespace
}  // namespace qz::targets::testing
