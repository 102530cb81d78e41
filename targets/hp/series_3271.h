// Series 3271: the high-performance series with its controller at 0x52002004 and SRAM for routines
// at 0x24000000, 32-byte flash words, a DCRP and an SCR area besides write protection, and an OTP
// controller at 0x40022800.
#pragma once

#include <vector>

#include "targets/qz32mcu.h"

class QZ32MCU_3271 : public QZ32MCU {
public:
    QZ32MCU_3271();

    /* 9 */ int32_t ResetAndHaltCPU() override;
    /* 15 */ int32_t RecognizeTarget(int32_t tellUser) override;
    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 22 */ int32_t ReadOPTBytes() override;
    /* 24 */ int32_t ReadOneTPPieces() override;
    /* 26 */ int32_t UnlockBank0() override;
    /* 27 */ int32_t UnlockBank1() override;
    /* 28 */ int32_t UnlockOPTBytes() override;
    /* 29 */ int32_t EraseChip() override;
    /* 32 */ int32_t EraseRange(uint32_t address, uint32_t length) override;
    /* 33 */ int32_t ErasePageAt(uint32_t address) override;
    /* 37 */ int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 41 */ int32_t StopWindowWatchdog() override;
    /* 42 */ int32_t ArmFreeWatchdog() override;
    /* 46 */ int32_t FreezePeripherals() override;
    /* 47 */ int32_t UnfreezePeripherals() override;
    /* 60 */ int32_t WriteOPTBytes() override;
    /* 61 */ int32_t WriteOneTPBytes() override;
    /* 62 */ int32_t ReadActualReadProtect() override;
    /* 69 */ int32_t BuildWPRegions() override;
    /* 70 */ int32_t ReadWPState() override;
    /* 75 */ int32_t ResetSRAMRegions() override;

    // The DCRP and SCR areas: −1 when none (end below start), 0 when start = end, otherwise
    // end − start + 1 with both outputs set; −2 when the register cannot be read.
    int32_t ReadDCRPRange(uint32_t& start, uint32_t& end);
    int32_t ReadSCRRange(uint32_t& start, uint32_t& end);
    // Reads `bytes` of the OTP from `offset` into OneTPBuffer at the same offset; 0 for an offset or
    // range the OTP does not have, a failed access or a read that never ends.
    int32_t ReadOTPItem(uint32_t offset, uint32_t bytes);

    uint32_t ControllerBase = 0x52002004;  // base of every register sequence of this class

protected:
    // The option start: puts the written option words in force, then resets and halts the core.
    // False when the reset-and-halt failed.
    bool StartOptionBytes();
    // The OTP words this class reads and writes, into `buffer` (OneTPSize bytes).
    bool ReadOTPInto(uint32_t offset, uint32_t bytes, std::vector<uint8_t>& buffer);
    bool ReadOTPPiecesInto(std::vector<uint8_t>& buffer);
};
