// Series 32101 (Armv8-M with TrustZone, secure and non-secure aliases) and its flashless variant
// whose program memory is a serial flash behind the QSPI controller.
#pragma once

#include "targets/fmc_steps.h"
#include "targets/qz32mcu.h"

class QZ32MCU_32101 : public QZ32MCU {
public:
    // Option word 8: the secure page range the class opens around secure operations.
    static constexpr uint32_t kSecureRangeAll = 0x03FF0000;   // pages 0 to 1023
    static constexpr uint32_t kSecureRangeNone = 0x000003FF;  // start above end: no page

    QZ32MCU_32101();

    /* 12 */ int32_t GetRangeKind(uint32_t address, uint32_t length) override;
    /* 19 */ int32_t ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) override;
    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 22 */ int32_t ReadOPTBytes() override;
    /* 24 */ int32_t ReadOneTPPieces() override;
    /* 25 */ int32_t UnlockFlash() override;
    /* 29 */ int32_t EraseChip() override;
    /* 32 */ int32_t EraseRange(uint32_t address, uint32_t length) override;
    /* 33 */ int32_t ErasePageAt(uint32_t address) override;
    /* 34 */ int32_t BlankCheck(uint32_t address, uint32_t length, uint32_t& result) override;
    /* 37 */ int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 38 */ int32_t ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 39 */ int32_t MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) override;
    /* 41 */ int32_t StopWindowWatchdog() override;
    /* 42 */ int32_t ArmFreeWatchdog() override;
    /* 46 */ int32_t FreezePeripherals() override;
    /* 47 */ int32_t UnfreezePeripherals() override;
    /* 60 */ int32_t WriteOPTBytes() override;
    /* 61 */ int32_t WriteOneTPBytes() override;
    /* 62 */ int32_t ReadActualReadProtect() override;
    /* 74 */ int32_t ResetFlashRegions() override;
    /* 79 */ virtual int32_t PageIndexOf(uint32_t address);  // same index for both aliases

    // The SAU set so that the debugger's accesses are secure (and the secure controller alias),
    // or non-secure (and the non-secure alias).
    void SelectSecureFMC();
    void SelectNonSecureFMC();
    // SecureMode and every alias member from OBSTAT bit 3 (TrustZone enabled).
    void SelectAliasesByOptionStatus();
    // Writes option word 8 when it differs; 1 when it reads back as the value.
    int32_t SetSecureRange(uint32_t value);
    int32_t SecureRangeAll() { return SetSecureRange(kSecureRangeAll); }
    int32_t SecureRangeNone() { return SetSecureRange(kSecureRangeNone); }
    int32_t ClearOptionErrors();
    int32_t UnlockNonSecure();
    int32_t UnlockSecure();
    int32_t UnlockOptionWrite();
    int32_t IsSecurePage(uint32_t address);
    // One e-fuse item into OneTPBuffer (indices 0 to 3 are words, the others bytes); 0 for an
    // index that is no item or a read that does not end.
    int32_t ReadEfuseItem(uint32_t index, uint32_t bytes);
    // Programs one 4-byte item when the chip's differs, and reads it back; 1 when it holds `word`.
    int32_t WriteEfuseItem(uint32_t index, uint32_t word);

    uint32_t AliasFMCBase = 0x40022000;  // 0x40022000 non-secure, 0x50022000 secure
    uint8_t SecureMode = 0;              // TrustZone enabled (option status bit 3)
    uint32_t RCUBase = 0;                // set by the alias selection

private:
    // One side of the controller: the non-secure registers or their secure twins (offsets from
    // AliasFMCBase), with its address register, the key pairs its unlock may take and the
    // status reads of the option-change waits (shorter before a change than after its start).
    struct Side : qz::targets::fmcsteps::ControllerMap {
        uint32_t addr;
        bool secure;
        int32_t unlockPairs;
        int32_t optionIdleReads;    // the wait for idle before an option change
        int32_t optionCommitReads;  // the wait after the option start
    };
    static const Side kNonSecureSide;
    static const Side kSecureSide;

    void SwitchSecurity(uint32_t first, uint32_t then, uint32_t fmc);
    int32_t UnlockSide(const Side& side);
    // Waits for the side to be idle and clears a status that is not 0; false when it stays busy
    // or keeps flags.
    bool SideIdleAndClear(const Side& side, uint32_t& stat);
    // After an operation's busy wait: false (flags written back) when any of 0x1C is set.
    bool SideFlagsClear(const Side& side);
    int32_t MassErase(const Side& side);
    int32_t ErasePageOn(const Side& side, uint32_t address);
    int32_t EraseRangeOn(const Side& side, uint32_t address, uint32_t length);
    int32_t ProgramDirectOn(const Side& side, const uint8_t* data, uint32_t length, uint32_t address);
    // Commits the option registers (start, wait, reload) and confirms the protection level.
    int32_t CommitOptions();
    // The busy waits before an option change on both sides, the flags cleared, the three unlocks.
    int32_t PrepareOptionChange();
    // Programs one 4-byte item from `bytes` (the buffer's layout) with write mode and the e-fuse
    // clock on; false when a programming poll runs out. Write mode and the clock end off.
    bool ProgramEfuseItem(uint32_t index, const uint8_t* bytes, int32_t polls);
};

