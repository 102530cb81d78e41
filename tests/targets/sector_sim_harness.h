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
#include "sim/chip/sector_chip.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/class_registry.h"
#include "targets/sector_series.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {

class SectorSimTest : public ::testing::Test {
protected:
    // Further scenario `target` keys may be given (e.g. `"sectorOptionWords": [...]`).
    void Start(const std::string& partNo, const std::string& targetKeys = {}) {
        qz::platform::SetSleepScale(0.0);
        TargetConnectState = 0;
        TargetInterface = 1;
        TargetClockHz = kProgrammingLibraryClockHz;
        SelectedAP = -1;
        ResetBeforeConnectFlag = 0;
        SelectedPartNo = SimpleStr();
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

    // Safe to call again, so a test can go through several parts.
    void TearDown() override {
        if (!sim_) {
            return;
        }
        if (target_) {
            target_->DisconnectProbe();
        }
        target_.reset();
        QZDAP_DLL_DeInit();
        SetMessageSink({});
        sim_.reset();
        qz::platform::SetSleepScale(1.0);
    }

    // The chip's sector controller, as the simulator holds it (read between calls of the target
    // object, while the simulator serves nothing).
    qz::sim::SectorFmc& Fmc() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return qz::sim::SectorControllerOf(
                bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip());
        });
    }
    std::vector<uint8_t> FlashAt(uint32_t address, uint32_t length) {
        auto bytes = Fmc().FlashBytes();
        const uint32_t offset = address - Fmc().Layout().flashBase;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillFlash(uint8_t value) { std::fill(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), value); }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::unique_ptr<QZ32MCU_3215> target_;
    std::vector<std::string> messages_;
};

}  // namespace qz::targets::testing
