// The erase steps of the second-generation, 3273 and flashless QSPI controllers against their
// simulated controllers in the test process (no probe): which accesses travel together in one
// access list, and what reaches the chip when an access of a list fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "listing_bus.h"
#include "platform/sleep.h"
#include "sim_chip_bus.h"
#include "targets/fmc_steps.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/secondgen/series_3273.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {
namespace {

constexpr uint32_t kFmc = 0x40022000;
constexpr uint32_t kQspi = 0x40025800;
constexpr const char* kBusyText = "FMC_STAT BSY or WPERR!";

// The target object with the core steps a bare bus cannot serve.
template <class Series>
class BusTarget : public Series {
public:
    int32_t HaltCPU() override { return 1; }
};

// A list as one line: "R14" reads the word at base + 0x14, "W14=12" writes it, blocks show their
// length ("WB300:8"); an address far from the base shows whole ("R40021000").
std::string Render(const std::vector<BusAccess>& list, uint32_t base) {
    std::string line;
    for (const BusAccess& a : list) {
        char text[48];
        const uint32_t at = a.address - base < 0x1000 ? a.address - base : a.address;
        switch (a.kind) {
            case BusAccess::Kind::ReadWord:
                std::snprintf(text, sizeof text, "R%X", at);
                break;
            case BusAccess::Kind::WriteWord:
                std::snprintf(text, sizeof text, "W%X=%X", at, a.value);
                break;
            case BusAccess::Kind::ReadBlock:
                std::snprintf(text, sizeof text, "RB%X:%u", at, a.length);
                break;
            case BusAccess::Kind::WriteBlock:
                std::snprintf(text, sizeof text, "WB%X:%u", at, a.length);
                break;
        }
        line += (line.empty() ? "" : " ") + std::string(text);
    }
    return line;
}

// An erase with the access counted from 0 that fails (none), its result and the lists offered.
struct EraseCase {
    const char* name;
    std::optional<size_t> failAt;
    int32_t result;
    std::vector<std::string> lists;
};

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class ControllerListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
        qz::platform::SetSleepScale(0.0);
    }
    void TearDown() override {
        SetMessageSink({});
        qz::platform::SetSleepScale(1.0);
    }

    // A fresh chip of `part` and an object of `Series` on it, its accesses listed.
    template <class Series>
    Series& Start(const char* part) {
        EXPECT_EQ(QZ32MCU_InitParaByPartNo(part), 1);
        target_.reset();
        chipBus_ = std::make_unique<qz::sim::MemoryBus>();
        qz::sim::PartChipConfig config;
        config.part = part;
        chip_ = std::make_unique<qz::sim::ClassicChip>(*chipBus_, qz::sim::ClassicConfigForPart(config));
        bus_ = std::make_unique<SimChipBus>(*chipBus_, 0, 0);
        listing_ = std::make_unique<ListingBus>(*bus_);
        auto target = std::make_unique<BusTarget<Series>>();
        target->UseBus(*listing_);
        target->LoadChipParameters();
        target->FlashEnd = target->FlashBase + target->FlashKB * 1024 - 1;
        Series& series = *target;
        target_ = std::move(target);
        return series;
    }
    // A fresh listing from here, its accesses counted from 0, failing the one at `failAt`.
    void Relist(std::optional<size_t> failAt = std::nullopt) {
        listing_ = std::make_unique<ListingBus>(*bus_);
        listing_->failAt = failAt;
        target_->UseBus(*listing_);
        messages_.clear();
    }
    // The lists offered since the last call, each as one line.
    std::vector<std::string> Lists(uint32_t base) {
        std::vector<std::string> lines;
        for (const auto& list : listing_->lists) {
            lines.push_back(Render(list, base));
        }
        listing_->lists.clear();
        return lines;
    }

    std::unique_ptr<qz::sim::MemoryBus> chipBus_;
    std::unique_ptr<qz::sim::ClassicChip> chip_;
    std::unique_ptr<SimChipBus> bus_;
    std::unique_ptr<ListingBus> listing_;
    std::unique_ptr<QZ32MCU> target_;
    std::vector<std::string> messages_;
};

