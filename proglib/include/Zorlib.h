/* Zorlib: the programming library. The whole programming cycle of a QZ32 target behind flat
 * exports: set-up, connect and recognition, programming, reading and erasing, option bytes, CPU
 * control, core registers, debug-port and JTAG access, chip queries.
 *
 * Calling order of a host:
 *   1. optional setters, at any time: Zorlib_SetMcuDllLoadOutsideFlag, Zorlib_SetInterface,
 *      Zorlib_SetSpeed, Zorlib_ResetBeforeConnect, Zorlib_isInDebug;
 *   2. Zorlib_Init, then Zorlib_GetDeviceCount (room for 20 text pointers), optionally
 *      Zorlib_SelectUSBDevice;
 *   3. Zorlib_Connect and Zorlib_RecognizeTarget, or Zorlib_CheckByPartNo and
 *      Zorlib_ConnectByPartNo;
 *   4. operations, polling Zorlib_GetCurrentOperation, Zorlib_GetLastOperationState and
 *      Zorlib_GetRealTimeProportion for texts and progress;
 *   5. Zorlib_DisConnect, then Zorlib_UnInit.
 *
 * Results: 1 success, 0 failure, unless a function says otherwise. An export that needs the
 * target object (made by Zorlib_Init) answers 0 (null for pointers) without it; a query also
 * needs a connection (Zorlib_GetTargetConnectState nonzero).
 *
 * Texts handed out belong to the library; the caller never frees them. A text pointer stays
 * readable, and reads as one whole text, at least until the calling thread's next call into the
 * library, even while another thread's call replaces the text. The only memory handed to the
 * caller is the array of Zorlib_GetChipNoList, released with free().
 *
 * Operations must not overlap; Zorlib_GetCurrentOperation, Zorlib_GetLastOperationState and
 * Zorlib_GetRealTimeProportion may be polled from another thread while an operation runs.
 */
#ifndef ZORLIB_H
#define ZORLIB_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZORLIB_API __attribute__((visibility("default")))
#else
#define ZORLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Set-up and state ---- */

/* Builds the placeholder target object, initialises the chip-parameter library (unless the host
 * owns it) and the probe library, and lists the probes. 0 when anything fails or no probe is
 * found; then no target object is left. */
ZORLIB_API int32_t Zorlib_Init(void);
/* Releases the probe library, the chip-parameter library (unless the host owns it) and the
 * target object. */
ZORLIB_API int32_t Zorlib_UnInit(void);
/* For a host that is closing: every wait for a routine on the target and every wait for a probe
 * reply, in the running operation and in any later one, ends at its next poll with that step's
 * failure, until the next Zorlib_Init. Only sets flags, so it may be called from another thread
 * or a signal handler. Returns 1. */
ZORLIB_API int32_t Zorlib_RequestStop(void);
/* Writes a pointer to each listed probe serial into serials[0..] (at most 20) and returns the
 * probe count; 0 before Zorlib_Init. */
ZORLIB_API int32_t Zorlib_GetDeviceCount(const char** serials);
/* One character: a list index ("0".."9"). Otherwise a serial (any letter case) at the start of
 * the text. 1 when a probe was selected. */
ZORLIB_API int32_t Zorlib_SelectUSBDevice(const char* text);
ZORLIB_API const char* Zorlib_GetCurDeviceSN(void);
/* wire: 1 SWD, 0 JTAG. Returns 1; a connect after any other value fails with a state that names it. */
ZORLIB_API int32_t Zorlib_SetInterface(int32_t wire);
/* Debug clock in kHz (default 500). Returns 1; a connect after a value outside 1 to 2147483 fails
 * with a state that names it. */
ZORLIB_API int32_t Zorlib_SetSpeed(int32_t kHz);
/* The setters below return the flag they were given. */
ZORLIB_API int32_t Zorlib_ResetBeforeConnect(int32_t flag);
ZORLIB_API int32_t Zorlib_isInDebug(int32_t flag);
/* Nonzero: the host initialises and releases the chip-parameter library itself. */
ZORLIB_API int32_t Zorlib_SetMcuDllLoadOutsideFlag(int32_t flag);
ZORLIB_API int32_t Zorlib_GetMcuDllLoadOutsideFlag(void);
/* Name of the running operation; empty between operations; null when not connected. */
ZORLIB_API const char* Zorlib_GetCurrentOperation(void);
/* Last state or result text; null without a target object. */
ZORLIB_API const char* Zorlib_GetLastOperationState(void);
/* Why the last failed operation failed, as one line ("Cause: ..."), below its state text: the
 * probe stopped answering, the chip refused an address, a flash controller locked or busy. Empty
 * when nothing is known; each operation starts it afresh. Never null. */
ZORLIB_API const char* Zorlib_GetLastFailureCause(void);
/* Progress of the running operation, 0 to 100. */
ZORLIB_API int32_t Zorlib_GetRealTimeProportion(void);
/* -1 without a target object (or after a probe failure), 0 not connected, else connected. */
ZORLIB_API int32_t Zorlib_GetTargetConnectState(void);

