// What the simulator harnesses of the target tests share: the simulated probe, the target object
// under test and the messages it reported, the teardown, and the chip's flash as the simulator
// holds it (read between calls of the target object, while the simulator serves nothing).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZDap.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {

// `Target` is the target object's class, `Controller` the simulator's flash controller.
template <class Target, class Controller>
class ChipSimHarness : public ::testing::Test {
protected:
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

    // The chip's flash controller in the simulator.
    virtual Controller& Fmc() = 0;

    std::vector<uint8_t> FlashAt(uint32_t address, uint32_t length) {
        auto bytes = Fmc().FlashBytes();
        const uint32_t offset = address - Fmc().Layout().flashBase;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillFlash(uint8_t value) { std::fill(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), value); }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::unique_ptr<Target> target_;
    std::vector<std::string> messages_;
};

}  // namespace qz::targets::testing
