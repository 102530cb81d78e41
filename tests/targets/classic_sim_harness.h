// A classic-controller chip of the chip table behind the simulated probe, reached by the target
// object through the real probe library (libQZDap) over the in-process virtual USB bus.
//
// The chip is built here on the probe's system bus. CPU control comes from the test target
// below: a plain halt and a reset with vector catch, written over the probe (what the target
// object's own CPU slots do once they exist).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZDap.h"
#include "chipdb/chip_models.h"
#include "chipdb/qz_mcu_dll.h"
#include "platform/sleep.h"
#include "sim/chip/classic_chip.h"
#include "sim/chip/classic_fmc_scenario.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/scenario/scenario.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {

inline constexpr uint32_t kDhcsr = 0xE000EDF0;
inline constexpr uint32_t kDemcr = 0xE000EDFC;
inline constexpr uint32_t kAircr = 0xE000ED0C;

// The target object with CPU control over the probe.
class SimTarget : public QZ32MCU {
public:
    int32_t HaltCPU() override { return QZDAP_WriteD32(kDhcsr, 0xA05F0003) == 0 ? 1 : 0; }
    int32_t ResetAndHaltCPU() override {
        uint32_t demcr = 0;
        if (QZDAP_ReadD32(kDemcr, &demcr) != 0 || QZDAP_WriteD32(kDemcr, demcr | 1u) != 0 ||
            QZDAP_WriteD32(kAircr, 0x05FA0004) != 0) {
            return 0;
        }
        QZDAP_WriteD32(kDemcr, demcr);
        return HaltCPU();
    }
    // Until the routine runner takes over: the page image goes in directly.
    int32_t ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) override {
        ++programBySramCalls;
        return ProgramDirect(data, length, address);
    }
    int programBySramCalls = 0;
};

class ClassicSimTest : public ::testing::Test {
protected:
    // Builds the part's chip behind a bulk probe (scenario `target` keys may be added), opens
    // the probe, attaches on SWD and makes a SimTarget with the part's parameters.
    void Start(const std::string& partNo, const std::string& targetKeys = {}) {
        qz::platform::SetSleepScale(0.0);
        const qz::chipdb::ChipModel* model = qz::chipdb::FindChipModel(partNo);
        ASSERT_NE(model, nullptr) << partNo;
        std::string target = R"({"startState": "swd")" + (targetKeys.empty() ? "" : ", " + targetKeys) + "}";
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(
            R"({"probes": [{"transport": "bulk", "serial": "F1", "target": )" + target + "}]}");
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            auto& side = bus.FindBySerial("F1")->Firmware().State<qz::sim::DebugSide>();
            bus_ = side.bus;
            qz::sim::ClassicChipConfig config;
            config.flash.flashBase = model->flashBase;
            config.flash.flashSize = model->flashBytes;
            config.flash.bank0PageSize = qz::chipdb::ChipOf(*model).pageSize;
            config.flash.bank1Start = qz::chipdb::ChipOf(*model).bank1Start;
            config.sramBase = model->sramBase;
            config.sramSize = model->sramBytes;
            config.fmcIdWords = {{0x100, model->idWords[0]}, {0x104, model->idWords[1]}};
            chip_ = std::make_unique<qz::sim::ClassicChip>(*bus_, config);
            qz::sim::ApplyClassicFmcScenario(bus.FindBySerial("F1")->Firmware().Spec().target, chip_->Fmc());
        });

        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        char storage[QZDAP_SERIAL_SLOTS][QZDAP_SERIAL_SIZE] = {};
        char* serials[QZDAP_SERIAL_SLOTS];
        for (int i = 0; i < QZDAP_SERIAL_SLOTS; ++i) {
            serials[i] = storage[i];
        }
        ASSERT_GT(HIDDev_GetDeviceNum(serials), 0);
        ASSERT_EQ(HIDDev_SelectIndex("F1"), 0u);
        ASSERT_EQ(HIDDev_Open(), 0u);
        ASSERT_EQ(HIDDev_DAP_Configure(1, 4000000), 0u);
        uint32_t ids[256] = {};
        int32_t count = 0;
        ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
        ASSERT_EQ(QZDAP_DebugInit(0), 0u);
        ASSERT_EQ(QZDAP_SelectAP(0), 0u);
        ASSERT_EQ(QZDAP_InitAP(), 0u);

        ASSERT_EQ(QZ32MCU_DLL_Init(), 1);
        ASSERT_EQ(QZ32MCU_InitParaByPartNo(partNo.c_str()), 1);
        target_ = std::make_unique<SimTarget>();
        target_->LoadChipParameters();
        target_->FlashEnd = target_->FlashBase + target_->FlashKB * 1024 - 1;
        target_->SRAMEnd = target_->SRAMBase + uint32_t{target_->SRAMKB} * 1024 - 1;
        target_->BuildWPRegions();
        ASSERT_EQ(target_->HaltCPU(), 1);
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
    }

    void TearDown() override {
        SetMessageSink({});
        target_.reset();
        HIDDev_Close();
        QZDAP_DLL_DeInit();
        if (sim_) {
            sim_->Sim().WithBus([&](qz::sim::UsbBus&) { chip_.reset(); });
        }
        sim_.reset();
        bus_.reset();
    }

    // The chip's flash and option bytes, as the simulator holds them.
    qz::sim::ClassicFmc& Fmc() { return chip_->Fmc(); }
    std::vector<uint8_t> FlashAt(uint32_t address, uint32_t length) {
        auto bytes = Fmc().FlashBytes();
        const uint32_t offset = address - Fmc().Layout().flashBase;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillFlash(uint8_t value) { std::fill(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), value); }
    // Runs `f` on the chip while the simulator serves no request.
    template <class F>
    void WithChip(F&& f) {
        sim_->Sim().WithBus([&](qz::sim::UsbBus&) { f(*chip_); });
    }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::shared_ptr<qz::sim::MemoryBus> bus_;
    std::unique_ptr<qz::sim::ClassicChip> chip_;
    std::unique_ptr<SimTarget> target_;
    std::vector<std::string> messages_;
};

}  // namespace qz::targets::testing
