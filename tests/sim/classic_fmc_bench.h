// A classic flash controller on a bus, mapped as the chip maps it (flash at kFlash, registers at
// kFmc, option bytes at their base where asked), with the register and key access the
// controller's tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "sim/bus/memory_bus.h"
#include "sim/chip/classic/classic_fmc.h"
#include "sim/chip/classic/classic_fmc_regs.h"

namespace qz::sim {

inline constexpr uint32_t kFlash = 0x08000000;
inline constexpr uint32_t kFmc = classicfmc::kDefaultBase;

class ClassicFmcBench : public ::testing::Test {
protected:
    ClassicFmcBench(const ClassicFlashLayout& layout, ClassicFmcTiming timing)
        : fmc_(std::make_shared<ClassicFmc>(layout, timing)) {
        bus_.Map(kFlash, layout.flashSize, fmc_->FlashDevice());
        bus_.Map(kFmc, classicfmc::kRegisterSpan, fmc_);
    }
    // For tests that choose the controller in the test itself (see Mount).
    ClassicFmcBench() = default;

    // A fresh bus with `fmc`'s flash, registers and `optionBytesSize` option bytes mapped.
    void Mount(std::shared_ptr<ClassicFmc> fmc, uint32_t flashSize, uint32_t optionBytesSize) {
        fmc_ = std::move(fmc);
        bus_ = MemoryBus{};
        bus_.Map(kFlash, flashSize, fmc_->FlashDevice());
        bus_.Map(kFmc, classicfmc::kRegisterSpan, fmc_);
        bus_.Map(classicfmc::kOptionBytesBase, optionBytesSize, fmc_->OptionDevice());
    }

    uint32_t Reg(uint32_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(kFmc + offset, 4, value), BusStatus::Ok);
        return value;
    }
    void SetReg(uint32_t offset, uint32_t value) {
        ASSERT_EQ(bus_.Write(kFmc + offset, 4, value), BusStatus::Ok);
    }
    // Writes the two unlock keys to the key register at `keyOffset`.
    void Unlock(uint32_t keyOffset) {
        SetReg(keyOffset, classicfmc::kUnlockKey1);
        SetReg(keyOffset, classicfmc::kUnlockKey2);
    }

    MemoryBus bus_;
    std::shared_ptr<ClassicFmc> fmc_;
};

}  // namespace qz::sim
