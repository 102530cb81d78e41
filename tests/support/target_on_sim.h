// A QZ32MCU target object connected through the real probe library and the virtual USB bus to
// an in-process simulator whose probe carries a simulated chip of the chip table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QZDap.h"
#include "platform/sleep.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"
#include "tests/support/fresh_target_globals.h"
#include "tests/support/probe_test_support.h"

namespace qz::targets::test {

inline constexpr const char* kSerial = "T1";
inline constexpr uint32_t kFlash = 0x08000000;
inline constexpr uint32_t kSram = 0x20000000;

// `targetExtra` is added inside the probe's `target` object (e.g. `"faults": {...}`).
inline std::string ChipScenario(const std::string& targetExtra = "", const std::string& transport = "bulk") {
    std::string target = R"("part": "QZ3201C064", "startState": "swd")";
    if (!targetExtra.empty()) {
        target += ", " + targetExtra;
    }
    return R"({"probes": [{"transport": ")" + transport + R"(", "serial": "T1", "target": {)" + target +
           "}}]}";
}

class TargetOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        qz::targets::testing::FreshTargetGlobals();
        SetMessageSink([this](const SimpleStr& text) { texts_.emplace_back(text.GetText()); });
    }
    void TearDown() override {
        if (target_) {
            target_->DisconnectProbe();
        }
        QZDAP_DLL_DeInit();
        SetMessageSink(nullptr);
        qz::platform::SetSleepScale(1.0);
    }

    // Starts the simulator and opens the probe; the target object is made but not connected.
    void Start(const std::string& scenario) {
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(scenario);
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        ASSERT_EQ(HIDDev_GetDeviceNum(qz::probe::testing::SerialBuffers().get()), 1);
        ASSERT_EQ(QZ32MCU::SelectProbeByIndex(kSerial), 1);
        target_ = std::make_unique<QZ32MCU>();
    }
    // Start, connect, debug set-up and recognition.
    void StartConnected(const std::string& scenario = ChipScenario()) {
        Start(scenario);
        ASSERT_EQ(target_->ConnectProbe(), 1);
        ASSERT_EQ(target_->DebugInit(), 1);
        ASSERT_EQ(target_->InitTarget(), 1);
    }

    // Runs `f` on the simulated chip while no request is served.
    template <class F>
    auto OnChip(F&& f) {
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            qz::sim::ProbeFirmware& fw = bus.FindBySerial(kSerial)->Firmware();
            return f(*fw.State<qz::sim::ChipSide>().chip, *fw.State<qz::sim::DebugSide>().bus);
        });
    }
    // From now on, the debug port answers chosen transfers with a fault (rules count from here).
    void InjectTransferFault(const qz::sim::FaultRule& rule) {
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            bus.FindBySerial(kSerial)->Firmware().State<qz::sim::DebugSide>().target->Port().Faults().Add(
                rule);
            return 0;
        });
    }
    std::vector<uint8_t> Flash(uint32_t offset, uint32_t length) {
        return OnChip([&](qz::sim::PartChip& chip, qz::sim::MemoryBus&) {
            auto bytes = chip.Chip().Fmc().FlashBytes();
            return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
        });
    }
    void PutFlash(uint32_t offset, const std::vector<uint8_t>& data) {
        OnChip([&](qz::sim::PartChip& chip, qz::sim::MemoryBus&) {
            std::copy(data.begin(), data.end(), chip.Chip().Fmc().FlashBytes().begin() + offset);
            return 0;
        });
    }
    std::string LastText() const { return texts_.empty() ? std::string() : texts_.back(); }
    bool Shown(const std::string& text) const {
        return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::unique_ptr<QZ32MCU> target_;
    std::vector<std::string> texts_;
};

}  // namespace qz::targets::test
