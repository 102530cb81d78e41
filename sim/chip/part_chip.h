// A simulated chip made from a part number of the chip table (chipdb/chip_models.h): the classic
// chip (core, SRAM, flash with the classic controller, clock, watchdog and debug-freeze
// registers) with the part's sizes, CPUID, identification words at its series' address, the
// SRAM-size word and the unique id. Faults make the core or a target routine misbehave.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/dual/hsm_core.h"

namespace qz::sim {

// What a routine in SRAM seems to do when a fault is injected (forced after every slice).
enum class RoutineFault : uint8_t {
    None,
    NeverAnswers,            // the mailbox status stays 0 (running)
    ErrorStatus,             // the mailbox status reads 3 (error)
    ReadPointerOutsideRing,  // the read pointer leaves the ring buffer once the routine took its command
    ReadPointerStuck,        // the read pointer shows the ring start once the routine took its command
    // A programming routine is told one unit more than the host sends: it takes every block and
    // then waits for its last one for ever (the status stays running).
    StallsBeforeLastBlock,
};

struct PartChipFaults {
    bool neverHalts = false;             // halt requests, steps and vector catch are ignored
    bool regReadyNeverSet = false;       // core-register transfers never complete
    bool resumeRefused = false;          // a DHCSR write that lets the halted core run faults
    bool registerWritesRefused = false;  // DCRSR writes that write a register fault
    bool sramWritesRefused = false;      // the debugger cannot write SRAM
    RoutineFault routine = RoutineFault::None;
};

struct PartChipConfig {
    std::string part;
    std::optional<std::array<uint32_t, 3>> uid;  // else derived from the part's index
    // Replaces the identification words (e.g. to hide the chip from recognition by id).
    std::optional<std::array<uint32_t, 2>> idWords;
    // Replaces the CPUID of the part's core (e.g. a core no series uses); Arm parts only.
    std::optional<uint32_t> cpuid;
    // Replaces the flash size (KB) that the information block shows (e.g. a blank 0xFFFF).
    std::optional<uint16_t> flashSizeWord;
    uint32_t sliceInstructions = 10000;  // instructions the core runs per probe packet
    // Armv8-M parts with the Security Extension: the external Secure debug enables (SPIDEN, SPNIDEN).
    bool secureDebug = true;
    // Accesses to peripheral registers the model does not implement fault on the bus instead of
    // reading 0 and dropping writes (they are reported either way).
    bool unmodelledAreBusErrors = false;
    // Debugger reads of the unique id fault while read protection is in force (system memory
    // protected with the flash).
    bool uidReadProtected = false;
    PartChipFaults faults;
};

// The mailbox of the target routines (SRAM base + 0x7E0).
inline constexpr uint32_t kMailboxOffset = 0x7E0;
inline constexpr uint32_t kMailboxStatus = 0x00;
inline constexpr uint32_t kMailboxCommand = 0x04;
inline constexpr uint32_t kMailboxCount = 0x08;
inline constexpr uint32_t kMailboxWritePointer = 0x10;
inline constexpr uint32_t kMailboxReadPointer = 0x14;

// The classic chip's configuration for a part; throws std::invalid_argument when the part is
// not in the table or is not a part this model can stand for (Arm with a classic memory map).
// `core` (filled once the core exists) lets fault rules ask whether it is halted.
ClassicChipConfig ClassicConfigForPart(const PartChipConfig& config,
                                       std::shared_ptr<CortexMCore*> core = nullptr);

class PartChip {
public:
    // Maps the chip on `bus`, which must outlive it.
    PartChip(MemoryBus& bus, const PartChipConfig& config);

    const chipdb::ChipModel& Model() const { return *model_; }
    ClassicChip& Chip() { return chip_; }
    CortexMCore& Core() { return chip_.Core(); }
    // The second core of a dual-core part (its bus view goes behind access port 2), or null.
    HsmCore* Hsm() { return hsm_.get(); }

    // nRESET: holds every core of the chip in reset while asserted.
    void SetResetLine(bool asserted);

    // Once per probe packet: follows the nRESET level, then lets each core run one slice.
    void AfterPacket(bool resetLineLow);
    // RISC-V parts: after a slice the running hart took (the routine faults).
    void AfterHartSlice();
    bool IsRiscv() const { return model_->coreKind != 0; }

private:
    void ApplyReadPointerFault(uint32_t sramBase, uint32_t& slicesSinceCommand);
    void ArmCoreFaults(CortexMCore& core, const PartChipConfig& config, uint32_t sramBase);
    void ArmStallBeforeLastBlock();

    MemoryBus& bus_;
    const chipdb::ChipModel* model_;
    PartChipFaults faults_;
    // The core, for the fault rules made before it exists.
    std::shared_ptr<CortexMCore*> core_ = std::make_shared<CortexMCore*>(nullptr);
    ClassicChip chip_;
    std::unique_ptr<HsmCore> hsm_;
    uint32_t slicesSinceCommand_ = 0;
    uint32_t hsmSlicesSinceCommand_ = 0;
};

}  // namespace qz::sim
