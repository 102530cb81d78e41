// A part of a classic-controller series on the simulated probe, driven through the object of its
// series class: connected and recognised as ClassicSimTest does, then replaced by the series
// object and set up again, as the connect exports do.
#pragma once

#include "classic_sim_harness.h"
#include "targets/classic_series.h"

namespace qz::targets::testing {

template <class Series>
class SeriesSimTest : public ClassicSimTest {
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

    // The chip's option bytes as the simulator holds them.
    std::vector<uint8_t> ChipOptions() {
        return std::vector<uint8_t>(Fmc().OptionBytes().begin(), Fmc().OptionBytes().end());
    }

    // The simulated core's faults (e.g. to let a running core ignore halt requests).
    qz::sim::CortexMFaults& CoreFaults() {
        return *sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return &bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Core().Faults();
        });
    }

    Series* series_ = nullptr;
};

}  // namespace qz::targets::testing
