// Cortex-M System Control Space registers the simulated core models, with their bits.
// Addresses and values are fixed by the Armv7-M and Armv8-M architectures.
#pragma once

#include <cstdint>

namespace qz::sim::cortexm {

inline constexpr uint32_t kScsBase = 0xE000E000;
inline constexpr uint32_t kScsSize = 0x1000;

// Offsets inside the SCS.
inline constexpr uint32_t kCpuidOffset = 0xD00;
inline constexpr uint32_t kVtorOffset = 0xD08;
inline constexpr uint32_t kAircrOffset = 0xD0C;
inline constexpr uint32_t kDfsrOffset = 0xD30;
inline constexpr uint32_t kDhcsrOffset = 0xDF0;
inline constexpr uint32_t kDcrsrOffset = 0xDF4;
inline constexpr uint32_t kDcrdrOffset = 0xDF8;
inline constexpr uint32_t kDemcrOffset = 0xDFC;

// DHCSR: writes take effect only with the key in bits 31:16.
inline constexpr uint32_t kDhcsrKey = 0xA05F0000;
inline constexpr uint32_t kDhcsrKeyMask = 0xFFFF0000;
inline constexpr uint32_t kDhcsrCDebugEn = 1u << 0;
inline constexpr uint32_t kDhcsrCHalt = 1u << 1;
inline constexpr uint32_t kDhcsrCStep = 1u << 2;
inline constexpr uint32_t kDhcsrCMaskInts = 1u << 3;
inline constexpr uint32_t kDhcsrCSnapStall = 1u << 5;
inline constexpr uint32_t kDhcsrControlBits =
    kDhcsrCDebugEn | kDhcsrCHalt | kDhcsrCStep | kDhcsrCMaskInts | kDhcsrCSnapStall;
inline constexpr uint32_t kDhcsrSRegRdy = 1u << 16;
inline constexpr uint32_t kDhcsrSHalt = 1u << 17;
inline constexpr uint32_t kDhcsrSSleep = 1u << 18;
inline constexpr uint32_t kDhcsrSLockup = 1u << 19;
inline constexpr uint32_t kDhcsrSRetireSt = 1u << 24;
inline constexpr uint32_t kDhcsrSResetSt = 1u << 25;

// DCRSR: register selector and the write flag.
inline constexpr uint32_t kDcrsrRegSelMask = 0x7F;
inline constexpr uint32_t kDcrsrRegWnR = 1u << 16;

// DCRSR register selectors.
inline constexpr uint32_t kRegR0 = 0;
inline constexpr uint32_t kRegSp = 13;
inline constexpr uint32_t kRegLr = 14;
inline constexpr uint32_t kRegPc = 15;  // DebugReturnAddress
inline constexpr uint32_t kRegXpsr = 16;
inline constexpr uint32_t kRegMsp = 17;
inline constexpr uint32_t kRegPsp = 18;
inline constexpr uint32_t kRegSpecial = 20;  // CONTROL 31:24, FAULTMASK 23:16, BASEPRI 15:8, PRIMASK 7:0
inline constexpr uint32_t kRegFpscr = 33;
inline constexpr uint32_t kRegS0 = 64;
inline constexpr uint32_t kRegS31 = 95;

inline constexpr uint32_t kXpsrThumb = 1u << 24;

// DEMCR: the bits the core keeps (vector catches, monitor control, TRCENA).
inline constexpr uint32_t kDemcrVcCoreReset = 1u << 0;
inline constexpr uint32_t kDemcrTrcEna = 1u << 24;
inline constexpr uint32_t kDemcrWritableBits = 0x010F07F1;

// AIRCR: writes need the key; reads show its complement.
inline constexpr uint32_t kAircrVectKey = 0x05FA0000;
inline constexpr uint32_t kAircrVectKeyStat = 0xFA050000;
inline constexpr uint32_t kAircrKeyMask = 0xFFFF0000;
inline constexpr uint32_t kAircrVectReset = 1u << 0;
inline constexpr uint32_t kAircrVectClrActive = 1u << 1;
inline constexpr uint32_t kAircrSysResetReq = 1u << 2;
inline constexpr uint32_t kAircrPriGroupMask = 0x700;

// DFSR: why the core last halted; write 1 to clear.
inline constexpr uint32_t kDfsrHalted = 1u << 0;
inline constexpr uint32_t kDfsrBkpt = 1u << 1;
inline constexpr uint32_t kDfsrVCatch = 1u << 3;
inline constexpr uint32_t kDfsrBits = 0x1F;

inline constexpr uint32_t kCpuidCortexM3 = 0x411FC231;   // Arm Cortex-M3 r1p1
inline constexpr uint32_t kCpuidCortexM4 = 0x410FC241;   // Arm Cortex-M4 r0p1
inline constexpr uint32_t kCpuidCortexM23 = 0x410CD200;  // Arm Cortex-M23 r0p0 (Armv8-M Baseline)
inline constexpr uint32_t kCpuidCortexM33 = 0x410FD210;  // Arm Cortex-M33 r0p0 (Armv8-M Mainline)

// Armv8-M debug registers (offsets inside the SCS) and the DHCSR bits it adds.
// Armv8-M: the coprocessor access control (full access to CP10 and CP11 is 0x00F00000) and the
// Security Attribution Unit's control (ENABLE bit 0, ALLNS bit 1), kept as written.
inline constexpr uint32_t kCpacrOffset = 0xD88;
inline constexpr uint32_t kCpacrWritableBits = 0x00F00000;
inline constexpr uint32_t kSauCtrlOffset = 0xDD0;
inline constexpr uint32_t kSauCtrlWritableBits = 0x3;
inline constexpr uint32_t kDauthctrlOffset = 0xE04;
inline constexpr uint32_t kDscsrOffset = 0xE08;
inline constexpr uint32_t kDauthstatusOffset = 0xFB8;
inline constexpr uint32_t kDdevarchOffset = 0xFBC;
inline constexpr uint32_t kDhcsrSSde = 1u << 20;     // Secure invasive debug enabled
inline constexpr uint32_t kDhcsrSNsuide = 1u << 21;  // unprivileged debug extension only: RAZ here
// DAUTHCTRL: the internal enables replace the external SPIDEN/SPNIDEN when their select bit is set.
inline constexpr uint32_t kDauthctrlSpidenSel = 1u << 0;
inline constexpr uint32_t kDauthctrlIntSpiden = 1u << 1;
inline constexpr uint32_t kDauthctrlSpnidenSel = 1u << 2;
inline constexpr uint32_t kDauthctrlIntSpniden = 1u << 3;
inline constexpr uint32_t kDauthctrlWritable = 0xF;
// DSCSR: SBRSELEN and SBRSEL written by the debugger; CDS shows the Secure state.
inline constexpr uint32_t kDscsrWritable = 0x3;
inline constexpr uint32_t kDscsrCds = 1u << 16;
// DDEVARCH of an Armv8-M debug architecture (Arm, present, v2, part 0xA04).
inline constexpr uint32_t kDdevarchArmv8m = 0x47702A04;
// AIRCR of Armv8-M: no VECTRESET; SYSRESETREQS (Secure only) besides SYSRESETREQ.
inline constexpr uint32_t kAircrSysResetReqS = 1u << 3;

}  // namespace qz::sim::cortexm
