// The programming library's own state beside the target families' globals: the probe list, the
// flag that the host owns the chip-parameter library, and the progress block published to
// threads that poll while an export runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "targets/qz32mcu.h"

namespace zorlib {

inline constexpr int32_t kProbeSlots = 20;
inline constexpr int32_t kSerialBytes = 1024;

// Nonzero: the host initialises and releases the chip-parameter library itself.
extern int32_t McuDllLoadOutsideFlag;
// List index -> serial text (pooled: never freed, so a pointer handed out stays readable).
extern std::map<int32_t, const char*> ProbeList;
// The count the probe library reported at the last Zorlib_Init.
extern int32_t ProbeCount;

// The debug clock and wire the setters accept as they were given (the setters still answer 1), and
// what a connect says when the probe cannot use them: empty when it can.
inline constexpr int32_t kMaxDebugClockKHz = 2147483;  // the largest clock the probe's Hz word holds
extern int32_t RequestedSpeedKHz;
extern int32_t RequestedInterface;
std::string UnusableLinkText();

// Replaces CurrentTarget (none when `target` is empty) through ReplaceCurrentTarget: the new object
// takes over the progress block in use. Every replacement of the target object in this library
// goes through here.
void SetCurrentTarget(std::unique_ptr<QZ32MCU> target);

// The progress block of the target object as last published; empty without a target object.
// Safe from any thread: the block outlives the object it belonged to for as long as it is held.
std::shared_ptr<ProgressBlock> PublishedProgress();

// Runs `body`, turning any exception into `fallback`: no exception crosses a C export.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

}  // namespace zorlib
