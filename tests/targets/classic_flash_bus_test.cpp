// The classic flash controller's sequences of the target object followed register by register
// against a simulated chip in the test process (no probe): unlock, page erase, mass erase, direct
// programming and the option-byte rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "listing_bus.h"
#include "platform/sleep.h"
#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim_chip_bus.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::classicfmc;
using Access = SimChipBus::Access;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kBank1 = 0x08080000;
constexpr uint32_t kFmc = 0x40022000;
constexpr uint32_t kFmcSpan = 0x400;
constexpr const char* kLarge = "QZ3203V1024";  // 1 MB, 2 KB pages below 0x08080000, 4 KB above

Access R(uint32_t offset, uint32_t value) {
    return {false, offset, value};
}
Access W(uint32_t offset, uint32_t value) {
    return {true, offset, value};
}

// The target object with the core steps a bare bus cannot serve: the halt succeeds at once, the
// watchdogs are left alone, and a reset reloads the chip's option bytes as a system reset does.
class BusTarget : public QZ32MCU {
public:
    explicit BusTarget(qz::sim::MemoryBus& bus) : chipBus_(bus) {}
    int32_t HaltCPU() override { return 1; }
    int32_t ResetAndHaltCPU() override {
        chipBus_.ResetDevices();
        return 1;
    }
    int32_t StopWindowWatchdog() override { return 1; }
    int32_t ArmFreeWatchdog() override { return 1; }
    int32_t FeedFreeWatchdog() override { return 1; }

private:
    qz::sim::MemoryBus& chipBus_;
};

class ClassicFlashBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QZ32MCU_InitParaByPartNo(kLarge), 1);
        chip_ = NewPartChip(chipBus_, kLarge);
        target_ = std::make_unique<BusTarget>(chipBus_);
        target_->UseBus(bus_);
        target_->LoadChipParameters();
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
        qz::platform::SetSleepScale(0.0);  // the erase waits count status reads, not time
    }
    void TearDown() override {
        SetMessageSink({});
        qz::platform::SetSleepScale(1.0);
    }

    qz::sim::ClassicFmc& Fmc() { return chip_->Fmc(); }
    std::vector<uint8_t> FlashAt(uint32_t address, uint32_t length) {
        const auto bytes = Fmc().FlashBytes();
        const auto* begin = bytes.data() + (address - kFlash);
        return {begin, begin + length};
    }
    void FillFlash(uint8_t value) { std::fill(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), value); }
    static bool AllErased(const std::vector<uint8_t>& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
    }
    uint32_t Reg(uint32_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(chipBus_.Read(kFmc + offset, 4, value), qz::sim::BusStatus::Ok);
        return value;
    }
    // The trace with the reads left out: the writes a sequence makes, in order.
    std::vector<Access> Writes() {
        std::vector<Access> writes;
        for (const Access& a : bus_.TakeTrace()) {
            if (a.write) {
                writes.push_back(a);
            }
        }
        return writes;
    }

    qz::sim::MemoryBus chipBus_;
    std::unique_ptr<qz::sim::ClassicChip> chip_;
    SimChipBus bus_{chipBus_, kFmc, kFmcSpan};
    std::unique_ptr<BusTarget> target_;
    std::vector<std::string> messages_;
};

TEST_F(ClassicFlashBusTest, UnlockWritesEachBanksKeysOnlyWhileItReadsLocked) {
    EXPECT_EQ(target_->UnlockFlash(), 1);
    EXPECT_EQ(
        bus_.TakeTrace(),
        (std::vector<Access>{R(kCtl0, kCtlLk), W(kKey0, kUnlockKey1), W(kKey0, kUnlockKey2), R(kCtl0, 0),
                             R(kCtl1, kCtlLk), W(kKey1, kUnlockKey1), W(kKey1, kUnlockKey2), R(kCtl1, 0)}));
    // Open banks get no keys: a key to an open bank would lock it until reset.
    EXPECT_EQ(target_->UnlockFlash(), 1);
    EXPECT_EQ(bus_.TakeTrace(), (std::vector<Access>{R(kCtl0, 0), R(kCtl1, 0)}));
}

