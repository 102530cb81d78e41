// The control side the second-generation controllers share (32305 and 3273 variants): CTL with
// its flash and option locks opened by their key pairs, START and the option start that the
// operations set and end, and STAT's busy bit that ends after a number of status reads.
#pragma once

#include <cstdint>

#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

class SecondGenControl {
public:
    uint32_t ctl = secondgen::kCtlResetValue;
    uint32_t stat = 0;

    // As at reset: both locks closed, no flag, no key half seen.
    void Reset();

    void StartBusy(uint32_t reads);
    // Ends the running operation: busy cleared, the end flag and the start bits as the
    // controller leaves them.
    void CompleteOperation();
    // A read of STAT: the value before the read, which may be the last busy one.
    uint32_t ReadStat(bool stuckBusy);

    void WriteKey(uint32_t value);
    void WriteOptionKey(uint32_t value);
    bool OptionRegistersOpen() const {
        return (ctl & (secondgen::kCtlLock | secondgen::kCtlOptionLock)) == 0;
    }

    // What a CTL write asks of the controller beyond the bits it stores.
    struct CtlRequests {
        bool start = false;
        bool optionStart = false;
        bool optionReload = false;
    };
    // Ignored while LK is set. START and the option start stay as the operations set them; the
    // option lock is set by writing 1 and cleared only by its keys; LK closes both locks. A start
    // while an operation runs ends that one first (the bus stalls until it does).
    CtlRequests WriteCtl(uint32_t value);
    // After an option reload: locked again, nothing running.
    void LockAfterReload();

private:
    uint32_t busyReadsLeft_ = 0;
    bool keyHalfSeen_ = false;
    bool keyLockout_ = false;
    bool optionKeyHalfSeen_ = false;
    bool optionKeyLockout_ = false;
};

}  // namespace qz::sim
