// The debug-authentication side of an Armv8-M core: whether the part implements the Security
// Extension, what its Secure debug enables allow (DAUTHCTRL over the external SPIDEN/SPNIDEN),
// and the DAUTHSTATUS and DHCSR.S_SDE those give. Armv7-M cores have none of it.
#pragma once

#include <cstdint>

namespace qz::sim {

struct Armv8mSecurity {
    bool extension = false;  // Security Extension (TrustZone) implemented
    bool spiden = true;      // the external Secure invasive debug enable
    bool spniden = true;     // the external Secure non-invasive debug enable
};

class Armv8mDebugAuth {
public:
    explicit Armv8mDebugAuth(Armv8mSecurity security = {}) : security_(security) {}

    // Secure invasive debug is allowed (DHCSR.S_SDE); never without the Security Extension.
    bool SecureDebugEnabled() const;
    uint32_t DauthStatus() const;
    uint32_t Dauthctrl() const { return dauthctrl_; }
    // Writable only where the Security Extension exists (Secure privileged state in silicon).
    void WriteDauthctrl(uint32_t value);
    uint32_t Dscsr() const;
    void WriteDscsr(uint32_t value);
    void Reset() {
        dauthctrl_ = 0;
        dscsr_ = 0;
    }

private:
    bool SecureNonInvasiveEnabled() const;

    Armv8mSecurity security_;
    uint32_t dauthctrl_ = 0;
    uint32_t dscsr_ = 0;
};

// True for the CPUID of an Armv8-M core (Cortex-M23, Cortex-M33); Baseline for the Cortex-M23.
bool IsArmv8mCpuid(uint32_t cpuid);
bool IsArmv8mBaselineCpuid(uint32_t cpuid);

}  // namespace qz::sim