/* ---- Connect and recognition ---- */

ZORLIB_API int32_t Zorlib_Connect(void);
ZORLIB_API int32_t Zorlib_RecognizeTarget(void);
/* Nonzero when the chip-parameter library knows the part number (and selects it). */
ZORLIB_API int32_t Zorlib_CheckByPartNo(const char* partNo);
ZORLIB_API int32_t Zorlib_ConnectByPartNo(const char* partNo);
/* Zorlib_GetMCUMapSize part numbers; the caller frees the array with free(), not the texts. */
ZORLIB_API const char** Zorlib_GetChipNoList(void);
ZORLIB_API int32_t Zorlib_GetMCUMapSize(void);
/* The target object stays: Zorlib_GetLastOperationState reads the result afterwards. */
ZORLIB_API int32_t Zorlib_DisConnect(void);
ZORLIB_API int32_t Zorlib_DisconnectMCU(void);
/* Return the connection state: 2 connected again, 3 released. */
ZORLIB_API int32_t Zorlib_AutoConnect_MCU(void);
ZORLIB_API int32_t Zorlib_AutoDisConnect_MCU(void);

/* ---- Programming, reading and erasing ---- */

/* Flash: halt, option bytes, read-protection check, optional erase, reset, programming through
 * the routine in target SRAM, checksum verification. Outside flash: a plain memory write. */
ZORLIB_API int32_t Zorlib_Download(const char* data, uint32_t address, int32_t size, int32_t eraseFirst);
ZORLIB_API int32_t Zorlib_DownloadWithoutSRAM(const char* data, uint32_t address, uint32_t size,
                                              int32_t eraseFirst, int32_t resetFirst);
/* Bytes within one flash page, or outside flash. 2 a flash page was read, changed and
 * rewritten; 1 written; 0 failure. */
ZORLIB_API int32_t Zorlib_Write(const char* data, uint32_t address, int32_t* length, int32_t accessMode);
/* In 1 KB chunks with progress; *length becomes the count read (clamped at the end of flash or
 * SRAM). */
ZORLIB_API int32_t Zorlib_Read(uint8_t* buffer, uint32_t address, int32_t* length);
/* One read of *length bytes, without clamping or progress. Exported under the C++ name of its
 * signature, ZORLIB_EASYREAD_SYMBOL; this declaration binds to it. */
#define ZORLIB_EASYREAD_SYMBOL "_Z15Zorlib_EasyReadPhjPi"
ZORLIB_API int32_t Zorlib_EasyRead(uint8_t* buffer, uint32_t address,
                                   int32_t* length) __asm__(ZORLIB_EASYREAD_SYMBOL);
ZORLIB_API int32_t Zorlib_Erasechip(void);
ZORLIB_API int32_t Zorlib_Erasesector(uint32_t address);
ZORLIB_API int32_t Zorlib_ErasePage(uint32_t address, int32_t size);
/* 0 or 1 flash region type, 2 SRAM, 3 beyond the flash, 4 SRAM side outside the SRAM areas,
 * -1 unmapped or not connected. */
ZORLIB_API int32_t Zorlib_GetDownloadFlashType(uint32_t address, int32_t size);
ZORLIB_API int32_t Zorlib_GetWPStatebyAddress(uint32_t address, int32_t size);
/* Page start (0 when not found); the page size through pageSize. */
ZORLIB_API uint32_t Zorlib_AddressToPageStartAddress(uint32_t address, int32_t* pageSize);
/* -1 when no page holds the address. */
ZORLIB_API int32_t Zorlib_GetPageIndexByFlashPageList(uint32_t address);

/* ---- Option bytes, OTP bytes and read protection ---- */

ZORLIB_API int32_t Zorlib_ConfigReadProtect(int32_t level);
ZORLIB_API int32_t Zorlib_SetOPTBytes(const char* data, int32_t length);
ZORLIB_API int32_t Zorlib_GetOPTBytes(char* buffer, int32_t length);
ZORLIB_API int32_t Zorlib_GetOPTBytesLength(void);
ZORLIB_API int32_t Zorlib_GetOneTPBytesLength(void);
ZORLIB_API int32_t Zorlib_QZ_GetOneTPBytes(void* buffer, int32_t length);
ZORLIB_API int32_t Zorlib_QZ_SetOneTPBytes(const void* data, int32_t length);
ZORLIB_API int32_t Zorlib_CheckReadProtectWork(void);
ZORLIB_API int32_t Zorlib_GetReadProtectFlag(void);
ZORLIB_API int32_t Zorlib_GetActualReadProtectFlag(void);

/* ---- CPU control ---- */