// One QSPI command as the host sends it: the phases present are those whose mode is not 0
// (1: one line); sizes are the controller's field values (2: 24-bit address).
struct QSPICommandRecord {
    uint32_t instruction = 0;
    uint32_t address = 0;
    uint32_t alternateBytes = 0;
    uint32_t addressSize = 0;
    uint32_t alternateSize = 0;
    uint32_t dummyCycles = 0;
    uint32_t instructionMode = 0;
    uint32_t addressMode = 0;
    uint32_t alternateMode = 0;
    uint32_t dataMode = 0;
    uint32_t dataLength = 0;  // bytes
    uint32_t reserved = 0;
};

// The flashless variant: its program memory is a serial NOR flash behind the QSPI controller,
// mapped at FlashBase (flash offset = address - FlashBase), erased and programmed by QSPI
// commands from the host or by a routine that drives the controller itself
// (flashless_series.cpp, qspi_commands.cpp, qspi_flash.cpp, qspi_routine.cpp). The protection
// and the TrustZone state live in e-fuse words 2 and 1; it has no option registers to write.
class QZ32MCU_32101_0Flash : public QZ32MCU_32101 {
public:
    QZ32MCU_32101_0Flash();

    /* 15 */ int32_t RecognizeTarget(int32_t tellUser) override;
    /* 19 */ int32_t ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) override;
    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 22 */ int32_t ReadOPTBytes() override;
    /* 29 */ int32_t EraseChip() override;
    /* 32 */ int32_t EraseRange(uint32_t address, uint32_t length) override;
    /* 33 */ int32_t ErasePageAt(uint32_t address) override;
    /* 34 */ int32_t BlankCheck(uint32_t address, uint32_t length, uint32_t& result) override;
    /* 37 */ int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 38 */ int32_t ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 39 */ int32_t MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) override;
    // Bytes in the serial flash (word writes): programmed as they are where their cells are
    // erased, else their sector is read, erased and programmed back with them (2).
    /* 44 */ int32_t WriteBytes(const uint8_t* data, uint32_t address, uint32_t& length,
                                int32_t accessMode) override;
    // The serial flash's pages are its erase sectors.
    /* 50 */ uint32_t GetPageInfo(uint32_t address, uint32_t& size) override;
    /* 60 */ int32_t WriteOPTBytes() override;

    // SecureMode from bit 0 of e-fuse word 1, and the aliases with it; 0 when the read fails
    // (the aliases are left as they were).
    int32_t SelectAliasesByEfuse();

    // QSPI steps; each 1, or 0 when a probe access fails or a wait runs out.
    int32_t SaveClockWords();
    int32_t QSPIInit();
    int32_t QSPISetupTransfer(const QSPICommandRecord& record, uint32_t functionalMode);
    int32_t QSPICommand(const QSPICommandRecord& record);
    // Polls the flash's status with `record`'s instruction until (status & mask) matches, at most
    // `reads` status reads with `sleepMs` after each that does not match.
    int32_t QSPIAutoPoll(QSPICommandRecord record, uint32_t match, uint32_t mask, uint32_t dataLength,
                         uint32_t matchMode, int32_t reads, uint32_t sleepMs);
    // Waits for the flash's busy bit to clear, within `reads` status reads.
    int32_t QSPIWaitReady(int32_t reads = kPageProgramReads, uint32_t sleepMs = 0);
    int32_t QSPIWriteEnable();
    // The data phase of the transfer set up last: `length` bytes into `buffer` / from `bytes`.
    int32_t QSPIReadData(uint8_t* buffer, uint32_t length);
    int32_t QSPIWriteData(const uint8_t* bytes, uint32_t length);
    // Programs up to one serial-flash page at `flashOffset`.
    int32_t QSPIPageProgram(uint32_t flashOffset, uint32_t count, const uint8_t* bytes);
    // FlashEnd, PageSize, FlashKB and PageCount from the identification's size code; 0 (FlashKB
    // 0) when it cannot be read or names more than the 24-bit addresses reach.
    int32_t LoadQSPIGeometry();

    uint32_t ActiveQSPIBase = 0x40025800;
    uint32_t QSPIBase = 0x40025800;
    uint32_t SavedClockWord = 0;
    uint32_t SavedQSPISecurityWord = 0;
    // Passes of a routine run in which the routine takes nothing (ring full, or the last words
    // handed over), 10 ms apart, before it ends as "programming timeout!".
    int32_t QSPIRoutineIdlePasses = 300;

    static constexpr int32_t kPageProgramReads = 1000;

private:
    // True when [address, address + length) lies inside the serial flash.
    bool InsideFlash(uint32_t address, uint64_t length) const;
    int32_t WriteSecurityWord(uint32_t value);
    // HaltCPU, the saved words and QSPIInit, each failure with its text.
    int32_t HaltAndInitQSPI();
};
