#include "targets/halt_sequence.h"

#include <vector>

#include "targets/arm_debug_regs.h"
#include "targets/target_bus.h"
#include "targets/target_globals.h"

namespace qz::targets {

namespace {

// Runs the steps and then `tail` (when given) in one list; a failed step shows its text. Answers
// the index of the first failed access, or the list's length; `tail` receives what its access
// read.
size_t RunStepsWith(TargetBus& bus, std::span<const DebugStep> steps, BusAccess* tail) {
    std::vector<BusAccess> list;
    list.reserve(steps.size() + 1);
    for (const DebugStep& step : steps) {
        list.push_back(step.write ? BusAccess{BusAccess::Kind::WriteWord, step.address, step.value}
                                  : BusAccess{BusAccess::Kind::ReadWord, step.address});
    }
    if (tail != nullptr) {
        list.push_back(*tail);
    }
    const size_t failed = list.empty() ? 0 : bus.RunAccesses(list);
    if (failed < steps.size()) {
        ShowMessageText(steps[failed].failText);
    }
    if (tail != nullptr) {
        *tail = list.back();
    }
    return failed;
}

}  // namespace

bool RunDebugSteps(TargetBus& bus, std::span<const DebugStep> steps) {
    return RunStepsWith(bus, steps, nullptr) >= steps.size();
}

HaltWait WaitForHalt(TargetBus& bus, int reads) {
    return RunDebugStepsAndWaitForHalt(bus, {}, reads);
}

HaltWait RunDebugStepsAndWaitForHalt(TargetBus& bus, std::span<const DebugStep> steps, int reads) {
    if (reads <= 0) {
        return RunDebugSteps(bus, steps) ? HaltWait::LastReadFailed : HaltWait::StepFailed;
    }
    BusAccess firstRead{BusAccess::Kind::ReadWord, kDhcsr};
    const size_t failed = RunStepsWith(bus, steps, &firstRead);
    if (failed < steps.size()) {
        return HaltWait::StepFailed;
    }
    bool lastReadOk = failed > steps.size();
    uint32_t dhcsr = firstRead.value;
    for (int read = 1;; ++read) {
        if (lastReadOk && (dhcsr & kDhcsrSHalt) != 0) {
            return HaltWait::Halted;
        }
        if (read >= reads) {
            break;
        }
        lastReadOk = bus.ReadWord(kDhcsr, dhcsr);
    }
    return lastReadOk ? HaltWait::NeverHalted : HaltWait::LastReadFailed;
}

}  // namespace qz::targets
