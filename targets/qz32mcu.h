// QZ32MCU: the target object through which the system drives one chip. The virtual operations
// below are the 79 slots in their binding order (slot 0 is the destructor); series classes
// replace single slots and append their own after slot 78.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "targets/chunk_read_ahead.h"
#include "targets/debug_core.h"
#include "targets/failure_cause.h"
#include "targets/progress_state.h"
#include "targets/simple_str.h"
#include "targets/target_bus.h"
#include "targets/target_records.h"

// The flash-controller steps around a programming run (offsets from ActiveFMCBase): the
// status words that `statClear` is written to before the data streams, and the control
// words whose PG bit is cleared at the end. The default is the classic two banks.
struct RoutineFlashSteps {
    uint32_t statOffsets[2] = {0x0C, 0x4C};
    int32_t statCount = 2;
    uint32_t statClear = 0x14;
    uint32_t ctlOffsets[2] = {0x10, 0x50};
    int32_t ctlCount = 2;
    // Where the image, the mailbox and the ring go: 0 for SRAMBase (a series may run its routine
    // from another alias of the SRAM).
    uint32_t routineBase = 0;
    // Whether the host opens the controller before streaming (false: the routine does it).
    bool unlockFirst = true;
    uint32_t pgBit = 1u << 0;
    // Whether the host stops and arms the watchdogs before the run and reloads the independent
    // watchdog while it waits (a routine that reloads it itself needs neither).
    bool hostWatchdog = true;
    // With `hostWatchdog`: false when the host only reloads the independent watchdog while it
    // waits and leaves both watchdogs as they are before the run.
    bool prepareWatchdogs = true;
    // Whether the status words are cleared between writing the core registers and the start,
    // instead of after the command (the routine then starts on a clean controller).
    bool clearStatusBeforeRun = false;
    // Slept after each block written to the ring when the probe is a bulk probe.
    uint32_t bulkProbeBlockSleepMs = 0;
    // Not 0: the image is loaded and started here, at its first byte, with MSP left as it is (a
    // routine that sets its own stack); 0: loaded at SRAMBase, MSP and PC from its header.
    uint32_t startAddress = 0;
    // The start lets the core run, halts it, reads its registers and runs it again before the
    // first command (a halt failing here ends the run at once, with no end steps).
    bool restartOnce = false;
    // While the ring stays full: halt the core, read its registers, the mailbox and the
    // controller's status and control words at these offsets, and let it run again.
    bool diagnoseFullRing = false;
    uint32_t diagnoseOffsets[2] = {0, 0};
};

// Where a check routine (blank check, checksum) runs: 0 for SRAMBase with MSP and PC from the
// image's header; `startAddress` as in RoutineFlashSteps; `resetFirst` resets and halts the core
// before loading (else it is only halted).
struct CheckRoutineSteps {
    uint32_t routineBase = 0;
    uint32_t startAddress = 0;
    bool resetFirst = true;
};

class QZ32MCU {
public:
    static constexpr int32_t kCoreRegisterWords = 20;
    static constexpr int32_t kFloatRegisterWords = 32;
    static constexpr int32_t kSecondBankFirstPage = 256;  // page indices of bank 1 start here

    QZ32MCU();
    QZ32MCU(const QZ32MCU&) = delete;
    QZ32MCU& operator=(const QZ32MCU&) = delete;

