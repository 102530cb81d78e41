#include "sim/core/armv8m_debug.h"

#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

using namespace cortexm;

namespace {

constexpr uint32_t kPartCortexM23 = 0xD20;
constexpr uint32_t kPartCortexM33 = 0xD21;

// DAUTHSTATUS field values: not implemented, implemented and disabled, implemented and enabled.
constexpr uint32_t kAuthAbsent = 0b00;
constexpr uint32_t kAuthDisabled = 0b10;
constexpr uint32_t kAuthEnabled = 0b11;

constexpr uint32_t PartOf(uint32_t cpuid) {
    return (cpuid >> 4) & 0xFFF;
}

}  // namespace

bool Armv8mDebugAuth::SecureDebugEnabled() const {
    if (!security_.extension) {
        return false;
    }
    return (dauthctrl_ & kDauthctrlSpidenSel) ? (dauthctrl_ & kDauthctrlIntSpiden) != 0 : security_.spiden;
}

bool Armv8mDebugAuth::SecureNonInvasiveEnabled() const {
    if (SecureDebugEnabled()) {
        return true;  // invasive debug implies non-invasive debug
    }
    return (dauthctrl_ & kDauthctrlSpnidenSel) ? (dauthctrl_ & kDauthctrlIntSpniden) != 0 : security_.spniden;
}

// NSID 1:0 and NSNID 3:2 (always enabled: halting debug of Non-secure state), SID 5:4, SNID 7:6.
uint32_t Armv8mDebugAuth::DauthStatus() const {
    uint32_t value = kAuthEnabled | kAuthEnabled << 2;
    if (!security_.extension) {
        return value | kAuthAbsent << 4 | kAuthAbsent << 6;
    }
    value |= (SecureDebugEnabled() ? kAuthEnabled : kAuthDisabled) << 4;
    value |= (SecureNonInvasiveEnabled() ? kAuthEnabled : kAuthDisabled) << 6;
    return value;
}

void Armv8mDebugAuth::WriteDauthctrl(uint32_t value) {
    if (security_.extension) {
        dauthctrl_ = value & kDauthctrlWritable;
    }
}

// The core of this model always runs in the Secure state when the extension exists.
uint32_t Armv8mDebugAuth::Dscsr() const {
    return security_.extension ? (dscsr_ | kDscsrCds) : 0;
}

void Armv8mDebugAuth::WriteDscsr(uint32_t value) {
    if (security_.extension) {
        dscsr_ = value & kDscsrWritable;
    }
}

bool IsArmv8mCpuid(uint32_t cpuid) {
    return PartOf(cpuid) == kPartCortexM23 || PartOf(cpuid) == kPartCortexM33;
}

bool IsArmv8mBaselineCpuid(uint32_t cpuid) {
    return PartOf(cpuid) == kPartCortexM23;
}

}  // namespace qz::sim