ZORLIB_API int32_t Zorlib_ResetCPU(void);
ZORLIB_API int32_t Zorlib_RunCPU(void);
ZORLIB_API int32_t Zorlib_HaltCPU(void);
/* 1 halted. */
ZORLIB_API int32_t Zorlib_IsHaltCPU(void);
ZORLIB_API int32_t Zorlib_StepCPU(void);
ZORLIB_API int32_t Zorlib_SetPC(uint32_t value);
ZORLIB_API int32_t Zorlib_SetMSP(uint32_t value);
ZORLIB_API int32_t Zorlib_ResetAndHaltCPU(void);

/* ---- Core registers (numbers below 20) ---- */

/* The core register dump as text, at most *length bytes, not terminated; *length = bytes
 * copied. */
ZORLIB_API int32_t Zorlib_GetRegister(char* buffer, int32_t* length);
/* 0 read; 1 not read (not ready, no connection or a number of 20 or more). */
ZORLIB_API int32_t Zorlib_ReadRegister(uint32_t* value, uint32_t index);
ZORLIB_API int32_t Zorlib_WriteRegister(uint32_t value, uint32_t index);
/* Register blocks. Bit i of `selection` names register i (0-19); a selection with a bit of 20 or
 * more names no register and answers 0 with nothing read or written. Both answer 1 when done.
 *
 * Zorlib_ReadRegisters reads the selected registers from the core, then copies the words of
 * registers `first` to 16 into `values`, selected or not: values[k] is register first + k, and
 * `values` must hold 17 - first words (an unselected register's word is the one last read).
 * `first` above 16 or above `selection` answers 0 and copies nothing.
 *
 * Zorlib_WriteRegisters writes each selected register i from values[i]: `values` is indexed by
 * register number, not packed, so it must hold (number of the highest selected register + 1)
 * words; e.g. selection 1 << 5 writes R5 from values[5]. `first` only gates the call: above
 * `selection` it answers 0 and writes nothing. */
ZORLIB_API int32_t Zorlib_ReadRegisters(uint32_t* values, uint32_t first, uint32_t selection);
ZORLIB_API int32_t Zorlib_WriteRegisters(uint32_t* values, uint32_t first, uint32_t selection);

/* ---- Debug port, access ports and memory words ---- */

ZORLIB_API int32_t Zorlib_ReadDP(int32_t reg, uint32_t* value);
ZORLIB_API int32_t Zorlib_WriteDP(int32_t reg, uint32_t value);
ZORLIB_API int32_t Zorlib_ReadAP(int32_t reg, uint32_t* value);
ZORLIB_API int32_t Zorlib_WriteAP(int32_t reg, uint32_t value);
/* Needs no target object: a host may choose the port before it connects. A port outside 0 to 255
 * is refused (0, the selection stays as it was). */
ZORLIB_API int32_t Zorlib_SelectAP(int32_t ap);
/* The access-port table of the last scan: count, number of the last port found, then 255
 * entries of six 32-bit words. Null when not connected. */
ZORLIB_API const void* Zorlib_GetDAP(void);
/* The probe library's result word: 0 success, 1 without a target object. */
ZORLIB_API uint32_t Zorlib_ReadD32(uint32_t address, uint32_t* value);
ZORLIB_API uint32_t Zorlib_WriteD32(uint32_t address, uint32_t value);

/* ---- JTAG chain (JTAG connections only) ---- */

ZORLIB_API int32_t Zorlib_SelectJtagDevice(int32_t index);
/* Room for 10 of each; returns the device count. */
ZORLIB_API int32_t Zorlib_GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths);
ZORLIB_API int32_t Zorlib_WriteIR(int32_t instruction);
ZORLIB_API int32_t Zorlib_WriteDR(uint8_t* tdi, uint8_t* tdo, int32_t bits);

/* ---- Chip queries (0, or null, when not connected) ---- */

ZORLIB_API uint32_t Zorlib_GetFlashBaseAddress(void);
/* KB */
ZORLIB_API int32_t Zorlib_GetFlashSize(void);
/* bytes */
ZORLIB_API int32_t Zorlib_GetPageSize(void);
ZORLIB_API int32_t Zorlib_GetPageNumber(void);
ZORLIB_API uint32_t Zorlib_GetSramBaseAddress(void);
/* KB */
ZORLIB_API int32_t Zorlib_GetSRAMSize(void);
ZORLIB_API uint32_t Zorlib_GetOPTRBaseAdress(void);
ZORLIB_API int32_t Zorlib_GetMCUSeries(void);
/* 4 RISC-V */
ZORLIB_API int32_t Zorlib_GetMCUCore(void);
/* 0 Arm */
ZORLIB_API int32_t Zorlib_GetMCUType(void);
ZORLIB_API const char* Zorlib_GetMCUID(void);
ZORLIB_API const char* Zorlib_GetMCUPartNo(void);
ZORLIB_API const char* Zorlib_GetUID(void);

#ifdef __cplusplus
}
#endif

#endif /* ZORLIB_H */
