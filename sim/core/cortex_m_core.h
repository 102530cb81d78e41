// A Cortex-M core for the simulated chip: Unicorn executes the Thumb code, the debug registers
// of the System Control Space (DHCSR, DCRSR, DCRDR, DEMCR, AIRCR, CPUID, DFSR, VTOR; on Armv8-M
// also DAUTHCTRL, DSCSR, DAUTHSTATUS and DDEVARCH) control it.
//
// Time is counted in instructions, never in wall-clock time: a running core advances only when
// RunSlice() is called (once per probe packet), by a fixed instruction budget. Code runs from
// SRAM (bus devices with a Backing(), mapped straight into the emulator) and from flash (a
// ReadBacking(): read and fetched directly, written through the bus device, so a CPU write there
// is programming); every other address reaches the MemoryBus through MMIO callbacks as
// BusMaster::Cpu, so peripherals see the CPU and the debugger alike. Faults that the
// architecture would turn into a HardFault (bus errors, fetches outside memory, undefined
// instructions, EPSR.T clear) lock the core up (S_LOCKUP); a halt request still stops a
// locked-up core. BKPT halts when C_DEBUGEN is set. No interrupts are modelled: WFI ends the
// current slice. Translated code is dropped before the next instruction runs whenever the
// debugger writes into SRAM or flash, and whenever flash may have changed (any write to a
// register or to flash, and every reset). The FP registers (FPSCR, S0-S31) are kept for the
// debugger only. A Cortex-M23 executes Armv8-M Baseline: the Mainline instructions the emulator
// would run are undefined there (the core locks up at the first one, after the rest of its
// translated block). One thread drives the bus, the core and the devices.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/core/armv8m_debug.h"
#include "sim/core/unicorn_bus_map.h"

struct uc_struct;

namespace qz::sim {

struct CortexMConfig {
    uint32_t cpuid = 0x411FC231;         // Cortex-M3 r1p1
    uint32_t vectorTableAddress = 0;     // reset loads MSP and PC from here (boot alias of flash)
    uint32_t sliceInstructions = 10000;  // budget of one RunSlice(): about one USB packet of a 72 MHz core
    Armv8mSecurity security;             // Armv8-M cores only (CPUID of a Cortex-M23 or M33)
};

// Fault injection for tests and scenarios.
struct CortexMFaults {
    bool neverHalts = false;        // halt requests, steps and vector catch are ignored
    bool regReadyNeverSet = false;  // DCRSR transfers never complete (S_REGRDY stays 0)
    // Words the running code seems to write: after every slice that ran, each address gets its
    // value (e.g. a routine's read pointer outside the ring buffer).
    std::vector<std::pair<uint32_t, uint32_t>> wordsWrittenEachSlice;
};

class CortexMCore {
public:
    CortexMCore(MemoryBus& bus, CortexMConfig config = {});
    ~CortexMCore();
    CortexMCore(const CortexMCore&) = delete;
    CortexMCore& operator=(const CortexMCore&) = delete;

    // The System Control Space device; map it at cortexm::kScsBase with cortexm::kScsSize.
    // Its Reset() (from MemoryBus::ResetDevices) resets the core and loads MSP and PC.
    std::shared_ptr<BusDevice> SystemControlSpace() const { return scs_; }

    // Executes one slice when the core runs; returns the instructions budgeted (0 when halted,
    // locked up or held in reset).
    uint32_t RunSlice();

    // Resets. PowerOnReset also clears the debug state (DHCSR control bits, DEMCR, DFSR);
    // SystemReset resets every bus device and the core (as SYSRESETREQ and nRESET do);
    // CoreReset resets the core only (VECTRESET). All honour the reset vector catch.
    void PowerOnReset();
    void SystemReset();
    void CoreReset();
    // nRESET: while asserted the core is held in reset and does not run.
    void SetResetLine(bool asserted);

    bool Halted() const { return halted_; }
    bool IsArmv8m() const { return armv8m_; }
    bool LockedUp() const { return lockedUp_; }
    CortexMFaults& Faults() { return faults_; }

    // The register file by DCRSR selector (R0-R15, xPSR, MSP, PSP, special word, FPSCR, S0-S31);
    // false for a selector the architecture does not define.
    bool ReadCoreRegister(uint32_t selector, uint32_t& value);
    bool WriteCoreRegister(uint32_t selector, uint32_t value);

    // Called by the SCS device.
    BusStatus ReadScs(uint32_t offset, uint32_t& value);
    BusStatus WriteScs(uint32_t offset, uint32_t value, BusMaster master);
    // False for the SCS registers this model does not implement (they read 0, writes are dropped).
    bool ModelsScs(uint32_t offset) const;

private:
    enum class PendingReset : uint8_t { None, Core, System };

    void ResetCoreState();
    void EnterDebugState(uint32_t reason);
    void ApplyDhcsrWrite(uint32_t value, BusMaster master);
    uint32_t Execute(uint32_t budget);
    void FinishExecution();
    void CheckBaselineBlock(uint32_t address, uint32_t size);
    uint32_t ReadAircr() const;
    void WriteAircr(uint32_t value);
    uint32_t Pc() const;

    static void OnInterrupt(uc_struct* uc, uint32_t number, void* user);
    static void OnBlock(uc_struct* uc, uint64_t address, uint32_t size, void* user);

    MemoryBus& bus_;
    CortexMConfig config_;
    CortexMFaults faults_;
    uc_struct* uc_ = nullptr;
    std::shared_ptr<BusDevice> scs_;
    // The bus may outlive the core: its write observer and the SCS device hold this weakly.
    std::shared_ptr<CortexMCore*> self_;

    std::unique_ptr<UnicornBusMap> memoryMap_;

    // Architecture of the core.
    bool armv8m_ = false;
    bool baseline_ = false;
    Armv8mDebugAuth auth_;
    std::map<uint64_t, uint32_t> baselineChecked_;  // translated blocks already judged: address -> size

    // Debug state.
    uint32_t dhcsrControl_ = 0;
    uint32_t dcrdr_ = 0;
    uint32_t demcr_ = 0;
    uint32_t dfsr_ = 0;
    uint32_t cpacr_ = 0;
    uint32_t sauCtrl_ = 0;
    uint32_t vtor_ = 0;
    uint32_t priGroup_ = 0;
    bool halted_ = false;
    bool lockedUp_ = false;
    bool regReady_ = true;
    bool retireSticky_ = false;
    bool resetSticky_ = false;
    bool resetHeld_ = false;
    bool coreResetSeen_ = false;
    std::array<uint32_t, 33> fpRegisters_{};  // S0-S31, FPSCR; no FPU code runs here

    // Requests made by the running code itself, applied when the emulator has returned.
    bool executing_ = false;
    bool fault_ = false;
    bool breakpoint_ = false;
    bool haltRequested_ = false;
    PendingReset pendingReset_ = PendingReset::None;
};

}  // namespace qz::sim
