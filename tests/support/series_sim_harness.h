// A part of a classic-controller series on the simulated probe, driven through the object of its
// series class: connected and recognised as ClassicSimTest does, then replaced by the series
// object (made by class name, as a connection makes it after recognition, or by its type) and
// set up again, as the connect exports do; with the simulated chip at hand.
#pragma once

#include "targets/class_registry.h"
#include "targets/classic/classic_series.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {

// Factory option bytes of a series' chip with `pairs` value/complement pairs: no read protection
// (0xA5, 0x5A), every other pair erased (0xFF, 0x00).
inline std::vector<uint8_t> FactoryOptionPairs(size_t pairs) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < pairs; ++i) {
        bytes.push_back(0xFF);
        bytes.push_back(0x00);
    }
    bytes[0] = 0xA5;
    bytes[1] = 0x5A;
    return bytes;
}

// The scenario `target` key that gives the simulated chip `bytes` as its option bytes.
inline std::string OptionBytesKey(const std::vector<uint8_t>& bytes) {
    std::string text = R"("optionBytes": [)";
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(bytes[i]);
    }
    return text + "]";
}

class SeriesByNameSimTest : public ClassicSimTest {
protected:
    // Connects with a plain object as Start does, then replaces it by `className` and recognises
    // the chip again with it. The series object's option image is read when `readOptions`.
    void StartSeries(const std::string& partNo, const std::string& className,
                     const std::string& targetKeys = {}, bool readOptions = true) {
        Start(partNo, targetKeys);
        if (HasFatalFailure()) {
            return;
        }
        target_ = MCUClassRegistry::Instance().Create(className.c_str());
        ASSERT_TRUE(target_);
        ASSERT_EQ(target_->InitTarget(), 1);
        if (readOptions) {
            ASSERT_EQ(target_->ReadOPTBytes(), 1);
        }
        messages_.clear();
    }

    // The simulated chip, its option bytes and its core's faults (e.g. to let a running core
    // ignore halt requests).
    qz::sim::ClassicChip& Chip() { return SimulatedPart().Chip(); }
    std::vector<uint8_t> ChipOptions() {
        return std::vector<uint8_t>(Fmc().OptionBytes().begin(), Fmc().OptionBytes().end());
    }
    qz::sim::CortexMFaults& CoreFaults() { return SimulatedPart().Core().Faults(); }

    uint32_t Word(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(QZDAP_ReadD32(address, &value), 0u) << std::hex << address;
        return value;
    }

    template <class T>
    T& As() {
        return dynamic_cast<T&>(*target_);
    }

private:
    qz::sim::PartChip& SimulatedPart() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip.get();
        });
    }
};

// The same with the series object made by its type, at hand as `series_`.
template <class Series>
class SeriesSimTest : public SeriesByNameSimTest {
protected:
    void StartSeries(const std::string& partNo, const std::string& targetKeys = {}) {
        Start(partNo, targetKeys);
        auto series = std::make_unique<Series>();
        series_ = series.get();
        target_ = std::move(series);
        ASSERT_EQ(series_->InitTarget(), 1);
        ASSERT_EQ(series_->HaltCPU(), 1);
        messages_.clear();
    }

    // Lets the running core ignore halt requests: both ways of writing the option bytes must then
    // fail, name the halt failure and leave the chip's option bytes as `expected`.
    void ExpectOptionWritesStoppedByHaltFailure(const std::vector<uint8_t>& expected) {
        ASSERT_EQ(series_->ReadOPTBytes(), 1);
        CoreFaults().neverHalts = true;
        ASSERT_EQ(series_->RunCPU(), 1);
        for (const bool viaLevel : {true, false}) {
            messages_.clear();
            EXPECT_EQ(viaLevel ? series_->ConfigReadProtect(1) : series_->WriteOPTBytes(), 0);
            ASSERT_FALSE(messages_.empty());
            EXPECT_EQ(messages_.back(), "Halt CPU failed!");
        }
        EXPECT_EQ(ChipOptions(), expected);
    }

    Series* series_ = nullptr;
};

}  // namespace qz::targets::testing
