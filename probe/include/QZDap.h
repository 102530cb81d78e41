/* QZDap: the probe library. Finds Zorvek probes on USB (HID and bulk), opens one and carries
 * CMSIS-DAP and the probe's vendor commands.
 *
 * Calling order: QZDAP_DLL_Init; HIDDev_GetDeviceNum; HIDDev_SelectIndex with a listed serial;
 * HIDDev_Open; ... ; HIDDev_Close; QZDAP_DLL_DeInit. The library serves one probe at a time per
 * process and must be called from one thread at a time.
 *
 * Results: unless stated otherwise, 0 is success and anything else a result word:
 *   1 a needed object is missing (no device list, no open device) or a serial was not found;
 *   2..255 the nonzero status byte of a probe reply; 0x300 no reply; 0x400 write failed;
 *   0x600 open failed; 0x700 the stop request ended the wait for a reply; 0x20020000 bad argument.
 * Callers test zero or nonzero.
 *
 * A reply is waited for 5 s at most (50 reads of 100 ms). After a reply that did not come, or
 * one that was not its request's, the next request first brings the probe back in step
 * (DAP_TransferAbort and DAP_Info); a probe that does not answer that either fails every request
 * at once with 0x300 until it is opened again.
 *
 * Setting QZDAP_VUSB to the simulator's socket makes the library use its virtual USB bus.
 * The probe vendor id is the environment variable QZDAP_VENDOR_ID, else "VendorId=" in the file
 * QZDap.conf beside the program, else 0xFFFE.
 */
#ifndef QZDAP_H
#define QZDAP_H

#include <stdint.h>

#include "QZDapAccess.h"

#if defined(__GNUC__)
#define QZDAP_API __attribute__((visibility("default")))
#else
#define QZDAP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of serial buffers HIDDev_GetDeviceNum fills, and the size of each. Buffers 0-9 are HID
 * probes, 10-19 bulk probes. */
#define QZDAP_SERIAL_SLOTS 20
#define QZDAP_SERIAL_SIZE 1024

/* The largest reply a transport delivers, from the echoed command byte on. Every reply buffer
 * passed to QZDAP_Commands must hold this many bytes. */
#define QZDAP_MAX_REPLY 512

/* Takes this process's handle of the cross-process probe lock. 1 success, 0 failure. First call. */
QZDAP_API int32_t QZDAP_DLL_Init(void);

/* Releases the probe, the device list and the lock handle. Returns 1. */
QZDAP_API int32_t QZDAP_DLL_DeInit(void);

/* Lists the probes (an open probe is released first; nothing is sent to it). Returns their number;
 * -1 when there is none, leaving the buffers untouched. Otherwise buffer i (0-9) receives HID
 * serial i and buffer 10+i bulk serial i, QZDAP_SERIAL_SIZE bytes each, and the buffers beyond
 * each transport's count are zero-filled. `serials` points to QZDAP_SERIAL_SLOTS buffers. */
QZDAP_API int32_t HIDDev_GetDeviceNum(char** serials);

/* Makes the first listed probe whose serial equals `serial` (exactly) the current one.
 * 0 found; 1 not found (an empty text never matches). */
QZDAP_API uint32_t HIDDev_SelectIndex(const char* serial);

/* The current probe's serial text, valid until the next HIDDev_GetDeviceNum or QZDAP_DLL_DeInit;
 * null before the first HIDDev_GetDeviceNum. */
QZDAP_API const char* HIDDev_GetCurDeviceSN(void);

/* Opens the current probe and greets it (DAP_Info 0x01, 0x02, 0xFF, 0xFE; connect indicator on).
 * 0; 0x600 when it cannot be opened or its report lengths are unusable; else the word of the
 * first failing DAP_Info. */
QZDAP_API uint32_t HIDDev_Open(void);

/* The stop request: a wait for a reply that goes on (a read that brought nothing), the one under
 * way and every later one, ends at once with 0x700 until QZDAP_ClearStopRequest. A lone flag store, so it may
 * be called from another thread or a signal handler (Ctrl-C, a progress dialog's Esc). The next request after
 * a stopped wait first brings the probe back in step. */
QZDAP_API void QZDAP_RequestStop(void);
QZDAP_API void QZDAP_ClearStopRequest(void);

/* When the system refused to open a probe's device node for lack of permission since the last
 * HIDDev_GetDeviceNum or HIDDev_Open: a line naming the node and the udev rule that grants it;
 * otherwise "". Valid until the next of those calls. */
QZDAP_API const char* HIDDev_GetOpenRefusal(void);

