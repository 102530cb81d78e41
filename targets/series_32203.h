// Series 32203: the dual-core series (main core and HSM core) with the two-bank controller at
// 0x49002014 and a flash layout rebuilt from its HSM option register.
#pragma once

#include "targets/series_3271.h"

class QZ32MCU_32203 : public QZ32MCU_3271 {
public:
    QZ32MCU_32203();

    // (from register flag, mode, size code): rebuilds the page list and flash regions.
    /* 79 */ virtual int32_t RebuildLayout(int32_t fromArguments, int32_t mode, int32_t sizeCode);

    int32_t HSMSizeCode = -1;
    uint32_t SecondWWDGTBase = 0x4000DC00;  // no operation uses the second watchdogs
    uint32_t SecondFWDGTBase = 0x4000E000;
    uint32_t BankControllerBase = 0x49002014;
    uint32_t HSMAreaSize = 0;
    uint32_t HSMAreaAStart = 0;
    uint32_t HSMAreaBStart = 0;
    uint32_t HSMAreaAEnd = 0;  // exclusive
    uint32_t HSMAreaBEnd = 0;  // exclusive
    int32_t HSMOnly = 0;
    int32_t HSMEnable = 0;
};
