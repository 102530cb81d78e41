// A part of the high-performance series 3271 on the simulated probe's wire, reached through the
// series object the class registry makes for the recognised chip, with the simulated flash
// controller, OTP controller and watchdog at hand.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip/hp/hp_chip.h"
#include "sim/chip/hp/hp_fmc_regs.h"
#include "sim/firmware/debug_side.h"
#include "targets/class_registry.h"
#include "targets/hp/series_3271.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {

inline constexpr const char* k3271Small = "QZ3271V1024";  // 1 MB, 8 KB pages
inline constexpr const char* k3271 = "QZ3271Z2048";       // 2 MB, 8 KB pages
inline constexpr const char* k3271Large = "QZ3271I4096";  // 4 MB, 16 KB pages, past 0x083C0000

class HpSimTest : public SeriesByNameSimTest {
protected:
    void TearDown() override {
        SetQuestionAsker({});
        SeriesByNameSimTest::TearDown();
    }

    // Connects with a plain object (recognition by the identification words), then goes on with
    // the object of the class the registry names for the chip.
    void StartSeries(const std::string& partNo, const std::string& targetKeys = {}) {
        Start(partNo, targetKeys);
        if (HasFatalFailure()) {
            return;
        }
        const SimpleStr name = MCUClassName(target_->SeriesCode, target_->FlashKB);
        target_ = MCUClassRegistry::Instance().Create(std::string(name.View()).c_str());
        ASSERT_NE(target_, nullptr);
        ASSERT_EQ(target_->InitTarget(), 1);
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        ASSERT_EQ(target_->HaltCPU(), 1);
        messages_.clear();
    }

    QZ32MCU_3271& Series() { return As<QZ32MCU_3271>(); }

    template <class F>
    auto OnChip(F&& f) {
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            return f(*bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip);
        });
    }
    qz::sim::HpFmc& Controller() {
        return *OnChip([](qz::sim::PartChip& chip) { return qz::sim::HpFmcOf(chip.Chip()); });
    }
    qz::sim::HpOtpController& Otp() {
        return *OnChip([](qz::sim::PartChip& chip) { return qz::sim::HpOtpOf(chip.Chip()); });
    }
    std::vector<uint8_t> MainAt(uint32_t address, uint32_t length) {
        auto bytes = Controller().FlashBytes();
        const uint32_t offset = address - 0x08000000;
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillMain(uint8_t value) {
        std::fill(Controller().FlashBytes().begin(), Controller().FlashBytes().end(), value);
    }
    uint32_t ControllerRegister(uint32_t offset) { return Word(qz::sim::hpfmc::kControllerBase + offset); }

    // A data-register access of the memory port that faults: the `nth` write or read from now
    // on, and `times` after it (0: every one).
    void InjectTransferFault(const qz::sim::FaultRule& rule) {
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            bus.FindBySerial("F1")->Firmware().State<qz::sim::DebugSide>().target->Port().Faults().Add(rule);
            return 0;
        });
    }

    // Answers every question with `answer` and keeps the texts asked.
    void AnswerQuestions(bool answer) {
        SetQuestionAsker([this, answer](const SimpleStr& text, const SimpleStr& caption) {
            questions_.emplace_back(std::string(caption.View()) + ": " + std::string(text.View()));
            return answer;
        });
    }

    std::vector<std::string> questions_;
};

// Bytes that differ from their neighbours and from 0xFF runs (seeded per part).
inline std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

inline bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

}  // namespace qz::targets::testing
