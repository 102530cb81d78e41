// Series 3273 end to end: the series object connects to the simulated part through the probe
// library, lists the pages of the chip's bank layout and programs through the routine.
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/chip/secondgen/second_gen_3273_chip.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"
#include "sim/firmware/debug_side.h"
#include "targets/class_registry.h"
#include "targets/secondgen/series_3273.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {
namespace {

constexpr const char* kPart = "QZ3273R512";

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    }
    return bytes;
}

class Series3273SimTest : public ClassicSimTest {
protected:
    // Connects with a plain object to a chip in the layout asked for, then connects the series
    // object as the connect does: lists first, option registers after.
    void StartSeries(bool dualBank) {
        Start(kPart, dualBank ? "" : R"("optionWords": {"0x20": "0xFFBFFFAA"})");
        ASSERT_EQ(Controller().DualBank(), dualBank);
        target_ = MCUClassRegistry::Instance().Create("QZ32MCU_3273");
        ASSERT_NE(target_, nullptr);
        ASSERT_EQ(target_->InitTarget(), 1);
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        ASSERT_EQ(target_->HaltCPU(), 1);
        messages_.clear();
    }
    std::vector<std::pair<uint32_t, uint32_t>> writes_;  // guarded by the bus lock
    QZ32MCU_3273& Series() { return dynamic_cast<QZ32MCU_3273&>(*target_); }
    qz::sim::SecondGen3273Fmc& Controller() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return qz::sim::SecondGen3273FmcOf(
                bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip());
        });
    }
    // From now on, records the debugger's writes to the addresses given, with the value read back
    // after each (a write-only register reads as the simulator keeps it).
    void RecordWrites(std::vector<uint32_t> addresses) {
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            const std::shared_ptr<qz::sim::MemoryBus> chipBus =
                bus.FindBySerial("F1")->Firmware().State<qz::sim::DebugSide>().bus;
            chipBus->OnDebuggerWrite(
                [this, addresses, weak = std::weak_ptr(chipBus)](uint32_t address, uint8_t) {
                    const auto bus = weak.lock();
                    uint32_t value = 0;
                    if (bus && std::find(addresses.begin(), addresses.end(), address) != addresses.end() &&
                        bus->Read(address, 4, value) == qz::sim::BusStatus::Ok) {
                        writes_.emplace_back(address, value);
                    }
                });
            return 0;
        });
    }
    std::vector<std::pair<uint32_t, uint32_t>> Writes() {
        return sim_->Sim().WithBus([this](qz::sim::UsbBus&) { return writes_; });
    }
    std::vector<uint8_t> FlashBytes(uint32_t address, uint32_t length) {
        auto bytes = Controller().FlashBytes();
        const uint32_t offset = address - 0x08000000;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
};

TEST_F(Series3273SimTest, ConnectListsThePagesOfTheChipsBankLayoutAndArmsTheWatchdog) {
    for (const bool dualBank : {true, false}) {
        SCOPED_TRACE(dualBank);
        StartSeries(dualBank);
        const QZ32MCU_3273& series = Series();
        EXPECT_EQ(series.PageTableCount, dualBank ? 512 : 256);
        ASSERT_EQ(series.PageList.size(), size_t(series.PageTableCount));
        for (size_t i = 0; i < series.PageList.size(); ++i) {
            ASSERT_EQ(series.PageList[i].Start, series.PageTable[i].Start) << i;
            ASSERT_EQ(series.PageList[i].Size, series.PageTable[i].SizeKB * 1024) << i;
        }
        EXPECT_EQ(target_->ReadUID(), 1);
        EXPECT_EQ(target_->ArmFreeWatchdog(), 1) << "its oscillator is at clock unit +0x74";
        TearDown();
    }
}

// 64 KB from 0x08038000 runs over the bank boundary of the two-bank layout.
TEST_F(Series3273SimTest, ProgramsA64KBImageThroughTheRoutine) {
    const std::vector<uint8_t> image = Pattern(64 * 1024);
    constexpr uint32_t kAddress = 0x08038000;
    for (const bool dualBank : {true, false}) {
        SCOPED_TRACE(dualBank);
        StartSeries(dualBank);
        ASSERT_EQ(target_->EraseRange(kAddress, uint32_t(image.size())), 1);
        EXPECT_EQ(target_->ProgramBySRAM(image.data(), uint32_t(image.size()), kAddress), 1);
        EXPECT_EQ(FlashBytes(kAddress, uint32_t(image.size())), image);
        EXPECT_TRUE(messages_.empty());
        TearDown();
    }
}

// The routine starts on a controller whose flags were cleared after the core registers were
// written; the host leaves the watchdogs as they were before the run and reloads the independent
// one while it waits.
TEST_F(Series3273SimTest, TheRoutineRunsWithStatusClearedAndTheWatchdogsOnlyFed) {
    constexpr uint32_t kStat = 0x40022000 + qz::sim::secondgen::kStat;
    constexpr uint32_t kDhcsr = 0xE000EDF0;
    constexpr uint32_t kWatchdogKey = 0x40003000;
    constexpr uint32_t kWindowWatchdogClock = 0x40021040;
    StartSeries(true);
    RecordWrites({kStat, kDhcsr, kWatchdogKey, kWindowWatchdogClock});
    const std::vector<uint8_t> image = Pattern(4096);
    ASSERT_EQ(target_->ProgramBySRAM(image.data(), uint32_t(image.size()), 0x08002000), 1);
    const auto writes = Writes();
    // The start: the first DHCSR write that leaves C_HALT clear.
    const auto run = std::find_if(writes.begin(), writes.end(),
                                  [](const auto& w) { return w.first == kDhcsr && (w.second & 0x3) == 0x1; });
    ASSERT_NE(run, writes.end());
    for (auto w = writes.begin(); w != run; ++w) {
        EXPECT_NE(w->first, kWatchdogKey) << "a watchdog prepared before the run";
        EXPECT_NE(w->first, kWindowWatchdogClock) << "a watchdog prepared before the run";
    }
    const auto stat = std::find_if(writes.begin(), run, [](const auto& w) { return w.first == kStat; });
    EXPECT_NE(stat, run) << "STAT is cleared before the start";
    EXPECT_EQ(std::count_if(run, writes.end(), [](const auto& w) { return w.first == kStat; }), 0)
        << "and not again after the command";
    EXPECT_GT(std::count_if(run, writes.end(), [](const auto& w) { return w.first == kWatchdogKey; }), 0)
        << "the independent watchdog is reloaded while the host waits";
    EXPECT_EQ(FlashBytes(0x08002000, uint32_t(image.size())), image);
}

TEST_F(Series3273SimTest, TheRoutineStopsOnAControllerErrorAndPgIsCleared) {
    StartSeries(true);
    Controller().Faults().failProgramWrite = 3;
    const std::vector<uint8_t> image = Pattern(4096);
    EXPECT_EQ(target_->ProgramBySRAM(image.data(), uint32_t(image.size()), 0x08001000), 0);
    // The routine's error status is seen after a chunk ("programming!") or while streaming.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind("programming", 0), 0u) << messages_[0];
    uint32_t ctl = 0;
    EXPECT_EQ(QZDAP_ReadD32(0x40022000 + qz::sim::secondgen::kCtl, &ctl), 0u);
    EXPECT_EQ(ctl & qz::sim::secondgen::kCtlPg, 0u);
}

}  // namespace
}  // namespace qz::targets::testing