// Page 2 of an unlocked 32305 controller; the accesses are counted from 0 over the erase.
TEST_F(ControllerListsTest, SecondGenerationPageErasePacksEachWriteWithTheAccessBehindIt) {
    const auto with = [](std::vector<std::string> tail) {
        return Joined({"R14", "W10=12FB R10", "R14"}, tail);
    };
    const EraseCase cases[] = {
        {"success", std::nullopt, 1,
         with({"W14=40000012 R14", "W14=40010012 R10", "R10", "R10", "R10", "R14", "W14=40000010 R10"})},
        // A failed status clear is passed over, as the call whose result nothing looked at.
        {"status clear fails",
         1,
         1,
         {"R14", "W10=12FB R10", "R10", "R14", "W14=40000012 R14", "W14=40010012 R10", "R10", "R10", "R10",
          "R14", "W14=40000010 R10"}},
        // No START after a failed page write: the control word is read and PER cleared.
        {"page write fails", 4, 0, with({"W14=40000012 R14", "R14", "W14=40000000"})},
        // No status read after a failed START.
        {"START fails", 6, 0, with({"W14=40000012 R14", "W14=40010012 R10", "R14", "W14=40000010"})},
        // A failed clearing write is passed over: the status is still read.
        {"clearing write fails", 12, 1,
         with({"W14=40000012 R14", "W14=40010012 R10", "R10", "R10", "R10", "R14", "W14=40000010 R10",
               "R10"})},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        QZ32MCU_32305& target = Start<QZ32MCU_32305>("QZ32305C064");
        ASSERT_EQ(target.UnlockFlash(), 1);
        Relist(c.failAt);
        EXPECT_EQ(target.ErasePageAt(target.FlashBase + 2 * target.PageSize), c.result);
        EXPECT_EQ(Lists(kFmc), c.lists);
        EXPECT_EQ(messages_,
                  c.result == 1 ? std::vector<std::string>{} : std::vector<std::string>{kBusyText});
    }
}

// Pages 2 and 3 of an unlocked 32305 controller in one range. Page 3's unlock check (a read of
// CTL) goes behind page 2's final status read; page 3 starts from an idle controller, so its
// control read goes behind the first idle read. The chip sees the accesses of the pages erased
// one by one; after a failed read nothing of page 3 follows but what a failed read lets go (the
// PER clearing on the way out).
TEST_F(ControllerListsTest, SecondGenerationRangeErasePacksTheReadsTheNextPageBeginsWith) {
    const std::vector<std::string> page2{
        "R14", "W10=12FB R10", "R14", "W14=40000012 R14", "W14=40010012 R10", "R10", "R10", "R10", "R14"};
    const auto with = [&page2](std::vector<std::string> tail) { return Joined(page2, tail); };
    const std::vector<std::string> page3Rest{
        "W14=4000001A R14", "W14=4001001A R10", "R10", "R10", "R10", "R14", "W14=40000018 R10"};
    const EraseCase cases[] = {
        {"success", std::nullopt, 1, with(Joined({"W14=40000010 R10 R14", "W10=12FB R10 R14"}, page3Rest))},
        // Accesses counted from 0: page 2's final status read is 13, the read behind it 14; page
        // 3's status clear 15, its first status read 16, the control read behind it 17.
        {"page 2 final status read fails", 13, 0, with({"W14=40000010 R10 R14"})},
        // The next page's unlock check failed: that page touches nothing, as after a failed
        // check of its own.
        {"page 3 unlock check fails", 14, 0, with({"W14=40000010 R10 R14"})},
        {"page 3 status clear fails", 15, 1,
         with(Joined({"W14=40000010 R10 R14", "W10=12FB R10 R14", "R10 R14"}, page3Rest))},
        // No page write and no START after a failed read: PER is cleared on the way out.
        {"page 3 first status read fails", 16, 0,
         with({"W14=40000010 R10 R14", "W10=12FB R10 R14", "R14", "W14=40000010"})},
        {"page 3 control read fails", 17, 0,
         with({"W14=40000010 R10 R14", "W10=12FB R10 R14", "R14", "W14=40000010"})},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        QZ32MCU_32305& target = Start<QZ32MCU_32305>("QZ32305C064");
        ASSERT_EQ(target.UnlockFlash(), 1);
        Relist(c.failAt);
        EXPECT_EQ(target.EraseRange(target.FlashBase + 2 * target.PageSize, 2 * target.PageSize), c.result);
        EXPECT_EQ(Lists(kFmc), c.lists);
        const bool texted = c.result == 0 && c.name != std::string("page 3 unlock check fails");
        EXPECT_EQ(messages_, texted ? std::vector<std::string>{kBusyText} : std::vector<std::string>{});
    }
}

// Page 2 of a 3273 in its dual-bank layout: PER stays set from page to page, so each page's
// write-back goes with the next read of the control word. A page-field write that fails sends no
// START: the fields would still name another page.
TEST_F(ControllerListsTest, Series3273PageErasePacksEachWriteWithTheAccessBehindIt) {
    const auto with = [](std::vector<std::string> tail) {
        return Joined({"R10", "W10=40FB R10", "R14", "R14", "W14=40000002 R14"}, tail);
    };
    const EraseCase cases[] = {
        {"success", std::nullopt, 1,
         with({"W14=40000012 R14", "W14=40010012 R10", "R10", "R10", "R10", "R14", "W14=40000012 R14",
               "W14=40000000"})},
        {"page fields write fails", 7, 0,
         with({"W14=40000012 R14", "R14", "W14=40000002 R14", "W14=40000000"})},
        {"START fails", 9, 0,
         with({"W14=40000012 R14", "W14=40010012 R10", "R14", "W14=40000012 R14", "W14=40000000"})},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        QZ32MCU_3273& target = Start<QZ32MCU_3273>("QZ3273R512");
        ASSERT_EQ(target.ReadOPTBytes(), 1);
        ASSERT_EQ(target.UnlockFlash(), 1);
        Relist(c.failAt);
        EXPECT_EQ(target.ErasePageAt(target.FlashBase + 2 * 1024), c.result);
        EXPECT_EQ(Lists(kFmc), c.lists);
        EXPECT_TRUE(messages_.empty());  // the erase polls fail without a text
    }
}

