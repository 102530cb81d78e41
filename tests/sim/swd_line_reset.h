// Test helper: an SWD line reset (50 ones) and the two idle cycles before the first packet.
#pragma once

#include "sim/wire/swj_monitor.h"

namespace qz::sim::testing {

inline void SwdLineReset(SwjMonitor& line) {
    for (int i = 0; i < kLineResetOnes; ++i) {
        line.Clock(true);
    }
    line.Clock(false);
    line.Clock(false);
}

}  // namespace qz::sim::testing
