// Series classes that keep the classic flash controller of QZ32MCU and differ in constructor
// settings (and, in their own sources, in a few replaced operations).
#pragma once

#include "targets/qz32mcu.h"

class QZ32MCU_3201 : public QZ32MCU {};

class QZ32MCU_3203 : public QZ32MCU {};

class QZ32MCU_3205 : public QZ32MCU {
public:
    QZ32MCU_3205();
};

class QZ32MCU_3225 : public QZ32MCU {
public:
    QZ32MCU_3225();
};

class QZ32MCU_32201 : public QZ32MCU {
public:
    QZ32MCU_32201();
    uint32_t SeriesFMCBase = 0x40022000;  // the class's own controller-base copy
};

class QZ32MCU_32301 : public QZ32MCU {
public:
    QZ32MCU_32301();
    int32_t WriteOneTPBytes() override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_32303 : public QZ32MCU {
public:
    QZ32MCU_32303();
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_3231 : public QZ32MCU {
public:
    int32_t HaltCPU() override;
    int32_t ResetAndHaltCPU() override;
};

class QZ32MCU_3231S : public QZ32MCU_3231 {
public:
    QZ32MCU_3231S();
};

class QZ32MCU_3233 : public QZ32MCU {
public:
    QZ32MCU_3233();
};

class QZ32MCU_3233S : public QZ32MCU_3233 {
public:
    QZ32MCU_3233S();
};

class QZ32MCU_3235 : public QZ32MCU {
public:
    QZ32MCU_3235();
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_3237 : public QZ32MCU {
public:
    QZ32MCU_3237();
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_3239 : public QZ32MCU {
public:
    QZ32MCU_3239();
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_3255 : public QZ32MCU {
public:
    QZ32MCU_3255();
    uint32_t SeriesFMCBase = 0x40022000;  // the class's own controller-base copy
};