/* Transport of the probe opened last: 0 HID, 1 bulk; -1 before the first HIDDev_GetDeviceNum. */
QZDAP_API int32_t HIDDev_GetUSBType(void);

/* The current probe's USB product id, low byte first, into `out`: min(length, 2) bytes.
 * `index` is not used. 0; 0x20000001 when the id cannot be read; 1 before HIDDev_GetDeviceNum. */
QZDAP_API uint32_t HIDDev_Product(int32_t index, char* out, int32_t length);

/* Says goodbye (HID: DAP_Disconnect and indicator off) and releases the probe.
 * 0, 0x300 or 0x400; 0 when nothing was listed. */
QZDAP_API uint32_t HIDDev_Close(void);

/* Raw exchange, serialised across processes: sends `count` requests in order and copies each
 * reply, from its echoed command byte on, into replies[i] (never more bytes than were received,
 * at most QZDAP_MAX_REPLY; each reply buffer must hold QZDAP_MAX_REPLY bytes) and its length into
 * replyLengths[i] (an output). A request longer than the probe's packet allows (64 bytes on HID,
 * 508 on bulk) is cut to that length. 0; 0x400; 0x300; the first nonzero status byte of a reply
 * (that reply is not copied, later requests are not sent); 1 with no open probe (nothing sent);
 * 0x20020000 for a negative count or length or a missing buffer (nothing sent). */
QZDAP_API uint32_t QZDAP_Commands(int32_t count, uint8_t** requests, int32_t* requestLengths,
                                  uint8_t** replies, int32_t* replyLengths);

/* ---- Link set-up, target identification, JTAG scans, debug back end, registers, memory ----
 * After HIDDev_Open: HIDDev_DAP_Configure; optionally HIDDev_SWJ_Pins(0); HIDDev_DAP_List;
 * QZDAP_DebugInit; on Arm an access-port scan (QZDAP_WriteDP of SELECT, QZDAP_ReadAP),
 * QZDAP_SelectAP, QZDAP_InitAP; memory and register calls; QZDAP_DebugDeInit; HIDDev_Close.
 * Further result words: 0x100 a switching sequence or the JTAG chain scan failed; 0x1017
 * DAP_TransferConfigure refused; 0x20000000 | ack a refused transfer (2 WAIT, 4 FAULT, 7 no
 * acknowledge, 0x11 value mismatch); 0x20030000 debug power-up/down not acknowledged within
 * 1000 ms; 0x20040000 | x ABORT failed or a debug-port access failed again; 0x20050004 a FAULT,
 * cleared; 0x20050007 no acknowledge, target identified again; (CTRL/STAT & 0xFFFF0000) |
 * 0x20050000 a sticky error found and cleared; 0x20070000 | x identification switching failed.
 * Memory calls answer 1 before QZDAP_DebugInit; register calls answer 1 outside Arm mode. */

/* wire: 1 SWD, 0 JTAG, 2 cJTAG; any other wire fails with 0x20020000 before doing anything. */
QZDAP_API uint32_t HIDDev_DAP_Configure(int32_t wire, int32_t clockHz);
/* ids: 256 words of the caller. */
QZDAP_API uint32_t HIDDev_DAP_List(uint32_t* ids, int32_t* count);
/* Drives nRESET low (0) or high (1); fails when the pin does not read back at that level. */
QZDAP_API uint32_t HIDDev_SWJ_Pins(int32_t level);

QZDAP_API uint32_t QZDAP_SelectJtagDevice(int32_t index);
/* Returns the number of leading nonzero IDCODEs copied (at most 10); irLengths may be null. */
QZDAP_API int32_t QZDAP_GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths);
QZDAP_API uint32_t QZDAP_WriteIR(uint8_t instruction);
/* Every one of the bits is captured into tdo ((bits + 7) / 8 bytes). */
QZDAP_API uint32_t QZDAP_WriteDR(uint8_t* tdi, uint8_t* tdo, uint8_t bits);

/* mode 0 Arm, otherwise RISC-V. */
QZDAP_API uint32_t QZDAP_DebugInit(int32_t mode);
QZDAP_API uint32_t QZDAP_DebugDeInit(void);
QZDAP_API uint32_t QZDAP_InitAP(void);