TEST_F(ClassicFlashBusTest, UnlockAfterAWrongKeyGivesUpAfterItsBoundedRounds) {
    chipBus_.Write(kFmc + kKey0, 4, 0x12345678);  // a wrong key locks bank 0 until reset
    EXPECT_EQ(target_->UnlockFlash(), 0);
    const std::vector<Access> trace = bus_.TakeTrace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const Access& a) { return !a.write; }), 101);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const Access& a) { return a.write; }), 200);
    EXPECT_TRUE(std::none_of(trace.begin(), trace.end(), [](const Access& a) { return a.offset == kCtl1; }));
}

// Each bank's keys travel in one list with the gate read behind them. A failure at any access:
// nothing of its list behind it reaches the chip; a failed read ends the unlock, a failed key
// ends that round (the round's read goes alone, the next round writes both keys again).
TEST_F(ClassicFlashBusTest, UnlockWithAFailedAccessSendsNothingOfItsListBehindIt) {
    const std::vector<Access> bank0{R(kCtl0, kCtlLk), W(kKey0, kUnlockKey1), W(kKey0, kUnlockKey2),
                                    R(kCtl0, 0)};
    const std::vector<Access> bank1{R(kCtl1, kCtlLk), W(kKey1, kUnlockKey1), W(kKey1, kUnlockKey2),
                                    R(kCtl1, 0)};
    const auto join = [](std::vector<Access> a, const std::vector<Access>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A lone read of the locked gate, then the whole round again.
    const std::vector<Access> bank0Again = join({R(kCtl0, kCtlLk)}, bank0);
    const std::vector<Access> bank1Again = join({R(kCtl1, kCtlLk)}, bank1);
    struct Case {
        size_t failAt;  // 0-3 bank 0: gate, key 1, key 2, gate; 4-7 the same on bank 1
        int32_t result;
        std::vector<Access> reached;
        bool wholeTrace;  // else the first accesses of a longer trace
    };
    const Case cases[] = {
        {0, 0, {}, true},
        {1, 1, join(bank0Again, bank1), true},
        {2, 0, {R(kCtl0, kCtlLk), W(kKey0, kUnlockKey1), R(kCtl0, kCtlLk), W(kKey0, kUnlockKey1)}, false},
        {3, 0, {R(kCtl0, kCtlLk), W(kKey0, kUnlockKey1), W(kKey0, kUnlockKey2)}, true},
        {4, 0, bank0, true},
        {5, 1, join(bank0, bank1Again), true},
        {6, 0,
         join(bank0, {R(kCtl1, kCtlLk), W(kKey1, kUnlockKey1), R(kCtl1, kCtlLk), W(kKey1, kUnlockKey1)}),
         false},
        {7, 0, join(bank0, {R(kCtl1, kCtlLk), W(kKey1, kUnlockKey1), W(kKey1, kUnlockKey2)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        chipBus_.ResetDevices();  // both banks locked again
        ListingBus listing(bus_);
        listing.failAt = c.failAt;
        target_->UseBus(listing);
        EXPECT_EQ(target_->UnlockFlash(), c.result);
        target_->UseBus(bus_);
        std::vector<Access> trace = bus_.TakeTrace();
        if (!c.wholeTrace) {
            ASSERT_GE(trace.size(), c.reached.size());
            trace.resize(c.reached.size());
        }
        EXPECT_EQ(trace, c.reached);
    }
}

TEST_F(ClassicFlashBusTest, PageEraseRunsItsBanksSequenceAndErasesOnlyThatPage) {
    struct Case {
        uint32_t page;
        uint32_t size;
        uint32_t stat;
        uint32_t ctl;
        uint32_t addr;
    };
    for (const Case& c : {Case{kFlash + 0x800, 0x800, kStat0, kCtl0, kAddr0},
                          Case{kBank1 + 0x1000, 0x1000, kStat1, kCtl1, kAddr1}}) {
        SCOPED_TRACE(c.page);
        FillFlash(0x00);
        ASSERT_EQ(target_->UnlockFlash(), 1);
        bus_.TakeTrace();
        EXPECT_EQ(target_->ErasePageAt(c.page + 0x10), 1);
        // Unlock reads, then: flags cleared, PER, the address, START, PER cleared.
        EXPECT_EQ(Writes(), (std::vector<Access>{W(c.stat, kStatWriteOneToClear), W(c.ctl, kCtlPer),
                                                 W(c.addr, c.page + 0x10), W(c.ctl, kCtlPer | kCtlStart),
                                                 W(c.ctl, 0)}));
        EXPECT_TRUE(AllErased(FlashAt(c.page, c.size)));
        EXPECT_EQ(FlashAt(c.page - 4, 4), std::vector<uint8_t>(4, 0x00));
        EXPECT_EQ(FlashAt(c.page + c.size, 4), std::vector<uint8_t>(4, 0x00));
    }
}

// The lists of a range erase, one string each: "W<offset>=<value>" and "R<offset>", offsets from
// the controller's base, the watchdog feed as "feed".
std::vector<std::string> ListShapes(const ListingBus& listing, uint32_t feedAddress) {
    std::vector<std::string> shapes;
    for (const std::vector<BusAccess>& list : listing.lists) {
        std::string shape;
        for (const BusAccess& a : list) {
            char item[32];
            if (a.address == feedAddress) {
                std::snprintf(item, sizeof(item), "feed");
            } else if (a.kind == BusAccess::Kind::WriteWord) {
                std::snprintf(item, sizeof(item), "W%X=%X", a.address - kFmc, a.value);
            } else {
                std::snprintf(item, sizeof(item), "R%X", a.address >= kFmc ? a.address - kFmc : a.address);
            }
            shape += (shape.empty() ? "" : " ") + std::string(item);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

// Each bank-0 page of a range erase costs six exchanges: [feed, ADDR, CTL read] [START, first
// status read], the further status reads, the page's first word. The flag clears ride with the
// read for PER, the last feed with the read that clears it.
TEST_F(ClassicFlashBusTest, RangeEraseSendsEachPageInSixLists) {
    FillFlash(0x00);
    ASSERT_EQ(target_->UnlockFlash(), 1);
    ListingBus listing(bus_);
    target_->UseBus(listing);
    EXPECT_EQ(target_->EraseRange(kFlash + 0x800, 0x1000), 1);
    target_->UseBus(bus_);
    EXPECT_TRUE(AllErased(FlashAt(kFlash + 0x800, 0x1000)));
    // The simulated controller reads busy three times after START.
    const std::vector<std::string> page = {"W10=42 RC", "RC", "RC", "RC"};
    std::vector<std::string> expected = {"R10", "R50", "WC=34 W4C=34 R10", "W10=2 W14=8000800 R10"};
    expected.insert(expected.end(), page.begin(), page.end());
    expected.insert(expected.end(), {"R8000800", "feed W14=8001000 R10"});
    expected.insert(expected.end(), page.begin(), page.end());
    expected.insert(expected.end(), {"R8001000", "feed R10", "W10=0"});
    EXPECT_EQ(ListShapes(listing, target_->ActiveFWDGTBase), expected);
}

// A status read that fails leaves the page's erase unknown: the range erase fails there, clears
// PER and starts no further page (it used to go on and report success).
TEST_F(ClassicFlashBusTest, RangeEraseFailsWhenAStatusReadFails) {
    FillFlash(0x00);
    ASSERT_EQ(target_->UnlockFlash(), 1);
    ListingBus listing(bus_);
    listing.failAt = 12;  // the first page's last status read (see the lists above)
    target_->UseBus(listing);
    EXPECT_EQ(target_->EraseRange(kFlash + 0x800, 0x1000), 0);
    target_->UseBus(bus_);
    const std::vector<Access> trace = bus_.TakeTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), W(kAddr0, kFlash + 0x1000)), 0);
    EXPECT_EQ(trace.back(), W(kCtl0, 0));
    EXPECT_EQ(Reg(kCtl0) & kCtlPer, 0u);
}

TEST_F(ClassicFlashBusTest, PageEraseOfAProtectedPageFailsWithTheControllersTextAndClearsPer) {
    Fmc().Faults().writeProtected = [](uint32_t address) { return address < kFlash + 0x800; };
    FillFlash(0x00);
    EXPECT_EQ(target_->ErasePageAt(kFlash), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC has some error."});
    EXPECT_EQ(Reg(kCtl0) & kCtlPer, 0u);
    EXPECT_EQ(FlashAt(kFlash, 4), std::vector<uint8_t>(4, 0x00));
}

TEST_F(ClassicFlashBusTest, MassEraseErasesBothBanksAndLocksBankOneAgain) {
    FillFlash(0x00);
    EXPECT_EQ(target_->EraseChip(), 1);
    EXPECT_TRUE(AllErased(FlashAt(kFlash, 1024 * 1024)));
    const std::vector<Access> writes = Writes();
    for (const auto& [ctl, stat] : {std::pair{kCtl0, kStat0}, std::pair{kCtl1, kStat1}}) {
        const auto mer = std::find(writes.begin(), writes.end(), W(ctl, kCtlMer));
        ASSERT_NE(mer, writes.end());
        EXPECT_EQ(*(mer - 1), W(stat, kStatWriteOneToClear));
        EXPECT_EQ(*(mer + 1), W(ctl, kCtlMer | kCtlStart));
    }
    EXPECT_EQ(writes.back(), W(kCtl1, kCtlLk));
    EXPECT_NE(Reg(kCtl1) & kCtlLk, 0u);
    EXPECT_EQ(Reg(kCtl0) & kCtlMer, 0u);
}

TEST_F(ClassicFlashBusTest, MassEraseWithBusyStuckStopsWithinItsPollBudget) {
    Fmc().Faults().stuckBusy = true;
    target_->ErasePollLimit = 50;
    EXPECT_EQ(target_->EraseChip(), 0);
    const std::vector<Access> trace = bus_.TakeTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), R(kStat0, kStatBusy)), 50);
    EXPECT_EQ(Reg(kCtl0) & kCtlMer, 0u);
}

TEST_F(ClassicFlashBusTest, DirectProgrammingSplitsAtTheBankBoundaryAndEndsWithPgCleared) {
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    ASSERT_EQ(target_->EraseChip(), 1);
    bus_.TakeTrace();
    EXPECT_EQ(target_->ProgramDirect(data.data(), 64, kBank1 - 32), 1);
    EXPECT_EQ(FlashAt(kBank1 - 32, 64), data);
    const std::vector<Access> writes = Writes();
    const std::vector<Access> expectedTail{W(kStat0, kStatWriteOneToClear), W(kCtl0, kCtlPg), W(kCtl0, 0),
                                           W(kStat1, kStatWriteOneToClear), W(kCtl1, kCtlPg), W(kCtl1, 0)};
    ASSERT_GE(writes.size(), expectedTail.size());
    EXPECT_TRUE(std::equal(expectedTail.begin(), expectedTail.end(), writes.end() - expectedTail.size()));
}

TEST_F(ClassicFlashBusTest, DirectProgrammingReportsAControllerError) {
    ASSERT_EQ(target_->EraseChip(), 1);
    Fmc().Faults().failEveryProgram = true;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(target_->ProgramDirect(data, 8, kFlash + 0x100), 0);
    EXPECT_EQ(Reg(kCtl0) & kCtlPg, 0u);
}

TEST_F(ClassicFlashBusTest, OptionWriteErasesProgramsAndIsInForceAfterTheReset) {
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    ASSERT_GE(target_->OPTBytesImage.size(), 10u);
    target_->OPTBytesImage[8] = 0xF0;  // write protection of four regions
    bus_.TakeTrace();
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    const std::vector<Access> writes = Writes();
    const auto obKey = std::find(writes.begin(), writes.end(), W(kObKey, kUnlockKey1));
    ASSERT_NE(obKey, writes.end());
    EXPECT_EQ(*(obKey + 1), W(kObKey, kUnlockKey2));
    const std::vector<Access> erase{W(kStat0, kStatWriteOneToClear), W(kCtl0, kCtlObWen | kCtlObEr),
                                    W(kCtl0, kCtlObWen | kCtlObEr | kCtlStart), W(kCtl0, kCtlObWen)};
    EXPECT_NE(std::search(writes.begin(), writes.end(), erase.begin(), erase.end()), writes.end());
    EXPECT_EQ(writes.back(), W(kCtl0, kCtlLk));
    EXPECT_EQ(Fmc().OptionBytes()[8], 0xF0);
    EXPECT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->OPTBytesImage[8], 0xF0);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ClassicFlashBusTest, ReadProtectionLevelOneIsInForceAfterTheReset) {
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(target_->ReadProtectActual, 1);
    EXPECT_EQ(Fmc().OptionBytes()[0], 0xBB);
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace qz::targets::testing
