#include "targets/halt_sequence.h"

#include <vector>

#include "targets/arm_debug_regs.h"
#include "targets/probe_access.h"
#include "targets/target_bus.h"
#include "targets/target_globals.h"

namespace qz::targets {

namespace {

// Runs the steps and then `tail` (when given) in one list; a failed step shows its text. Answers
// the index of the first failed access, or the list's length; `tail` receives what its access
// read.
size_t RunStepsWith(std::span<const DebugStep> steps, BusAccess* tail) {
    std::vector<BusAccess> list;
    list.reserve(steps.size() + 1);
    for (const DebugStep& step : steps) {
        list.push_back(step.write ? BusAccess{BusAccess::Kind::WriteWord, step.address, step.value}
                                  : BusAccess{BusAccess::Kind::ReadWord, step.address});
    }
    if (tail != nullptr) {
        list.push_back(*tail);
    }
    const size_t failed = list.empty() ? 0 : ProbeBus().RunAccesses(list);
    if (failed < steps.size()) {
        ShowMessageText(steps[failed].failText);
    }
    if (tail != nullptr) {
        *tail = list.back();
    }
    return failed;
}

}  // namespace

bool RunDebugSteps(std::span<const DebugStep> steps) {
    return RunStepsWith(steps, nullptr) >= steps.size();
}

HaltWait WaitForHalt(int reads) {
    return RunDebugStepsAndWaitForHalt({}, reads);
}

HaltWait RunDebugStepsAndWaitForHalt(std::span<const DebugStep> steps, int reads) {
    if (reads <= 0) {
        return RunDebugSteps(steps) ? HaltWait::LastReadFailed : HaltWait::StepFailed;
    }
    BusAccess firstRead{BusAccess::Kind::ReadWord, kDhcsr};
    const size_t failed = RunStepsWith(steps, &firstRead);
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
        lastReadOk = ReadWord(kDhcsr, dhcsr);
    }
    return lastReadOk ? HaltWait::NeverHalted : HaltWait::LastReadFailed;
}

}  // namespace qz::targets
