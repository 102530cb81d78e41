// Series 3271: the high-performance series with its controller at 0x52002004 and SRAM for routines
// at 0x24000000.
#pragma once

#include "targets/qz32mcu.h"

class QZ32MCU_3271 : public QZ32MCU {
public:
    QZ32MCU_3271();

    uint32_t ControllerBase = 0x52002004;  // base of every register sequence of this class
};
