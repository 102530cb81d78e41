// ADIv5 debug-port and MEM-AP registers and the Armv7-M/Armv8-M debug registers the Arm back
// end uses.
#pragma once

#include <cstdint>

namespace qz::probe::arm {

// Debug-port registers (address within the DP).
inline constexpr uint8_t kDpIdcode = 0x0;
inline constexpr uint8_t kDpCtrlStat = 0x4;
inline constexpr uint8_t kDpSelect = 0x8;
inline constexpr uint8_t kDpRdbuff = 0xC;

// CTRL/STAT bits.
inline constexpr uint32_t kCsysPwrUpAck = 1u << 31;
inline constexpr uint32_t kCsysPwrUpReq = 1u << 30;
inline constexpr uint32_t kCdbgPwrUpAck = 1u << 29;
inline constexpr uint32_t kCdbgPwrUpReq = 1u << 28;
inline constexpr uint32_t kCdbgRstReq = 1u << 26;
inline constexpr uint32_t kWDataErr = 1u << 7;
inline constexpr uint32_t kStickyErr = 1u << 5;
inline constexpr uint32_t kStickyCmp = 1u << 4;
inline constexpr uint32_t kStickyOrun = 1u << 1;
inline constexpr uint32_t kPowerUpReqs = kCsysPwrUpReq | kCdbgPwrUpReq;
inline constexpr uint32_t kPowerUpAcks = kCsysPwrUpAck | kCdbgPwrUpAck;

// ABORT bits.
inline constexpr uint32_t kAbortDapAbort = 1u << 0;
inline constexpr uint32_t kAbortStkCmpClr = 1u << 1;
inline constexpr uint32_t kAbortStkErrClr = 1u << 2;
inline constexpr uint32_t kAbortWdErrClr = 1u << 3;
inline constexpr uint32_t kAbortOrunErrClr = 1u << 4;
inline constexpr uint32_t kAbortErrors = kAbortStkErrClr | kAbortWdErrClr;
inline constexpr uint32_t kAbortAll = kAbortStkCmpClr | kAbortStkErrClr | kAbortWdErrClr | kAbortOrunErrClr;

inline constexpr uint32_t kSelectApShift = 24;
inline constexpr uint32_t kSelectBank1 = 0x10;

// MEM-AP registers and CSW fields.
inline constexpr uint8_t kApCsw = 0x00;
inline constexpr uint8_t kApTar = 0x04;
inline constexpr uint8_t kApDrw = 0x0C;
inline constexpr uint32_t kCswSizeMask = 0x07;
inline constexpr uint32_t kCswAddrIncMask = 0x30;
inline constexpr uint32_t kCswSize8 = 0x0;
inline constexpr uint32_t kCswSize16 = 0x1;
inline constexpr uint32_t kCswSize32 = 0x2;
inline constexpr uint32_t kCswAddrIncSingle = 0x10;
inline constexpr uint32_t kCswMasterDebug = 0x20000000;
inline constexpr uint32_t kCswHprotData = 0x03000000;
// TAR auto-increment is only guaranteed within a 1 KB block.
inline constexpr uint32_t kTarAutoIncBlock = 1024;

// Transfer request bytes: APnDP and A[3:2].
inline constexpr uint8_t kReqApTar = 0x05;  // AP 0x04 (bank 0), AP 0x14 BD1 (bank 1)
inline constexpr uint8_t kReqApDrw = 0x0D;  // AP 0x0C
inline constexpr uint8_t kReqApBd0 = 0x01;  // AP 0x10 (bank 1)
inline constexpr uint8_t kReqApBd2 = 0x09;  // AP 0x18 (bank 1)
inline constexpr uint8_t kReqDpSelect = 0x08;
inline constexpr uint8_t kReqDpCtrlStat = 0x04;
inline constexpr uint8_t kReqDpRdbuff = 0x0C;
inline constexpr uint8_t kReqApCsw = 0x01;
inline constexpr uint8_t kReqMatchMask = 0x20;

// Core debug registers, reached through the banked data registers with TAR = DHCSR.
inline constexpr uint32_t kDhcsr = 0xE000EDF0;
inline constexpr uint32_t kDhcsrSRegRdy = 1u << 16;
inline constexpr uint32_t kDcrsrRegWnR = 1u << 16;
inline constexpr uint32_t kDcrsrFpscr = 0x21;
inline constexpr uint32_t kDcrsrS0 = 0x40;

}  // namespace qz::probe::arm
