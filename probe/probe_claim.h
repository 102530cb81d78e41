// Holds an opened probe for this process alone, from open to close. A HID probe can be opened
// by several processes at once, and a second program's greeting would reset the link under the
// first one's download: the claim, a per-probe lock file, refuses the second opener instead.
#pragma once

#include "platform/lock_file.h"

#include <string>

namespace qz::probe {

class ProbeClaim {
public:
    ProbeClaim() = default;
    ~ProbeClaim() { Release(); }  // also at the end of the process, so no lock file is left
    ProbeClaim(const ProbeClaim&) = delete;
    ProbeClaim& operator=(const ProbeClaim&) = delete;

    // Takes the probe with this serial on the bus named `bus` (empty: real USB). False when
    // another process holds it or the lock cannot be used; `Problem()` then says why.
    bool Take(const std::string& serial, const std::string& bus);
    void Release();
    bool Held() const { return lock_.IsOpen(); }
    const std::string& Problem() const { return problem_; }

    // The lock name of a probe: its serial (characters other than letters, digits, '-' and
    // '_' as '_') and a hash of the bus name and the serial's exact bytes.
    static std::string LockName(const std::string& serial, const std::string& bus);

private:
    platform::LockFile lock_;
    std::string problem_;
};

}  // namespace qz::probe
