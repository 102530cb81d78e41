// A series object of the target families (made by class name, as a connection makes it after
// recognition) on a simulated part of the chip table, with the simulated chip at hand.
#pragma once

#include "classic_sim_harness.h"
#include "targets/class_registry.h"

namespace qz::targets::testing {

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

    qz::sim::ClassicChip& Chip() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return &bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip();
        });
    }
    std::vector<uint8_t> ChipOptions() {
        return std::vector<uint8_t>(Fmc().OptionBytes().begin(), Fmc().OptionBytes().end());
    }
    uint32_t Word(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(QZDAP_ReadD32(address, &value), 0u) << std::hex << address;
        return value;
    }

    template <class T>
    T& As() {
        return dynamic_cast<T&>(*target_);
    }
};

}  // namespace qz::targets::testing
