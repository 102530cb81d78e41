// Series 32101's secure-page erase against its simulated controller in the test process (no
// probe): the secure page range is opened around the erase and put back as it was found, and a
// range that cannot be opened refuses the erase with the page untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "chipdb/qz_mcu_dll.h"
#include "platform/sleep.h"
#include "sim/chip/secure/secure_chip.h"
#include "sim/chip/secure/secure_fmc_regs.h"
#include "sim_chip_bus.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {
namespace {

constexpr const char* kPart = "QZ32101R256";
constexpr uint32_t kFirstPageOnly = 0x00000000;  // option word 8: pages 0 to 0
constexpr uint32_t kPageBytes = 2048;

// The target object with the core steps a bare bus cannot serve.
class BusTarget : public QZ32MCU_32101 {
public:
    int32_t HaltCPU() override { return 1; }
};

class SecureBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink([](const SimpleStr&) {});
        qz::platform::SetSleepScale(0.0);  // waits count status reads, not time
        ASSERT_EQ(QZ32MCU_InitParaByPartNo(kPart), 1);
        chip_ = NewPartChip(chipBus_, kPart);
        fmc_ = qz::sim::SecureFmcOf(*chip_);
        ASSERT_NE(fmc_, nullptr);
        auto& stored = fmc_->StoredOptions();
        stored[0] |= qz::sim::securefmc::kWord0TrustZone;
        stored[8] = kFirstPageOnly;
        fmc_->LoadOptions();
        std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0x00);
        bus_ = std::make_unique<SimChipBus>(chipBus_, 0, 0);
        target_.UseBus(*bus_);
        target_.LoadChipParameters();
        target_.SelectAliasesByOptionStatus();
        ASSERT_EQ(target_.SecureMode, 1);
    }
    void TearDown() override {
        SetMessageSink({});
        qz::platform::SetSleepScale(1.0);
    }
    bool FirstPageErased() {
        const auto page = fmc_->FlashBytes().first(kPageBytes);
        return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; });
    }

    qz::sim::MemoryBus chipBus_;
    std::unique_ptr<qz::sim::ClassicChip> chip_;
    qz::sim::SecureFmc* fmc_ = nullptr;
    std::unique_ptr<SimChipBus> bus_;
    BusTarget target_;
};

TEST_F(SecureBusTest, SecurePageEraseOpensTheRangeAndPutsItBack) {
    ASSERT_EQ(target_.IsSecurePage(target_.FlashBase), 1);
    EXPECT_EQ(target_.ErasePageAt(target_.FlashBase), 1);
    EXPECT_TRUE(FirstPageErased());
    EXPECT_EQ(fmc_->OptionRegister(8), kFirstPageOnly);
}

TEST_F(SecureBusTest, RangeThatCannotBeOpenedRefusesTheErase) {
    fmc_->Faults().secureRangeWriteIgnored = true;
    EXPECT_EQ(target_.ErasePageAt(target_.FlashBase), 0);
    EXPECT_FALSE(FirstPageErased());
    EXPECT_EQ(fmc_->OptionRegister(8), kFirstPageOnly);
}

}  // namespace
}  // namespace qz::targets::testing
