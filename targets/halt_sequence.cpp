#include "targets/halt_sequence.h"

#include <optional>

#include "targets/arm_debug_regs.h"
#include "targets/target_bus.h"
#include "targets/target_globals.h"
#include "targets/write_behind_bus.h"

namespace qz::targets {

namespace {

// The steps posted on `posted` (a bus that stops at the first failure).
void PostSteps(WriteBehindBus& posted, std::span<const DebugStep> steps) {
    for (const DebugStep& step : steps) {
        if (step.write) {
            posted.Post(step.address, step.value);
        } else {
            posted.PostRead(step.address);
        }
    }
}

// Shows the text of the step that failed, if one did.
bool ShowFailedStep(const WriteBehindBus& posted, std::span<const DebugStep> steps) {
    const std::optional<size_t> failed = posted.FailedPost();
    if (failed) {
        ShowMessageText(steps[*failed].failText);
    }
    return failed.has_value();
}

}  // namespace

bool RunDebugSteps(TargetBus& bus, std::span<const DebugStep> steps) {
    WriteBehindBus posted(bus, WriteBehindBus::OnFailure::Stop);
    PostSteps(posted, steps);
    const bool ok = posted.Flush();
    ShowFailedStep(posted, steps);
    return ok;
}

HaltWait WaitForHalt(TargetBus& bus, int reads) {
    return RunDebugStepsAndWaitForHalt(bus, {}, reads);
}

HaltWait RunDebugStepsAndWaitForHalt(TargetBus& bus, std::span<const DebugStep> steps, int reads) {
    if (reads <= 0) {
        return RunDebugSteps(bus, steps) ? HaltWait::LastReadFailed : HaltWait::StepFailed;
    }
    // The wait's first read flushes the steps: it depends on no reply before it.
    WriteBehindBus posted(bus, WriteBehindBus::OnFailure::Stop);
    PostSteps(posted, steps);
    uint32_t dhcsr = 0;
    bool lastReadOk = static_cast<bool>(posted.ReadWord(kDhcsr, dhcsr));
    if (ShowFailedStep(posted, steps)) {
        return HaltWait::StepFailed;
    }
    // The later reads pass over a failed one: only the last read's outcome counts.
    for (int read = 1;; ++read) {
        if (lastReadOk && (dhcsr & kDhcsrSHalt) != 0) {
            return HaltWait::Halted;
        }
        if (read >= reads) {
            break;
        }
        lastReadOk = static_cast<bool>(bus.ReadWord(kDhcsr, dhcsr));
    }
    return lastReadOk ? HaltWait::NeverHalted : HaltWait::LastReadFailed;
}

}  // namespace qz::targets
