#include "targets/halt_sequence.h"

#include "targets/arm_debug_regs.h"
#include "targets/probe_access.h"
#include "targets/target_globals.h"

namespace qz::targets {

bool RunDebugSteps(std::span<const DebugStep> steps) {
    for (const DebugStep& step : steps) {
        uint32_t value = 0;
        const bool ok = step.write ? WriteWord(step.address, step.value) : ReadWord(step.address, value);
        if (!ok) {
            ShowMessageText(step.failText);
            return false;
        }
    }
    return true;
}

HaltWait WaitForHalt(int reads) {
    bool lastReadOk = false;
    for (int i = 0; i < reads; ++i) {
        uint32_t dhcsr = 0;
        lastReadOk = ReadWord(kDhcsr, dhcsr);
        if (lastReadOk && (dhcsr & kDhcsrSHalt) != 0) {
            return HaltWait::Halted;
        }
    }
    return lastReadOk ? HaltWait::NeverHalted : HaltWait::LastReadFailed;
}

}  // namespace qz::targets
