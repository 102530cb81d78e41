// The flashless series-32101 part against its simulated chip in the test process (no probe):
// recognition by the serial flash's identification, erase, direct and routine programming with
// the ring handed over block by block, and the checks, with the core running one slice after
// every bus call as it runs between a probe's packets; and the ways a routine run ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/sleep.h"
#include "sim/chip/secure/secure_chip.h"
#include "sim/chip/secure/serial_nor_flash.h"
#include "sim_chip_bus.h"
#include "targets/arm_debug_regs.h"
#include "targets/debug_core.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"
#include "tests/support/byte_patterns.h"

namespace qz::targets::testing {
namespace {

constexpr const char* kPart = "QZ32101Q000";
constexpr uint32_t kNorBytes = 8 * 1024 * 1024;
constexpr uint32_t kRingControl = 0x3F0;  // W, then R, from the routine's SRAM alias
constexpr uint32_t kRingBytes = 0x7F0 - 0x3F8;
constexpr uint32_t kHandedOver = 0x81C;  // the parameter block's count of bytes handed over

// The core runs one slice after every call, as between a probe's packets; `coreRuns` false
// stands it still.
class CoreRunningBus final : public SimChipBus {
public:
    CoreRunningBus(qz::sim::MemoryBus& bus, qz::sim::ClassicChip& chip, uint32_t watchBase,
                   uint32_t watchSpan)
        : SimChipBus(bus, watchBase, watchSpan), chip_(chip) {}

    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        return Slice(SimChipBus::ReadWord(address, value));
    }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        return Slice(SimChipBus::WriteWord(address, value));
    }
    qz::targets::BusResult ReadHalfWord(uint32_t address, uint16_t& value) override {
        return Slice(SimChipBus::ReadHalfWord(address, value));
    }
    qz::targets::BusResult WriteHalfWord(uint32_t address, uint16_t value) override {
        return Slice(SimChipBus::WriteHalfWord(address, value));
    }
    qz::targets::BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        return Slice(SimChipBus::ReadBlock(address, data, length));
    }
    qz::targets::BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        return Slice(SimChipBus::WriteBlock(address, data, length));
    }

    bool coreRuns = true;

private:
    qz::targets::BusResult Slice(qz::targets::BusResult ok) {
        if (coreRuns) {
            chip_.RunSlice();
        }
        return ok;
    }
    qz::sim::ClassicChip& chip_;
};

// The core registers through DCRSR and DCRDR, one register at a time, as the probe moves them.
class BusCoreRegisters final : public DebugCore {
public:
    explicit BusCoreRegisters(TargetBus& bus) : bus_(bus) {}

    bool ReadArmRegisters(uint32_t* core, uint32_t*, uint64_t mask) override {
        for (uint32_t n = 0; n < kCoreRegisterCount; ++n) {
            if (((mask >> n) & 1u) != 0 &&
                (!bus_.WriteWord(kDcrsr, n) || !Ready() || !bus_.ReadWord(kDcrdr, core[n]))) {
                return false;
            }
        }
        return true;
    }
    bool WriteArmRegisters(const uint32_t* core, uint32_t*, uint64_t mask) override {
        for (uint32_t n = 0; n < kCoreRegisterCount; ++n) {
            if (((mask >> n) & 1u) != 0 &&
                (!bus_.WriteWord(kDcrdr, core[n]) || !bus_.WriteWord(kDcrsr, n | kDcrsrWrite) || !Ready())) {
                return false;
            }
        }
        return true;
    }

private:
    bool Ready() {
        for (int32_t read = 0; read < 10; ++read) {
            uint32_t dhcsr = 0;
            if (!bus_.ReadWord(kDhcsr, dhcsr)) {
                return false;
            }
            if ((dhcsr & kDhcsrSRegRdy) != 0) {
                return true;
            }
        }
        return false;
    }
    TargetBus& bus_;
};

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

class QspiBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
        qz::platform::SetSleepScale(0.0);  // waits count reads and passes, not time
        StopRequested = false;
    }
    void TearDown() override {
        SetMessageSink({});
        qz::platform::SetSleepScale(1.0);
    }

    // A fresh chip (TrustZone from its e-fuse) and the object that has recognised it; the bus
    // watches the ring's control words and the parameter block of the routine's SRAM alias.
    void Connect(bool trustZone) {
        target_.reset();
        chip_.reset();
        chipBus_ = std::make_unique<qz::sim::MemoryBus>();
        chip_ = NewPartChip(*chipBus_, kPart);
        qz::sim::SecureFmc* fmc = qz::sim::SecureFmcOf(*chip_);
        ASSERT_NE(fmc, nullptr);
        ASSERT_NE(fmc->Qspi(), nullptr);
        nor_ = &fmc->Qspi()->Flash();
        fmc->Efuse().Fuses()[4] = trustZone ? 1 : 0;  // word 1, bit 0
        sram_ = trustZone ? 0x30000000 : 0x20000000;
        bus_ = std::make_unique<CoreRunningBus>(*chipBus_, *chip_, sram_ + kRingControl,
                                                kHandedOver + 4 - kRingControl);
        core_ = std::make_unique<BusCoreRegisters>(*bus_);
        target_ = std::make_unique<QZ32MCU_32101_0Flash>();
        target_->UseBus(*bus_);
        target_->UseCore(*core_);
        ASSERT_EQ(target_->HaltCPU(), 1);
        ASSERT_EQ(target_->RecognizeTarget(0), 1);
        bus_->TakeTrace();
    }
    std::vector<uint8_t> NorAt(uint32_t offset, uint32_t length) {
        const auto begin = nor_->Bytes().begin() + offset;
        return {begin, begin + length};
    }
    // The values the host wrote to W since the last call.
    std::vector<uint32_t> WritePointers() {
        std::vector<uint32_t> values;
        for (const SimChipBus::Access& a : bus_->TakeTrace()) {
            if (a.write && a.offset == 0) {
                values.push_back(a.value);
            }
        }
        return values;
    }

    std::unique_ptr<qz::sim::MemoryBus> chipBus_;
    std::unique_ptr<qz::sim::ClassicChip> chip_;
    qz::sim::SerialNorFlash* nor_ = nullptr;
    uint32_t sram_ = 0;
    std::unique_ptr<CoreRunningBus> bus_;
    std::unique_ptr<BusCoreRegisters> core_;
    std::unique_ptr<QZ32MCU_32101_0Flash> target_;
    std::vector<std::string> messages_;
};

