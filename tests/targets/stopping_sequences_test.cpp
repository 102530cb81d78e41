// The sequences that stop at their first failure - the reset-vector-catch clear, a read-modify-
// write read back, the step, the key unlock - listed access by access: what goes in which list and
// which writes reach the chip, when all works and when each access fails in turn.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listing_bus.h"
#include "targets/fmc_steps.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {
namespace {

constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDebugControl = 0xE0042004;
constexpr uint32_t kGate = 0x40022010;
constexpr uint32_t kKey = 0x40022004;

using Lists = std::vector<std::vector<uint32_t>>;

struct Case {
    const char* name;
    std::function<bool(QZ32MCU&, TargetBus&)> run;
    std::optional<size_t> failAt;  // over all accesses offered, from 0
    bool ok;
    Lists lists;
    std::vector<uint32_t> writesReached;
    std::string text;  // the last text shown, "" for none
};

bool ClearCatch(QZ32MCU& t, TargetBus&) {
    return t.ClearResetVectorCatch() == 1;
}
bool Freeze(QZ32MCU& t, TargetBus&) {
    return t.FreezePeripherals() == 1;
}
bool Step(QZ32MCU& t, TargetBus&) {
    return t.StepCPU() == 1;
}
// A lock bit that never clears: two key pairs at most, three gate reads.
bool Unlock(QZ32MCU&, TargetBus& bus) {
    return fmcsteps::OpenWithKeys(bus, {kGate, 0x80, false, kKey, fmcsteps::kFlashKeys, 3, 2});
}
// One read and one pair: the pair after the last read still goes.
bool UnlockOnePair(QZ32MCU&, TargetBus& bus) {
    return fmcsteps::OpenWithKeys(bus, {kGate, 0x80, false, kKey, fmcsteps::kFlashKeys, 1, 1});
}
// The first gate read made earlier, behind another access: it counts as the first read.
bool UnlockFromLockedRead(QZ32MCU&, TargetBus& bus) {
    return fmcsteps::OpenWithKeys(bus, {kGate, 0x80, false, kKey, fmcsteps::kFlashKeys, 3, 2}, 0x80);
}
bool UnlockFromOpenRead(QZ32MCU&, TargetBus& bus) {
    return fmcsteps::OpenWithKeys(bus, {kGate, 0x80, false, kKey, fmcsteps::kFlashKeys, 3, 2}, 0x00);
}

const Case kCases[] = {
    {"catch clean", ClearCatch, std::nullopt, true, {{kDemcr}, {kDemcr, kDemcr}}, {kDemcr}, ""},
    {"catch first read", ClearCatch, 0, false, {{kDemcr}}, {}, ""},
    {"catch write", ClearCatch, 1, false, {{kDemcr}, {kDemcr, kDemcr}}, {}, "Fail to write DEMCR."},
    {"catch read back",
     ClearCatch,
     2,
     false,
     {{kDemcr}, {kDemcr, kDemcr}},
     {kDemcr},
     "Fail to read DEMCR 2."},
    {"freeze clean",
     Freeze,
     std::nullopt,
     true,
     {{kDebugControl}, {kDebugControl, kDebugControl}},
     {kDebugControl},
     ""},
    {"freeze read", Freeze, 0, false, {{kDebugControl}}, {}, ""},
    {"freeze write", Freeze, 1, false, {{kDebugControl}, {kDebugControl, kDebugControl}}, {}, ""},
    {"freeze read back",
     Freeze,
     2,
     false,
     {{kDebugControl}, {kDebugControl, kDebugControl}},
     {kDebugControl},
     ""},
    {"step clean",
     Step,
     std::nullopt,
     true,
     {{kDhcsr, kDhcsr, kDhcsr, kDhcsr, kDhcsr}},
     {kDhcsr, kDhcsr, kDhcsr},
     ""},
    {"step first read", Step, 0, false, {{kDhcsr, kDhcsr, kDhcsr, kDhcsr, kDhcsr}}, {}, "halt error code :2"},
    {"step second write",
     Step,
     2,
     false,
     {{kDhcsr, kDhcsr, kDhcsr, kDhcsr, kDhcsr}},
     {kDhcsr},
     "halt error code : 1"},
    {"step second read",
     Step,
     3,
     false,
     {{kDhcsr, kDhcsr, kDhcsr, kDhcsr, kDhcsr}},
     {kDhcsr, kDhcsr},
     "halt error code :2"},
    {"unlock clean",
     Unlock,
     std::nullopt,
     false,
     {{kGate}, {kKey, kKey, kGate}, {kKey, kKey, kGate}},
     {kKey, kKey, kKey, kKey},
     ""},
    {"unlock first read", Unlock, 0, false, {{kGate}}, {}, ""},
    // No key behind a failed one; that round's read goes alone and the rounds go on.
    {"unlock first key",
     Unlock,
     1,
     false,
     {{kGate}, {kKey, kKey, kGate}, {kGate}, {kKey, kKey, kGate}},
     {kKey, kKey},
     ""},
    {"unlock second key",
     Unlock,
     2,
     false,
     {{kGate}, {kKey, kKey, kGate}, {kGate}, {kKey, kKey, kGate}},
     {kKey, kKey, kKey},
     ""},
    {"unlock second read", Unlock, 3, false, {{kGate}, {kKey, kKey, kGate}}, {kKey, kKey}, ""},
    {"unlock from a locked read",
     UnlockFromLockedRead,
     std::nullopt,
     false,
     {{kKey, kKey, kGate}, {kKey, kKey, kGate}},
     {kKey, kKey, kKey, kKey},
     ""},
    {"unlock from a locked read, key fails",
     UnlockFromLockedRead,
     0,
     false,
     {{kKey, kKey, kGate}, {kGate}, {kKey, kKey, kGate}},
     {kKey, kKey},
     ""},
    {"unlock from an open read", UnlockFromOpenRead, std::nullopt, true, {}, {}, ""},
    {"trailing pair clean", UnlockOnePair, std::nullopt, false, {{kGate}, {kKey, kKey}}, {kKey, kKey}, ""},
    {"trailing pair first key", UnlockOnePair, 1, false, {{kGate}, {kKey, kKey}}, {}, ""},
};

TEST(StoppingSequences, SameListsAndWritesWhenAllWorksAndAfterEachFailure) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WordsBus words;
        words.words[kDemcr] = 1;           // the reset vector caught
        words.words[kGate] = 0x80;         // locked
        words.words[kDhcsr] = 0x00020000;  // halted
        ListingBus listing(words);
        listing.failAt = c.failAt;
        QZ32MCU target;
        target.UseBus(listing);
        std::string text;
        SetMessageSink([&text](const SimpleStr& shown) { text = std::string(shown.View()); });
        EXPECT_EQ(c.run(target, listing), c.ok);
        SetMessageSink({});
        Lists lists = Addresses(listing);  // an empty list reaches nothing
        std::erase_if(lists, [](const std::vector<uint32_t>& list) { return list.empty(); });
        EXPECT_EQ(lists, c.lists);
        EXPECT_EQ(words.writes, c.writesReached);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
}  // namespace qz::targets::testing