    // ---- Slots, in order ----
    /* 0 */ virtual ~QZ32MCU();
    /* 1 */ virtual int32_t ConnectProbe();
    /* 2 */ virtual int32_t DisconnectProbe();
    /* 3 */ virtual int32_t InitTarget();
    /* 4 */ virtual int32_t DebugInit();
    /* 5 */ virtual int32_t DebugDeInit();
    /* 6 */ virtual int32_t RunCPU();
    /* 7 */ virtual int32_t HaltCPU();
    /* 8 */ virtual int32_t StepCPU();
    /* 9 */ virtual int32_t ResetAndHaltCPU();
    /* 10 */ virtual int32_t ReadCoreRegisters();
    /* 11 */ virtual SimpleStr FormatCoreRegisters();
    /* 12 */ virtual int32_t GetRangeKind(uint32_t address, uint32_t length);
    /* 13 */ virtual int32_t GetRangeSubtype(uint32_t address, uint32_t length);
    /* 14 */ virtual int32_t WriteCoreRegisters();
    /* 15 */ virtual int32_t RecognizeTarget(int32_t tellUser);
    /* 16 */ virtual int32_t ReadSRAMSize();
    /* 17 */ virtual int32_t ReadUID();
    /* 18 */ virtual int32_t ReadWholeFlash(uint8_t* buffer);
    /* 19 */ virtual int32_t ReadRange(uint32_t address, uint32_t length, uint8_t* buffer);
    /* 20 */ virtual int32_t ResetCPU();
    /* 21 */ virtual int32_t ConfigReadProtect(int32_t level);
    /* 22 */ virtual int32_t ReadOPTBytes();
    /* 23 */ virtual int32_t ReadOneTPBytes(uint8_t* buffer);
    /* 24 */ virtual int32_t ReadOneTPPieces();
    /* 25 */ virtual int32_t UnlockFlash();
    /* 26 */ virtual int32_t UnlockBank0();
    /* 27 */ virtual int32_t UnlockBank1();
    /* 28 */ virtual int32_t UnlockOPTBytes();
    /* 29 */ virtual int32_t EraseChip();
    /* 30 */ virtual int32_t EraseBank0();
    /* 31 */ virtual int32_t EraseBank1();
    /* 32 */ virtual int32_t EraseRange(uint32_t address, uint32_t length);
    /* 33 */ virtual int32_t ErasePageAt(uint32_t address);
    /* 34 */ virtual int32_t BlankCheck(uint32_t address, uint32_t length, uint32_t& result);
    /* 35 */ virtual int32_t ErasePageBank0(uint32_t address);
    /* 36 */ virtual int32_t ErasePageBank1(uint32_t address);
    /* 37 */ virtual int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address);
    /* 38 */ virtual int32_t ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address);
    /* 39 */ virtual int32_t MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum);
    /* 40 */ virtual int32_t WriteRAM(const uint8_t* data, uint32_t length, uint32_t address);
    /* 41 */ virtual int32_t StopWindowWatchdog();
    /* 42 */ virtual int32_t ArmFreeWatchdog();
    /* 43 */ virtual int32_t FeedFreeWatchdog();
    /* 44 */ virtual int32_t WriteBytes(const uint8_t* data, uint32_t address, uint32_t& length,
                                        int32_t accessMode);
    /* 45 */ virtual int32_t ClearDebugEnable();
    /* 46 */ virtual int32_t FreezePeripherals();
    /* 47 */ virtual int32_t UnfreezePeripherals();
    /* 48 */ virtual int32_t IsHaltCPU();
    /* 49 */ virtual void RaiseTargetClock();
    /* 50 */ virtual uint32_t GetPageInfo(uint32_t address, uint32_t& size);
    /* 51 */ virtual int32_t GetPageIndexInfo(uint32_t address, uint32_t& size, uint32_t& start);
    /* 52 */ virtual int32_t BuildPageList();
    /* 53 */ virtual int32_t BuildUniformPageList();
    /* 54 */ virtual int32_t Reconnect();
    /* 55 */ virtual int32_t PauseConnection();
    /* 56 */ virtual int32_t SetPC(uint32_t value);
    /* 57 */ virtual int32_t GetPC(uint32_t& value);
    /* 58 */ virtual int32_t SetMSP(uint32_t value);
    /* 59 */ virtual int32_t GetMSP(uint32_t& value);
    /* 60 */ virtual int32_t WriteOPTBytes();
    /* 61 */ virtual int32_t WriteOneTPBytes();
    /* 62 */ virtual int32_t ReadActualReadProtect();
    /* 63 */ virtual int32_t CheckReadProtectWork();
    /* 64 */ virtual int32_t ClearResetVectorCatch();
    /* 65 */ virtual int32_t WriteRegister(uint32_t value, uint32_t registerNumber);
    /* 66 */ virtual int32_t ReadRegister(uint32_t& value, uint32_t registerNumber);
    /* 67 */ virtual int32_t ReadRegisters(uint32_t* buffer, uint32_t firstIndex, uint32_t registerMask);
    /* 68 */ virtual int32_t WriteRegisters(const uint32_t* buffer, uint32_t firstIndex,
                                            uint32_t registerMask);
    /* 69 */ virtual int32_t BuildWPRegions();
    /* 70 */ virtual int32_t ReadWPState();
    /* 71 */ virtual int32_t IsRangeWriteProtected(uint32_t address, uint32_t length);
    /* 72 */ virtual int32_t AddFlashRegion(uint32_t start, uint32_t end, uint32_t type, uint32_t subtype);
    /* 73 */ virtual int32_t AddSRAMRegion(uint32_t start, uint32_t end, uint32_t type);
    /* 74 */ virtual int32_t ResetFlashRegions();
    /* 75 */ virtual int32_t ResetSRAMRegions();
    /* 76 */ virtual int32_t OPTByteOffset(uint32_t address);
    /* 77 */ virtual void PutOPTBytes(const uint8_t* values, uint32_t byteCount, uint32_t address);
    /* 78 */ virtual int32_t IsSpecialAddress(uint32_t address);

    // ---- Plain operations ----
    // Progress of long operations (on the shared progress block).
    void StartProgress(int64_t total) { ProgressState->Start(total); }
    void UpdateProgress() { ProgressState->Update(); }
    void AddProgress(int64_t amount) { ProgressState->Add(amount); }
    void FinishProgress() { ProgressState->Finish(); }

    // Reads the selected chip's parameters from the chip-parameter library; returns 1.
    int32_t LoadChipParameters();
    // Codes, sizes and counts 0, PartNumber empty, MCUIdWords {0, 0xFFFFFFFF}.
    void ClearChipParameters();
    // Connect and identification: the access-port scan fills AccessPortTable and chooses
    // SelectedAP; the three recognisers select the chip in the chip-parameter library.
    int32_t ScanAccessPorts();
    int32_t RecognizeByIdRegisters();
    int32_t RecognizeByPartNo();
    int32_t RecognizeByCoreType();
    // The identity step that ends a recognition: the chip-parameter library selects the part that
    // MCUIdWords name (0 when it knows none), then TakeSelectedPart; 1.
    int32_t TakePartByIdWords();
    // LoadChipParameters, then FlashEnd and SRAMEnd from the selected part's sizes.
    void TakeSelectedPart();
    // 1 when the probe library accepts the serial as the current probe.
    static int32_t SelectProbeByIndex(const char* serial);

    // ReadRange stops the window watchdog and arms the free one (unless InDebugFlag), reads, then
    // feeds the free watchdog. A read of many chunks sets the watchdogs up once in this scope;
    // each ReadRange inside it only reads and feeds.
    class ReadWatchdogsScope {
    public:
        explicit ReadWatchdogsScope(QZ32MCU& target);
        // The same for a read of [address, address + length) whose chunks, each ending at a
        // `chunkBytes` boundary, ReadRange is then asked for in order: where ReadRange and
        // FeedFreeWatchdog are this class's own and the probe library is the bus, the chunks
        // and their feeds are read ahead a window at a time in one access list.
        ReadWatchdogsScope(QZ32MCU& target, uint32_t address, uint32_t length, uint32_t chunkBytes);
        ~ReadWatchdogsScope();
        ReadWatchdogsScope(const ReadWatchdogsScope&) = delete;
        ReadWatchdogsScope& operator=(const ReadWatchdogsScope&) = delete;

    private:
        QZ32MCU& target_;
    };

    // The write FeedFreeWatchdog makes, and whether it makes only that one: then the feed may
    // travel in an access list with its neighbours.
    qz::targets::BusAccess FreeWatchdogFeed() const;
    bool FeedIsKeyWrite() const { return feedIsKeyWrite_; }

    // The memory bus the flash and option sequences reach the chip through: the probe library
    // unless another is put in its place (which must outlive the object, or be replaced first).
    qz::targets::TargetBus& Bus() const { return *bus_; }
    void UseBus(qz::targets::TargetBus& bus) { bus_ = &bus; }
    // The debug side the core control reaches the chip through, on the same terms as Bus().
    qz::targets::DebugCore& Core() const { return *core_; }
    void UseCore(qz::targets::DebugCore& core) { core_ = &core; }

    // Streams `length` bytes through the programming routine and the ring buffer.
    int32_t RunProgramRoutine(const uint8_t* data, uint32_t length, uint32_t address, int32_t unitBits,
                              const RoutineFlashSteps& steps = RoutineFlashSteps{});

    // The blank check and the checksum run where `steps` says (BlankCheck and MemoryCheck run
    // them with the default steps).
    int32_t RunBlankCheck(uint32_t address, uint32_t length, uint32_t& result,
                          const CheckRoutineSteps& steps);
    int32_t RunMemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum,
                           const CheckRoutineSteps& steps);

    // Replaces the option-byte image with `size` bytes of `fill` and sets OPTBytesSize.
    void SetOPTBytesImage(int32_t size, uint8_t fill);
    // A new OTP buffer of `size` bytes (zero) whose first word is `firstWord`; sets OneTPSize.
    void SetOneTPBuffer(int32_t size, uint32_t firstWord);

    // ---- Data model, in declaration order ----
    uint32_t CoreRegisterImage[kCoreRegisterWords + kFloatRegisterWords] = {};
    int32_t ReadProtectRequested = 0;
    int32_t ReadProtectActual = 0;
    // Read-protection levels ConfigReadProtect defines run from 0 to this one (0 none, 1, 2).
    int32_t HighestReadProtectLevel = 2;
    int32_t WPPresent = 0;
    uint32_t FlashBase = 0x08000000;
    uint32_t FlashEnd = 0x08300000;  // until the chip is recognised
    uint32_t Bank1Start = 0x08080000;
    SimpleStr FlashBaseText;
    uint32_t SRAMBase = 0x20000000;
    SimpleStr SRAMBaseText;
    uint32_t SRAMEnd = 0;
    uint32_t DataFlashStart = 0x08800000;
    uint32_t DataFlashEnd = 0x0880FFFF;
    // ChipParameters block (LoadChipParameters / ClearChipParameters).
    int32_t SeriesCode = 0;
    int32_t CoreCode = 0;
    uint32_t MCUIdWords[2] = {0, 0xFFFFFFFF};
    SimpleStr PartNumber;
    uint32_t FlashKB = 0;
    uint32_t PagesPerSector = 0;
    uint32_t PageSize = 0;
    uint32_t PageCount = 0;
    uint16_t SRAMKB = 0;
    uint32_t Bank1PageCount = 0;
    uint32_t Bank2PageCount = 0;
    // End of the ChipParameters block.
    SimpleStr UIDText;
    uint32_t TargetIdCode = 0;
    RoutineImage ProgramRoutine;
    int32_t ProgramUnitBits = 32;
    // The controller steps around ProgramBySRAM's run (from the series table).
    RoutineFlashSteps ProgramSteps;
    RoutineImage BlankCheckRoutine;
    RoutineImage ChecksumRoutine;
    uint32_t BlankCheckCommand = 2;  // the command word the blank-check image takes
    uint32_t FMCBase = 0x40022000;
    uint32_t WWDGTBase = 0x40002C00;
    uint32_t FWDGTBase = 0x40003000;
    uint32_t OPTBytesBase = 0x1FFFF800;
    uint32_t OneTPBase = 0;  // 0 = none
    uint32_t OptionRegBase = 0;
    int32_t OneTPSize = 0;
    uint32_t UIDAddress = 0x1FFFF7E8;
    uint32_t Bank1PageSize = 4096;
    uint32_t ActiveFMCBase = 0x40022000;
    uint32_t ActiveWWDGTBase = 0x40002C00;
    uint32_t ActiveFWDGTBase = 0x40003000;
    std::vector<uint8_t> OPTBytesImage;
    // Whether OPTBytesImage may be written to the chip: set by a successful ReadOPTBytes, by a
    // caller that hands over a complete image (the programming library's setter, the option-byte
    // editor's Reset); cleared by a failed read. WriteOPTBytes refuses while it is false.
    bool OPTBytesImageValid = false;
    std::vector<uint8_t> OneTPBuffer;  // empty = none
    // Shared so that a progress display can keep reading it after the object is replaced; a new
    // current object takes over the block in use (ReplaceCurrentTarget), never while it is current.
    std::shared_ptr<ProgressBlock> ProgressState = std::make_shared<ProgressBlock>();
    int32_t ConnectionState = 0;  // 0 none, 2 connected, 3 temporarily released
    int32_t OPTBytesSize = 16;
    int32_t CoreKind = 0;  // 0 Arm, 1 RISC-V, 2 the second RISC-V kind
    int32_t UniformPages = 0;
    int32_t ExtraAddressWindow = 0;
    uint32_t ExtraAddressStart = 0;
    int32_t WPRegionCount = 32;
    uint32_t WPRegionSize = 4096;
    std::map<int32_t, WPRegion> WPRegions;
    std::vector<PageRecord> PageList;
    int32_t ErasePollLimit = 10000;
    std::vector<ExtraRegion> ExtraRegions;
    std::vector<FlashRegion> FlashRegions;
    std::vector<SRAMRegion> SRAMRegions;
    int32_t ConnectUnderReset = 0;
    // Why the flash's size could not be read at recognition (every flash range is then refused);
    // nothing when it was read or comes from the chip table.
    qz::targets::FailureCause FlashGeometryFailure;

