// ADIv5 debug-port register addresses and bits.
#pragma once

#include <cstdint>

namespace qz::sim {

// A[3:2] of a DP access.
inline constexpr uint8_t kDpDpidr = 0x0;  // read DPIDR; on SWD a write is ABORT
inline constexpr uint8_t kDpCtrlStat = 0x4;
inline constexpr uint8_t kDpSelect = 0x8;  // on SWD a read is RESEND
inline constexpr uint8_t kDpRdbuff = 0xC;  // on SWD a write is TARGETSEL (DPv2)

inline constexpr uint32_t kCsysPwrUpAck = 1u << 31;
inline constexpr uint32_t kCsysPwrUpReq = 1u << 30;
inline constexpr uint32_t kCdbgPwrUpAck = 1u << 29;
inline constexpr uint32_t kCdbgPwrUpReq = 1u << 28;
inline constexpr uint32_t kCdbgRstAck = 1u << 27;
inline constexpr uint32_t kCdbgRstReq = 1u << 26;
inline constexpr uint32_t kWdataErr = 1u << 7;
inline constexpr uint32_t kReadOk = 1u << 6;
inline constexpr uint32_t kStickyErr = 1u << 5;
inline constexpr uint32_t kStickyCmp = 1u << 4;
inline constexpr uint32_t kStickyOrun = 1u << 1;
inline constexpr uint32_t kOrunDetect = 1u << 0;
// Writable control fields: the requests, TRNCNT, MASKLANE, TRNMODE and ORUNDETECT.
inline constexpr uint32_t kCtrlStatWritable = 0x54FFFF0D;
inline constexpr uint32_t kStickyFlags = kStickyErr | kStickyCmp | kStickyOrun | kWdataErr;

// DLCR (SW-DP, DP 0x4 bank 1): bit 6 reads as one, TURNROUND in bits 9:8.
inline constexpr uint32_t kDlcrReset = 0x00000040;
inline constexpr uint32_t kDlcrTurnround = 0x00000300;

inline constexpr uint32_t kAbortDapAbort = 1u << 0;
inline constexpr uint32_t kAbortStkCmpClr = 1u << 1;
inline constexpr uint32_t kAbortStkErrClr = 1u << 2;
inline constexpr uint32_t kAbortWdErrClr = 1u << 3;
inline constexpr uint32_t kAbortOrunErrClr = 1u << 4;

// DPBANKSEL values of register 0x4 (TARGETID and DLPIDR on a DPv2 only), and their fixed bits.
inline constexpr uint32_t kDpBankCtrlStat = 0;
inline constexpr uint32_t kDpBankDlcr = 1;
inline constexpr uint32_t kDpBankTargetId = 2;
inline constexpr uint32_t kDpBankDlpidr = 3;
inline constexpr uint32_t kDlpidrProtocolV2 = 0x1;  // SWD protocol version 2 (multi-drop)
inline constexpr uint32_t kTargetSelInstanceShift = 28;
inline constexpr uint32_t kTargetIdMask = 0x0FFFFFFF;  // TARGETSEL names TARGETID bits 27:0

inline constexpr uint32_t kSelectApSelShift = 24;
inline constexpr uint32_t kSelectApBankMask = 0xF0;
inline constexpr uint32_t kSelectDpBankMask = 0x0F;

// Acknowledges as CMSIS-DAP reports them (the SWD ACK bits read first bit first).
inline constexpr uint8_t kAckOk = 1;
inline constexpr uint8_t kAckWait = 2;
inline constexpr uint8_t kAckFault = 4;
inline constexpr uint8_t kAckNone = 7;

}  // namespace qz::sim
