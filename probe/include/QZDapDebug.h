/* Debug exports of the probe library: link set-up and identification, raw JTAG scans, the
 * debug back end, Arm debug-port, access-port and core registers, and target memory.
 * Every function returns 0 for success and a result word otherwise unless it says so. */
#ifndef QZDAP_DEBUG_H
#define QZDAP_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QZDAP_EXPORT
#define QZDAP_EXPORT __attribute__((visibility("default")))
#endif

/* wire: 1 SWD, 0 JTAG, 2 cJTAG; any other wire fails with 0x20020000 before doing anything. */
QZDAP_EXPORT uint32_t HIDDev_DAP_Configure(int wire, int32_t clockHz);
/* ids: 256 words of the caller. */
QZDAP_EXPORT uint32_t HIDDev_DAP_List(uint32_t* ids, int* count);
/* Drives nRESET low (0) or high (1); fails when the pin does not read back at that level. */
QZDAP_EXPORT uint32_t HIDDev_SWJ_Pins(int level);

QZDAP_EXPORT uint32_t QZDAP_SelectJtagDevice(int index);
/* Returns the number of leading nonzero IDCODEs copied (at most 10); irLengths may be null. */
QZDAP_EXPORT int QZDAP_GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths);
QZDAP_EXPORT uint32_t QZDAP_WriteIR(uint8_t instruction);
/* Every one of the bits is captured into tdo ((bits + 7) / 8 bytes). */
QZDAP_EXPORT uint32_t QZDAP_WriteDR(uint8_t* tdi, uint8_t* tdo, uint8_t bits);

/* mode 0 Arm, otherwise RISC-V. */
QZDAP_EXPORT uint32_t QZDAP_DebugInit(int mode);
QZDAP_EXPORT uint32_t QZDAP_DebugDeInit(void);
QZDAP_EXPORT uint32_t QZDAP_InitAP(void);

QZDAP_EXPORT uint32_t QZDAP_SelectAP(int ap);
QZDAP_EXPORT uint32_t QZDAP_ReadDP(uint8_t reg, uint32_t* value);
/* A SELECT write (reg 0x8) makes bits 31:24 of the value the current access port. */
QZDAP_EXPORT uint32_t QZDAP_WriteDP(uint8_t reg, uint32_t value);
QZDAP_EXPORT uint32_t QZDAP_ReadAP(uint8_t reg, uint32_t* value);
QZDAP_EXPORT uint32_t QZDAP_WriteAP(uint8_t reg, uint32_t value);
/* mask bits 0-20 core registers (coreRegs[bit]), 31 FPSCR (coreRegs[31]), 32-63 S0-S31
 * (fpRegs[bit - 32]). */
QZDAP_EXPORT uint32_t QZDAP_GetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask);
QZDAP_EXPORT uint32_t QZDAP_SetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask);

QZDAP_EXPORT uint32_t QZDAP_ReadD32(uint32_t address, uint32_t* value);
QZDAP_EXPORT uint32_t QZDAP_ReadD16(uint32_t address, uint16_t* value);
QZDAP_EXPORT uint32_t QZDAP_ReadD8(uint32_t address, uint8_t* value);
QZDAP_EXPORT uint32_t QZDAP_WriteD32(uint32_t address, uint32_t value);
QZDAP_EXPORT uint32_t QZDAP_WriteD16(uint32_t address, uint16_t value);
QZDAP_EXPORT uint32_t QZDAP_WriteD8(uint32_t address, uint8_t value);
/* Word blocks: length a nonzero multiple of 4, at most 0x300000. */
QZDAP_EXPORT uint32_t QZDAP_ReadBlock(uint32_t address, uint8_t* buffer, uint32_t length);
QZDAP_EXPORT uint32_t QZDAP_WriteBlock(uint32_t address, uint8_t* buffer, uint32_t length);
/* Any alignment and length; *address ends at the first byte not transferred. */
QZDAP_EXPORT uint32_t QZDAP_ReadMem(uint32_t* address, uint8_t* buffer, uint32_t length);
QZDAP_EXPORT uint32_t QZDAP_WriteMem(uint32_t* address, uint8_t* buffer, uint32_t length, int fenceAfter);

#ifdef __cplusplus
}
#endif

#endif
