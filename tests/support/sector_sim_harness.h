// A sector-controller part (series 3215 or 3219) of the chip table behind a simulated bulk probe,
// reached through the real probe library; connected, recognised and then replaced by its series
// object through the class registry, as the connecting code does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZDap.h"
#include "platform/sleep.h"
#include "sim/chip/part_chip.h"
#include "sim/chip/sector/sector_chip.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/class_registry.h"
#include "targets/sector/sector_series.h"
#include "targets/target_globals.h"
#include "tests/support/chip_sim_harness.h"
#include "tests/support/fresh_target_globals.h"

namespace qz::targets::testing {

class SectorSimTest : public ChipSimHarness<QZ32MCU_3215, qz::sim::SectorFmc> {
protected:
    // Further scenario `target` keys may be given (e.g. `"sectorOptionWords": [...]`).
    void Start(const std::string& partNo, const std::string& targetKeys = {}) {
        FreshTargetGlobals();
        messages_.clear();
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(
            R"({"probes": [{"transport": "bulk", "serial": "F1", "target": {"part": ")" + partNo +
            R"(", "startState": "swd")" + (targetKeys.empty() ? "" : ", " + targetKeys) + "}}]}");
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        std::vector<std::vector<char>> storage(QZDAP_SERIAL_SLOTS, std::vector<char>(QZDAP_SERIAL_SIZE, 0));
        std::vector<char*> serials;
        for (auto& serial : storage) {
            serials.push_back(serial.data());
        }
        ASSERT_EQ(HIDDev_GetDeviceNum(serials.data()), 1);
        ASSERT_EQ(QZ32MCU::SelectProbeByIndex("F1"), 1);
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
        auto plain = std::make_unique<QZ32MCU>();
        ASSERT_EQ(plain->ConnectProbe(), 1);
        ASSERT_EQ(plain->DebugInit(), 1);
        ASSERT_EQ(plain->RecognizeTarget(0), 1);
        ASSERT_EQ(plain->PartNumber.View(), partNo);
        const SimpleStr name = MCUClassName(plain->SeriesCode, plain->FlashKB);
        plain.reset();
        std::unique_ptr<QZ32MCU> series = MCUClassRegistry::Instance().Create(name.GetText());
        ASSERT_NE(dynamic_cast<QZ32MCU_3215*>(series.get()), nullptr) << name.GetText();
        target_.reset(static_cast<QZ32MCU_3215*>(series.release()));
        ASSERT_EQ(target_->InitTarget(), 1);
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        ASSERT_EQ(target_->HaltCPU(), 1);
        messages_.clear();
    }

    // The chip's sector controller in the simulator.
    qz::sim::SectorFmc& Fmc() override {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return qz::sim::SectorControllerOf(
                bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip());
        });
    }
};

}  // namespace qz::targets::testing
