// Series 32501 and 32103: RISC-V cores (RISC-V debug 0.13) with the classic controller.
#pragma once

#include "targets/qz32mcu.h"

class QZ32MCU_32501 : public QZ32MCU {
public:
    static constexpr uint32_t kDcsrRegister = 2033;  // CSR number + 65
    static constexpr uint32_t kDpcRegister = 2034;

    QZ32MCU_32501();

    /* 79 */ virtual int32_t WriteTargetMemory(const uint8_t* data, uint32_t address, uint32_t* length);

    uint32_t DebugStatus = 0;  // image of dcsr
    uint32_t DebugPC = 0;      // image of dpc
};

class QZ32MCU_32103 : public QZ32MCU_32501 {
public:
    QZ32MCU_32103();

    uint32_t SeriesFMCBase = 0x40022000;
    uint32_t RCUBase = 0x40023800;
};
