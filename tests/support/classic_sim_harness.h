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
#include "targets/class_registry.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"
#include "tests/support/chip_sim_harness.h"
#include "tests/support/fresh_target_globals.h"
#include "tests/support/probe_test_support.h"

namespace qz::targets::testing {

class ClassicSimTest : public ChipSimHarness<QZ32MCU, qz::sim::ClassicFmc> {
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

    // Replaces the plain object that recognised the chip by the series object the class registry
    // makes for it, which builds its lists and reads the option bytes.
    void SwitchToSeriesObject() {
        std::unique_ptr<QZ32MCU> series =
            MCUClassRegistry::Instance().CreateForPart(target_->SeriesCode, target_->FlashKB);
        ASSERT_NE(series, nullptr);
        target_ = std::move(series);
        ASSERT_EQ(target_->InitTarget(), 1);
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        ASSERT_EQ(target_->HaltCPU(), 1);
        messages_.clear();
    }

    // The chip's flash and option bytes, as the simulator holds them.
    qz::sim::ClassicFmc& Fmc() override {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return &bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip().Fmc();
        });
    }
};

}  // namespace qz::targets::testing