protected:
    // ArmFreeWatchdog with the low-speed oscillator's control word (enable bit 0, stable bit 1)
    // at `oscillator`.
    int32_t ArmFreeWatchdogAt(uint32_t oscillator);
    // The free watchdog armed with its longest period, once the low-speed oscillator at
    // `oscillator` (bit 0 enable, bit 1 stable) reads stable within `oscillatorReads` reads.
    int32_t ArmFreeWatchdogWith(uint32_t oscillator, int32_t oscillatorReads);

    // The page index of an address by the bank rule (bank 1 from 256); none below the flash base,
    // for a page size of 0, or past the index range.
    bool ComputePageIndex(uint32_t address, int32_t& index) const;

    // False in a class whose FeedFreeWatchdog is more or other than the key write
    // (FreeWatchdogFeed): its reads and ring steps then feed through FeedFreeWatchdog alone.
    bool feedIsKeyWrite_ = true;
    // False in a class whose ReadActualReadProtect reads other than the classic controller's
    // OBSTAT word: ReadOPTBytes then makes no read of that word beside the option bytes.
    bool readProtectIsObStat_ = true;
    // ReadProtectActual from a read OBSTAT word; 1.
    int32_t AcceptReadProtectStatus(uint32_t obstat);

private:
    qz::targets::TargetBus* bus_ = &qz::targets::ProbeBus();
    qz::targets::DebugCore* core_ = &qz::targets::ProbeDebugCore();
    bool readWatchdogsSetUp_ = false;                         // inside a ReadWatchdogsScope
    std::shared_ptr<qz::targets::ChunkReadAhead> readAhead_;  // inside a ranged ReadWatchdogsScope
    void PrepareWatchdogsForRead();
};