// Recognised by the identification's size code through either alias; sectors erased; a run
// several rings long streamed with W wrapping and every byte handed over; direct programming
// beside it; the checksum, blank check and window read agree with the serial flash.
TEST_F(QspiBusTest, ConnectEraseProgramAndVerifyThroughEitherAlias) {
    for (const bool trustZone : {false, true}) {
        SCOPED_TRACE(trustZone ? "secure aliases" : "non-secure aliases");
        Connect(trustZone);
        const uint32_t flash = trustZone ? 0x0C000000 : 0x08000000;
        EXPECT_EQ(target_->SecureMode, trustZone ? 1 : 0);
        EXPECT_EQ(target_->FlashKB, kNorBytes / 1024);
        EXPECT_EQ(target_->FlashBase, flash);
        EXPECT_EQ(target_->FlashEnd, flash + kNorBytes - 1);

        std::fill(nor_->Bytes().begin(), nor_->Bytes().begin() + 0x4000, 0x00);
        ASSERT_EQ(target_->EraseRange(flash, 0x3000), 1) << ::testing::PrintToString(messages_);
        EXPECT_EQ(NorAt(0, 0x3000), std::vector<uint8_t>(0x3000, 0xFF));
        EXPECT_EQ(NorAt(0x3000, 1)[0], 0x00) << "the sector after the range is kept";

        // Unaligned start, a length that is no whole number of words, several rings long.
        const uint32_t address = flash + 0x101;
        const std::vector<uint8_t> data = Pattern(3 * kRingBytes + 123, trustZone ? 7 : 3);
        const auto length = static_cast<uint32_t>(data.size());
        ASSERT_EQ(target_->ProgramBySRAM(data.data(), length, address), 1)
            << ::testing::PrintToString(messages_);
        EXPECT_EQ(NorAt(0x101, length), data);
        EXPECT_EQ(NorAt(0x101 + length, 1)[0], 0xFF) << "the padding programs nothing";
        const std::vector<uint32_t> pointers = WritePointers();
        ASSERT_FALSE(pointers.empty());
        EXPECT_FALSE(std::is_sorted(pointers.begin(), pointers.end())) << "W wraps to the ring's start";
        uint32_t handedOver = 0;
        ASSERT_EQ(chipBus_->Read(sram_ + kHandedOver, 4, handedOver), qz::sim::BusStatus::Ok);
        EXPECT_EQ(handedOver, (length + 3) & ~3u);
        EXPECT_EQ(target_->IsHaltCPU(), 1) << "the run ends with the core halted";

        const std::vector<uint8_t> direct = Pattern(300, 11);
        ASSERT_EQ(target_->ProgramDirect(direct.data(), 300, flash + 0x2000), 1);
        EXPECT_EQ(NorAt(0x2000, 300), direct);

        // The checksum covers whole words: the erased byte before the unaligned start counts.
        std::vector<uint8_t> words(1, 0xFF);
        words.insert(words.end(), data.begin(), data.end());
        uint32_t sum = WordSum(words);
        EXPECT_EQ(target_->MemoryCheck(address, length, sum), 1);
        uint32_t blank = 0;
        EXPECT_EQ(target_->BlankCheck(address, length, blank), 0);
        EXPECT_EQ(blank, address) << "the first byte that is not erased";
        EXPECT_EQ(target_->BlankCheck(flash + 0x2800, 0x800, blank), 1);
        std::vector<uint8_t> read(length);
        ASSERT_EQ(target_->ReadRange(address, length, read.data()), 1);
        EXPECT_EQ(read, data);
        EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
    }
}

// A run whose routine stops taking words ends after the idle passes allowed, and a stop asked
// for ends it at the first full ring, with the core halted and the text that names the end; a
// range past the serial flash starts no run.
TEST_F(QspiBusTest, ARunThatCannotGoOnEndsWithItsText) {
    struct Case {
        const char* name;
        bool norStuck;
        bool stopAsked;
    };
    for (const Case& c : {Case{"serial flash stays busy", true, false}, Case{"stop asked", false, true}}) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        Connect(false);
        target_->QSPIRoutineIdlePasses = 3;
        nor_->Faults().stuckBusy = c.norStuck;
        StopRequested = c.stopAsked;
        const std::vector<uint8_t> data = Pattern(4 * kRingBytes, 5);
        EXPECT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), 0x08000000), 0);
        StopRequested = false;
        ASSERT_FALSE(messages_.empty());
        EXPECT_EQ(messages_.back(), "programming timeout!");
        EXPECT_EQ(target_->IsHaltCPU(), 1);
    }

    messages_.clear();
    Connect(false);
    const uint8_t bytes[2] = {};
    EXPECT_EQ(target_->ProgramBySRAM(bytes, 2, 0x08000000 + kNorBytes - 1), 0);
    EXPECT_TRUE(WritePointers().empty()) << "no word went to the ring";
}

}  // namespace
}  // namespace qz::targets::testing