// One sector of the serial flash: each command's writes go with the read behind them.
TEST_F(ControllerListsTest, QspiSectorEraseSendsEachCommandInFewLists) {
    QZ32MCU_32101_0Flash& target = Start<QZ32MCU_32101_0Flash>("QZ32101Q000");
    target.SelectAliasesByEfuse();
    ASSERT_EQ(target.LoadQSPIGeometry(), 1);
    Relist();
    EXPECT_EQ(target.ErasePageAt(target.FlashBase + 0x1000), 1);
    const std::vector<std::string> lists{
        // the saved clock words, the controller set-up
        "R40023830 R500A0030", "W40023838=2 W40023830=80 W500A0030=1000000 W0=300 R0", "R0", "W0=6000310 R4",
        "W4=1B0100 R0", "W0=6000311",
        // write enable: the command, then the status polled until the enable bit shows
        "R0", "R8 W14=106 R8", "WC=2", "R0", "W28=2 W24=2 W2C=10 R0", "W0=6400311 W10=0 W14=9000105 R8",
        "WC=8",
        // the sector erase command at 0x1000
        "R0", "R8 W14=2520 W18=1000 R8", "WC=2",
        // polled until the flash is ready, a pause after each miss
        "R0", "W28=0 W24=1 W2C=10 R0", "W0=6400311 W10=0 W14=9000105 R8", "R20 R0", "R8", "R20 R0", "R8",
        "R20 R0", "R8", "WC=8"};
    EXPECT_EQ(Lists(kQspi), lists);
    EXPECT_TRUE(messages_.empty());
}

// A controller operation whose feed (the page address) fails never starts: the address register
// still names an earlier page, which a start would erase.
TEST(ControllerOperation, AFailedFeedSendsNoStart) {
    constexpr uint32_t kStat = 0x0C, kCtl = 0x10, kPageErase = 0x2, kStart = 0x40;
    for (const bool feedWorks : {true, false}) {
        SCOPED_TRACE(feedWorks ? "feed works" : "feed fails");
        WordsBus bus;
        fmcsteps::Operation op{kStat, kCtl, 0, kPageErase, kStart, 0x1, 0x14};
        op.feed = [&] { return feedWorks; };
        uint32_t stat = 0;
        const fmcsteps::OpResult result = fmcsteps::RunOperation(bus, op, 10, stat);
        EXPECT_EQ(result, feedWorks ? fmcsteps::OpResult::Done : fmcsteps::OpResult::FeedFailed);
        // The simulated word keeps START once written (the controller would clear it).
        EXPECT_EQ((bus.words[kCtl] & kStart) != 0, feedWorks);
        EXPECT_EQ(bus.words[kCtl] & kPageErase, 0u) << "the erase bit is cleared on the way out";
    }
}

// A read packed behind the first status read of a wait, for a controller expected idle: when the
// status shows busy after all, the wait goes on alone and the word is read again after it; a
// wait that runs out reads it no more.
TEST(ControllerWaits, AReadBehindTheFirstIdleReadIsReadAgainAfterABusyOne) {
    constexpr uint32_t kStat = 0x10, kCtl = 0x14, kBusy = 1u << 16;
    constexpr fmcsteps::ControllerMap kMap{0x08, kStat, kCtl, kBusy, 1u << 31, 100};
    // STAT reads busy `busyReads` times.
    struct CountingBus : WordsBus {
        int32_t busyReads = 0;
        qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
            WordsBus::ReadWord(address, value);
            if (address == kStat && busyReads-- > 0) {
                value |= kBusy;
            }
            return true;
        }
    };
    struct Case {
        const char* name;
        int32_t busyReads;
        bool idle;
        std::vector<std::vector<uint32_t>> lists;
    };
    const Case cases[] = {
        {"idle", 0, true, {{kStat, kStat, kCtl}}},
        {"busy twice", 2, true, {{kStat, kStat, kCtl}, {kStat}, {kStat}, {kCtl}}},
        {"busy throughout", 100, false, {{kStat, kStat, kCtl}, {kStat}, {kStat}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBus chip;
        chip.busyReads = c.busyReads;
        chip.words[kCtl] = 0x1234;
        ListingBus listing(chip);
        fmcsteps::ReadBudget budget{3};
        uint32_t value = 0;
        uint32_t stat = 0;
        BusSequence seq(listing);
        seq.Post(kStat, 0xFF, Failure::PassOver);
        EXPECT_EQ(fmcsteps::WaitIdleThenRead(seq, kMap, 0, budget, kCtl, value, stat), c.idle);
        EXPECT_EQ(Addresses(listing), c.lists);
        EXPECT_EQ(value, c.idle ? 0x1234u : 0u);
        EXPECT_EQ(stat & kBusy, c.idle ? 0u : kBusy);
    }
}

}  // namespace
}  // namespace qz::targets::testing
