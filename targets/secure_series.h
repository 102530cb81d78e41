// Series 32101 (Armv8-M with TrustZone, secure and non-secure aliases) and its flashless variant
// whose program memory is a serial flash behind the QSPI controller.
#pragma once

#include "targets/qz32mcu.h"

class QZ32MCU_32101 : public QZ32MCU {
public:
    QZ32MCU_32101();

    /* 79 */ virtual int32_t PageIndexOf(uint32_t address);  // same index for both aliases

    uint32_t AliasFMCBase = 0x40022000;  // 0x40022000 non-secure, 0x50022000 secure
    uint8_t SecureMode = 0;              // TrustZone enabled (option status bit 3)
    uint32_t RCUBase = 0;                // set by the alias selection
};

class QZ32MCU_32101_0Flash : public QZ32MCU_32101 {
public:
    QZ32MCU_32101_0Flash();

    uint32_t ActiveQSPIBase = 0x40025800;
    uint32_t QSPIBase = 0x40025800;
    uint32_t SavedClockWord = 0;
    uint32_t SavedQSPISecurityWord = 0;
};