/* ap 0 to 255; any other value is refused (0x20020000, nothing sent). */
QZDAP_API uint32_t QZDAP_SelectAP(int32_t ap);
QZDAP_API uint32_t QZDAP_ReadDP(uint8_t reg, uint32_t* value);
/* A SELECT write (reg 0x8) makes bits 31:24 of the value the current access port. */
QZDAP_API uint32_t QZDAP_WriteDP(uint8_t reg, uint32_t value);
QZDAP_API uint32_t QZDAP_ReadAP(uint8_t reg, uint32_t* value);
QZDAP_API uint32_t QZDAP_WriteAP(uint8_t reg, uint32_t value);
/* The IDR of access ports 0 to count - 1 (count at most 256) into idrs: per port a SELECT write
 * of bank 0xF and an IDR read, as QZDAP_WriteDP and QZDAP_ReadAP make them, many ports per
 * packet. SELECT and the current access port end at the last port read. 0 or the first failure. */
QZDAP_API uint32_t QZDAP_ReadAPIDRs(uint32_t* idrs, int32_t count);
/* mask bits 0-20 core registers (coreRegs[bit]), 31 FPSCR (coreRegs[31]), 32-63 S0-S31
 * (fpRegs[bit - 32]). */
QZDAP_API uint32_t QZDAP_GetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask);
QZDAP_API uint32_t QZDAP_SetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask);

QZDAP_API uint32_t QZDAP_ReadD32(uint32_t address, uint32_t* value);
QZDAP_API uint32_t QZDAP_ReadD16(uint32_t address, uint16_t* value);
QZDAP_API uint32_t QZDAP_ReadD8(uint32_t address, uint8_t* value);
QZDAP_API uint32_t QZDAP_WriteD32(uint32_t address, uint32_t value);
QZDAP_API uint32_t QZDAP_WriteD16(uint32_t address, uint16_t value);
QZDAP_API uint32_t QZDAP_WriteD8(uint32_t address, uint8_t value);
/* Word blocks: length a nonzero multiple of 4, at most 0x300000. */
QZDAP_API uint32_t QZDAP_ReadBlock(uint32_t address, uint8_t* buffer, uint32_t length);
QZDAP_API uint32_t QZDAP_WriteBlock(uint32_t address, uint8_t* buffer, uint32_t length);
/* Any alignment and length; *address ends at the first byte not transferred. */
QZDAP_API uint32_t QZDAP_ReadMem(uint32_t* address, uint8_t* buffer, uint32_t length);
/* fenceAfter 1 (RISC-V): after a write that stored at least one word block, the hart runs
 * fence.i and fence once. */
QZDAP_API uint32_t QZDAP_WriteMem(uint32_t* address, uint8_t* buffer, uint32_t length, int32_t fenceAfter);

/* Runs the accesses in order, each with the transfers and the answer of its single call, and
 * stops after the first that fails (the later ones are not run). On an Arm SWD link the transfers
 * of neighbouring accesses share packets, as many as the probe's packet size takes; a word-aligned
 * READMEM or WRITEMEM of whole words within one block transfer is packed (the transfers of the
 * accesses behind a WRITEMEM start in its last packet when that packet can go as one
 * DAP_Transfer), others run as their single call. Returns the index of the first failed access,
 * or count when every one succeeded; -1 for a negative count, a missing list or buffer, or an
 * unknown kind (nothing sent). */
QZDAP_API int32_t QZDAP_RunAccesses(QZDAP_Access* accesses, int32_t count);

/* RISC-V debug module 0.13, hart 0. Each answers 1 outside RISC-V mode (QZDAP_DebugInit(1)),
 * except QZDAP_RISCV013_IsHalted, which answers 0 there; 0 is success, 1 any failure. */
QZDAP_API uint32_t QZDAP_RISCV013_Halt(void);
/* Under the probe lock: 0 when the hart is halted, 1 when not. */
QZDAP_API uint32_t QZDAP_RISCV013_IsHalted(void);
/* Resume a halted hart; 1 when it was running or did not acknowledge. */
QZDAP_API uint32_t QZDAP_RISCV013_Run(void);
/* One step: the caller sets dcsr.step (register 2033) before. */
QZDAP_API uint32_t QZDAP_RISCV013_Step(void);
/* Hart reset (or a debug-module reset where hartreset is not implemented); 0 when every hart
 * reports it was reset. */
QZDAP_API uint32_t QZDAP_RISCV013_Reset(void);
/* 32-bit abstract register access: 0-31 x0-x31, 33-64 f0-f31, 65-4160 CSR 0x000-0xFFF
 * (dcsr 2033, dpc 2034). */
QZDAP_API uint32_t QZDAP_RISCV013_ReadRegister(uint32_t* value, uint32_t regno);
QZDAP_API uint32_t QZDAP_RISCV013_WriteRegister(uint32_t* value, uint32_t regno);

#ifdef __cplusplus
}
#endif

#endif /* QZDAP_H */
