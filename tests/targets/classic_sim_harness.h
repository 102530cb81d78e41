// A classic-controller part of the chip table on the simulated probe's wire (the scenario's
// `target` with its part number), reached by the target object through the real probe library
// (libQZDap) over the in-process virtual USB bus, connected and recognised as a user would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZDap.h"
#include "platform/sleep.h"
#include "sim/chip/part_chip.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"
#include "tests/probe/probe_test_support.h"
#include "tests/targets_sim/fresh_target_globals.h"

namespace qz::targets::testing {

class ClassicSimTest : public ::testing::Test {
protected:
    // Puts the part behind a bulk probe (further scenario `target` keys may be added), then
    // connects, sets up the debug port and recognises the chip through the target object.
    void Start(const std::string& partNo, const std::string& targetKeys = {}) {
        qz::targets::testing::FreshTargetGlobals();
        messages_.clear();
        const std::string target = R"({"part": ")" + partNo + R"(", "startState": "swd")" +
                                   (targetKeys.empty() ? "" : ", " + targetKeys) + "}";
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(
            R"({"probes": [{"transport": "bulk", "serial": "F1", "target": )" + target + "}]}");
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        ASSERT_EQ(HIDDev_GetDeviceNum(qz::probe::testing::SerialBuffers().get()), 1);
        ASSERT_EQ(QZ32MCU::SelectProbeByIndex("F1"), 1);
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
        target_ = std::make_unique<QZ32MCU>();
        ASSERT_EQ(target_->ConnectProbe(), 1);
        ASSERT_EQ(target_->DebugInit(), 1);
        ASSERT_EQ(target_->InitTarget(), 1);
        ASSERT_EQ(target_->PartNumber.View(), partNo);
        ASSERT_EQ(target_->HaltCPU(), 1);
        messages_.clear();
    }

    void TearDown() override {
        if (target_) {
            target_->DisconnectProbe();
        }
        target_.reset();
        QZDAP_DLL_DeInit();
        SetMessageSink({});
        sim_.reset();
        qz::platform::SetSleepScale(1.0);
    }

    // The chip's flash and option bytes, as the simulator holds them.
    // (Read between calls of the target object, while the simulator serves nothing.)
    qz::sim::ClassicFmc& Fmc() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return &bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip().Fmc();
        });
    }
    std::vector<uint8_t> FlashAt(uint32_t address, uint32_t length) {
        auto bytes = Fmc().FlashBytes();
        const uint32_t offset = address - Fmc().Layout().flashBase;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillFlash(uint8_t value) { std::fill(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), value); }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::unique_ptr<QZ32MCU> target_;
    std::vector<std::string> messages_;
};

}  // namespace qz::targets::testing
