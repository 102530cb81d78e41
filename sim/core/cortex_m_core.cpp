/*
 * Runs a Cortex-M core on the Unicorn emulator and keeps the System Control Space, Debug state and
 * resets itself. A slice goes through Execute, which syncs the memory map and starts the emulator,
 * and then FinishExecution. Hooks and register writes that arrive while executing_ is set only
 * leave flags and stop the emulator; FinishExecution turns those flags into Debug state, lockup or
 * a reset once the emulator has returned. Debug registers are reached over the bus through a small
 * device that holds the core weakly.
 */
#include "sim/core/cortex_m_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "sim/core/baseline_thumb.h"
#include "sim/core/coresight_ids.h"
#include "sim/core/cortex_m_regs.h"
#include "sim/core/unicorn_bus_map.h"

namespace qz::sim {

using namespace cortexm;

namespace {

constexpr uint64_t kNeverReached = 0xFFFFFFFF;  // an odd address: PC never equals it
constexpr uint32_t kExceptionBreakpoint = 7;    // the emulator's number for BKPT

// The System Control Space as a bus device: word registers, sub-word reads allowed. It may
// outlive the core on the bus; it faults then.
class ScsDevice : public BusDevice {
public:
    explicit ScsDevice(std::weak_ptr<CortexMCore*> core) : core_(std::move(core)) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        const std::shared_ptr<CortexMCore*> core = core_.lock();
        if (!core) {
            return BusStatus::Fault;
        }
        uint32_t word = 0;
        const BusStatus status = (*core)->ReadScs(offset & ~3u, word);
        // Picks the addressed bytes out of the word: a byte read at offset 0xDF1 reads word 0xDF0,
        // shifts it right by 8 and masks with 0xFF. Size 4 is handled apart because shifting a
        // 32-bit one by 32 is undefined. The whole register is read either way, so a byte read of
        // DHCSR also clears its sticky bits.
        value = size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
        return status;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override {
        const std::shared_ptr<CortexMCore*> core = core_.lock();
        if (!core) {
            return BusStatus::Fault;
        }
        if (size != 4) {
            return BusStatus::Ok;  // the modelled registers take word writes only
        }
        return (*core)->WriteScs(offset, value, master);
    }
    void Reset() override {
        // Reached from the bus's device reset, which is how SystemReset normally gets to the core;
        // CoreReset defers itself if code is running.
        if (const std::shared_ptr<CortexMCore*> core = core_.lock()) {
            (*core)->CoreReset();
        }
    }
    bool Models(uint32_t wordOffset) const override {
        const std::shared_ptr<CortexMCore*> core = core_.lock();
        return !core || (*core)->ModelsScs(wordOffset);
    }

private:
    std::weak_ptr<CortexMCore*> core_;
};

}  // namespace

// The auth_ initialiser reads armv8m_, so the class has to declare armv8m_ before it. An Armv7-M
// core gets an empty security setting whatever the configuration says, which keeps S_SDE clear.
CortexMCore::CortexMCore(MemoryBus& bus, CortexMConfig config)
    : bus_(bus),
      config_(config),
      armv8m_(IsArmv8mCpuid(config.cpuid)),
      baseline_(IsArmv8mBaselineCpuid(config.cpuid)),
      auth_(armv8m_ ? config.security : Armv8mSecurity{}) {
    if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_) != UC_ERR_OK) {
        throw std::runtime_error("cannot open the CPU emulator");
    }
    // The part number is bits 15:4 of the CPUID: 0x410FC241 gives 0xC24, which selects the
    // Cortex-M4 model. Parts not named here run as a Cortex-M3.
    const uint32_t part = (config_.cpuid >> 4) & 0xFFF;
    // The emulator's only Armv8-M model is Mainline; Baseline is checked block by block.
    uc_ctl_set_cpu_model(uc_, armv8m_         ? UC_CPU_ARM_CORTEX_M33
                              : part == 0xC24 ? UC_CPU_ARM_CORTEX_M4
                              : part == 0xC27 ? UC_CPU_ARM_CORTEX_M7
                                              : UC_CPU_ARM_CORTEX_M3);
    uc_hook hook;
    // A begin address above the end address (1, 0) makes Unicorn call the hook for all addresses.
    bool hooked = uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&CortexMCore::OnInterrupt),
                              this, 1, 0) == UC_ERR_OK;
    if (hooked && baseline_) {
        hooked = uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CortexMCore::OnBlock), this,
                             1, 0) == UC_ERR_OK;
    }
    if (!hooked) {
        // The destructor does not run when a constructor throws, so the engine has to be closed
        // here.
        uc_close(uc_);
        throw std::runtime_error("cannot hook the CPU emulator");
    }
    memoryMap_ = std::make_unique<UnicornBusMap>(uc_, bus_, fault_);
    // A shared cell that holds the plain core pointer. The bus device and the debugger-write
    // callback keep weak references to it, so they find out when the core is gone instead of using
    // a dangling pointer. The cell stores this object's address, so the core must stay where it
    // was built.
    self_ = std::make_shared<CortexMCore*>(this);
    scs_ = std::make_shared<ScsDevice>(self_);
    bus_.OnDebuggerWrite([weakSelf = std::weak_ptr<CortexMCore*>(self_)](uint32_t address, uint8_t size) {
        const std::shared_ptr<CortexMCore*> self = weakSelf.lock();
        if (self) {
            (*self)->memoryMap_->NoteDebuggerWrite(address, size);
        }
    });
}

CortexMCore::~CortexMCore() {
    uc_close(uc_);
}

// Baseline: a translated block is judged once; the first instruction Baseline lacks is undefined.
void CortexMCore::OnBlock(uc_struct*, uint64_t address, uint32_t size, void* user) {
    static_cast<CortexMCore*>(user)->CheckBaselineBlock(static_cast<uint32_t>(address), size);
}

void CortexMCore::CheckBaselineBlock(uint32_t address, uint32_t size) {
    // Judged blocks are remembered by start address and size. A block that starts at the same
    // address with another length is judged again, since it may hold further instructions.
    auto judged = baselineChecked_.find(address);
    if (judged != baselineChecked_.end() && judged->second == size) {
        return;
    }
    std::vector<uint8_t> code(size);
    // A block that cannot be read is neither refused nor remembered, so the next entry tries
    // again.
    if (size == 0 || uc_mem_read(uc_, address, code.data(), size) != UC_ERR_OK) {
        return;
    }
    // A refused block is not remembered either; the fault flag makes Execute lock the core up.
    if (baseline::FirstRefused(address, code)) {
        fault_ = true;
        uc_emu_stop(uc_);
        return;
    }
    baselineChecked_[address] = size;
}

// Runs inside uc_emu_start, so it only records the cause and stops the emulator. No guest handler
// is entered: an exception other than BKPT ends in lockup, while BKPT is left to FinishExecution,
// which knows whether halting debug is on.
void CortexMCore::OnInterrupt(uc_struct* uc, uint32_t number, void* user) {
    auto& core = *static_cast<CortexMCore*>(user);
    if (number == kExceptionBreakpoint) {
        core.breakpoint_ = true;
    } else {
        core.fault_ = true;
    }
    uc_emu_stop(uc);
}

// ---- Execution --------------------------------------------------------------------------------

uint32_t CortexMCore::Pc() const {
    uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    return pc;
}

// Returns the instruction budget that was granted, not a count of instructions executed: a slice
// that stops early on a breakpoint still reports the full budget. Zero means nothing ran.
uint32_t CortexMCore::RunSlice() {
    if (halted_ || lockedUp_ || resetHeld_) {
        return 0;
    }
    const uint32_t budget = Execute(config_.sliceInstructions);
    FinishExecution();
    if (budget != 0) {
        // These words are written after FinishExecution, so they land even when the slice ended in
        // a halt or a reset.
        for (const auto& [address, value] : faults_.wordsWrittenEachSlice) {
            bus_.Write(address, 4, value, BusMaster::Cpu);
        }
    }
    return budget;
}

// Does not look at halted_; callers decide that. RunSlice checks it first, and a debugger step
// clears it before asking for one instruction.
uint32_t CortexMCore::Execute(uint32_t budget) {
    if (lockedUp_ || resetHeld_ || budget == 0) {
        return 0;
    }
    memoryMap_->Sync();
    // Dropped translations mean the code may have changed, so earlier Baseline verdicts no longer
    // hold.
    if (memoryMap_->FlushTranslations()) {
        baselineChecked_.clear();
    }
    const uint32_t pc = Pc();
    uint32_t xpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    if (!memoryMap_->InCode(pc) || (xpsr & kXpsrThumb) == 0) {
        // Code runs only from SRAM and flash, and only in Thumb state (EPSR.T clear faults at once).
        lockedUp_ = true;
        return 0;
    }
    // Cleared just before the start because the hooks set them during the run; a leftover flag
    // would be taken for an event of this slice.
    fault_ = false;
    breakpoint_ = false;
    executing_ = true;
    // Bit 0 of the start address selects Thumb state. The time limit is 0, meaning none, so the
    // run ends by the instruction budget, an error or a stop request.
    const uc_err err = uc_emu_start(uc_, pc | 1u, kNeverReached, 0, budget);
    executing_ = false;
    memoryMap_->ApplyFlashWrites();
    retireSticky_ = true;
    if (err != UC_ERR_OK || fault_) {
        lockedUp_ = true;
    }
    return budget;
}

// Applies what the code asked for while it ran (breakpoint, halt, reset).
void CortexMCore::FinishExecution() {
    // The order matters: breakpoint and halt come before the reset. If both a halt and a reset are
    // pending, EnterDebugState sets C_HALT, the reset clears halted_, and ResetCoreState then sees
    // C_HALT and halts the core again before its first instruction.
    if (breakpoint_) {
        breakpoint_ = false;
        if (dhcsrControl_ & kDhcsrCDebugEn) {
            EnterDebugState(kDfsrBkpt);
        } else {
            lockedUp_ = true;  // BKPT without halting debug escalates to HardFault
        }
    }
    if (haltRequested_) {
        haltRequested_ = false;
        EnterDebugState(kDfsrHalted);
    }
    const PendingReset reset = pendingReset_;
    pendingReset_ = PendingReset::None;
    if (reset == PendingReset::System) {
        SystemReset();
    } else if (reset == PendingReset::Core) {
        CoreReset();
    }
}

void CortexMCore::EnterDebugState(uint32_t reason) {
    // With this fault set nothing changes, so DHCSR does not report a halt and DFSR gains no
    // reason.
    if (faults_.neverHalts) {
        return;
    }
    halted_ = true;
    // Halting takes the core out of lockup, so a debugger can inspect it and resume from another
    // PC.
    lockedUp_ = false;
    // C_HALT is set for breakpoints and vector catches too, so the core stays halted until a DHCSR
    // write clears the bit. Reasons add up in DFSR until ones are written to them.
    dhcsrControl_ |= kDhcsrCHalt;
    dfsr_ |= reason;
}

// ---- Resets -----------------------------------------------------------------------------------

void CortexMCore::PowerOnReset() {
    // The debug registers survive the other resets and are cleared only here. This has to come
    // before SystemReset, because ResetCoreState reads DHCSR and DEMCR to decide whether to halt.
    auth_.Reset();
    dhcsrControl_ = 0;
    demcr_ = 0;
    dfsr_ = 0;
    dcrdr_ = 0;
    regReady_ = true;
    SystemReset();
}

void CortexMCore::SystemReset() {
    // Shows whether the device reset already reached the core, so it is reset once whether or not
    // the SCS device is on the bus.
    coreResetSeen_ = false;
    bus_.ResetDevices();  // resets the core through the SCS device when it is mapped
    if (!coreResetSeen_) {
        CoreReset();
    }
}

void CortexMCore::CoreReset() {
    // The registers cannot be rebuilt while the emulator is running on them, so the request waits
    // for FinishExecution.
    if (executing_) {
        pendingReset_ = PendingReset::Core;
        uc_emu_stop(uc_);  // the rest of the slice belongs to the reset core
        return;
    }
    ResetCoreState();
}

void CortexMCore::SetResetLine(bool asserted) {
    // Only a change of level acts. Asserting resets the whole system and keeps the core from
    // running; releasing resets the core state again, which rereads the vectors and lets a vector
    // catch or pending halt take effect. Devices are not reset a second time.
    if (asserted == resetHeld_) {
        return;
    }
    resetHeld_ = asserted;
    if (asserted) {
        SystemReset();
        return;
    }
    ResetCoreState();
}

void CortexMCore::ResetCoreState() {
    coreResetSeen_ = true;
    cpacr_ = 0;
    sauCtrl_ = 0;
    memoryMap_->Sync();
    memoryMap_->MarkFlashDirty();  // a reset may reload option bytes, and with them erase flash
    halted_ = false;
    lockedUp_ = false;
    resetSticky_ = true;
    vtor_ = 0;
    priGroup_ = 0;
    fpRegisters_ = {};

    uint32_t stack = 0;
    uint32_t entry = 0;
    // If the stack word cannot be read, the entry word is not tried and stays 0; the core then
    // starts locked up.
    const bool vectorsRead =
        bus_.Read(config_.vectorTableAddress, 4, stack, BusMaster::Cpu) == BusStatus::Ok &&
        bus_.Read(config_.vectorTableAddress + 4, 4, entry, BusMaster::Cpu) == BusStatus::Ok;
    const uint32_t zero = 0;
    const uint32_t allOnes = 0xFFFFFFFF;
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &zero);
    uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &zero);
    uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &zero);
    // Relies on Unicorn numbering R0 to R12 consecutively, as do the register accessors below.
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) {
        uc_reg_write(uc_, r, &zero);
    }
    uc_reg_write(uc_, UC_ARM_REG_LR, &allOnes);
    const uint32_t msp = stack & ~3u;
    uc_reg_write(uc_, UC_ARM_REG_MSP, &msp);
    uc_reg_write(uc_, UC_ARM_REG_PSP, &zero);
    // An entry of 0x08000101 gives PC 0x08000100 with the Thumb bit set. XPSR is written after PC
    // because a PC write with bit 0 clear would drop Thumb state, and Execute would lock up.
    const uint32_t pc = entry & ~1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
    const uint32_t xpsr = (entry & 1u) ? kXpsrThumb : 0;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    // An unreadable vector table faults at once; an entry without the Thumb bit clears EPSR.T,
    // which faults on the first instruction.
    lockedUp_ = !vectorsRead;

    // DHCSR lives in the debug domain and keeps its control bits through a reset: the core
    // halts before its first instruction on a vector catch or on a halt request still set.
    if (resetHeld_ || !(dhcsrControl_ & kDhcsrCDebugEn)) {
        return;
    }
    // Vector catch is tested first, so with both conditions present DFSR reports VCATCH and not
    // HALTED.
    if (demcr_ & kDemcrVcCoreReset) {
        EnterDebugState(kDfsrVCatch);
    } else if (dhcsrControl_ & kDhcsrCHalt) {
        EnterDebugState(kDfsrHalted);
    }
}

// ---- Register file ----------------------------------------------------------------------------

bool CortexMCore::ReadCoreRegister(uint32_t selector, uint32_t& value) {
    // WriteScs passes DCRDR itself as the target and ignores the result, so an unknown selector
    // leaves 0 there.
    value = 0;
    if (selector <= 12) {
        return uc_reg_read(uc_, UC_ARM_REG_R0 + static_cast<int>(selector), &value) == UC_ERR_OK;
    }
    switch (selector) {
        case kRegSp:
            return uc_reg_read(uc_, UC_ARM_REG_SP, &value) == UC_ERR_OK;
        case kRegLr:
            return uc_reg_read(uc_, UC_ARM_REG_LR, &value) == UC_ERR_OK;
        case kRegPc:
            value = Pc();
            return true;
        case kRegXpsr:
            return uc_reg_read(uc_, UC_ARM_REG_XPSR, &value) == UC_ERR_OK;
        case kRegMsp:
            return uc_reg_read(uc_, UC_ARM_REG_MSP, &value) == UC_ERR_OK;
        case kRegPsp:
            return uc_reg_read(uc_, UC_ARM_REG_PSP, &value) == UC_ERR_OK;
        case kRegSpecial: {
            uint32_t control = 0, faultmask = 0, basepri = 0, primask = 0;
            uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
            uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
            uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
            uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
            // Four registers share one word: CONTROL 2 and PRIMASK 1 with the others zero read as
            // 0x02000001.
            value =
                (control & 0xFF) << 24 | (faultmask & 0xFF) << 16 | (basepri & 0xFF) << 8 | (primask & 0xFF);
            return true;
        }
        case kRegFpscr:
            // Floating-point registers live in this class's own array: S0 to S31 at 0 to 31, FPSCR
            // at 32.
            value = fpRegisters_[32];
            return true;
        default:
            if (selector >= kRegS0 && selector <= kRegS31) {
                value = fpRegisters_[selector - kRegS0];
                return true;
            }
            return false;
    }
}

bool CortexMCore::WriteCoreRegister(uint32_t selector, uint32_t value) {
    if (selector <= 12) {
        return uc_reg_write(uc_, UC_ARM_REG_R0 + static_cast<int>(selector), &value) == UC_ERR_OK;
    }
    switch (selector) {
        case kRegSp:
            return uc_reg_write(uc_, UC_ARM_REG_SP, &value) == UC_ERR_OK;
        case kRegLr:
            return uc_reg_write(uc_, UC_ARM_REG_LR, &value) == UC_ERR_OK;
        case kRegPc: {
            // DebugReturnAddress: bit 0 is not part of the address. The emulator takes the Thumb
            // state from bit 0 of a PC write, so EPSR is put back afterwards.
            const uint32_t pc = value & ~1u;
            uint32_t xpsr = 0;
            uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
            return uc_reg_write(uc_, UC_ARM_REG_PC, &pc) == UC_ERR_OK &&
                   uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr) == UC_ERR_OK;
        }
        case kRegXpsr:
            return uc_reg_write(uc_, UC_ARM_REG_XPSR, &value) == UC_ERR_OK;
        case kRegMsp:
            return uc_reg_write(uc_, UC_ARM_REG_MSP, &value) == UC_ERR_OK;
        case kRegPsp:
            return uc_reg_write(uc_, UC_ARM_REG_PSP, &value) == UC_ERR_OK;
        case kRegSpecial: {
            // Masks are narrower than on the read side: only the two low bits of CONTROL are
            // taken, so 0x06000000 writes 2.
            const uint32_t control = (value >> 24) & 0x3, faultmask = (value >> 16) & 0x1,
                           basepri = (value >> 8) & 0xFF, primask = value & 0x1;
            uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
            uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
            uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &basepri);
            uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &primask);
            return true;
        }
        case kRegFpscr:
            fpRegisters_[32] = value;
            return true;
        default:
            if (selector >= kRegS0 && selector <= kRegS31) {
                fpRegisters_[selector - kRegS0] = value;
                return true;
            }
            return false;
    }
}

// ---- System Control Space ---------------------------------------------------------------------

BusStatus CortexMCore::ReadScs(uint32_t offset, uint32_t& value) {
    switch (offset) {
        case kCpuidOffset:
            value = config_.cpuid;
            break;
        case kVtorOffset:
            value = vtor_;
            break;
        case kAircrOffset:
            value = ReadAircr();
            break;
        case kDfsrOffset:
            value = dfsr_;
            break;
        case kDhcsrOffset:
            // Only the control bits are stored; the status bits are built from the core's flags at
            // each read. S_RESET_ST keeps reading as set while the reset line is held, even after
            // the sticky flag was cleared.
            value = dhcsrControl_ & kDhcsrControlBits;
            value |= regReady_ ? kDhcsrSRegRdy : 0;
            value |= halted_ ? kDhcsrSHalt : 0;
            value |= lockedUp_ ? kDhcsrSLockup : 0;
            value |= retireSticky_ ? kDhcsrSRetireSt : 0;
            value |= (resetSticky_ || resetHeld_) ? kDhcsrSResetSt : 0;
            value |= auth_.SecureDebugEnabled() ? kDhcsrSSde : 0;
            retireSticky_ = false;  // both sticky bits clear when read
            resetSticky_ = false;
            break;
        case kDcrdrOffset:
            value = dcrdr_;
            break;
        case kDemcrOffset:
            value = demcr_;
            break;
        case kCpacrOffset:
        case kSauCtrlOffset:
            if (armv8m_) {
                value = offset == kCpacrOffset ? cpacr_ : sauCtrl_;
                break;
            }
            value = 0;
            break;
        case kDauthctrlOffset:
        case kDscsrOffset:
        case kDauthstatusOffset:
        case kDdevarchOffset:
            if (armv8m_) {
                value = offset == kDauthctrlOffset     ? auth_.Dauthctrl()
                        : offset == kDscsrOffset       ? auth_.Dscsr()
                        : offset == kDauthstatusOffset ? auth_.DauthStatus()
                                                       : kDdevarchArmv8m;
                break;
            }
            [[fallthrough]];
        // For a Cortex-M33 offset 0xFE0 reads 0x21 and 0xFE4 reads 0xBD: the part number 0xD21
        // split over two words, with the low digit of the designer code above its top digit.
        default:
            // The CoreSight identification words, by which debuggers find the core in the ROM
            // table; the rest of the SCS reads as zero here.
            value =
                coresight::IdRegister(coresight::ScsPart(config_.cpuid), coresight::kClassGenericIp, offset);
            break;
    }
    return BusStatus::Ok;
}

BusStatus CortexMCore::WriteScs(uint32_t offset, uint32_t value, BusMaster master) {
    switch (offset) {
        case kVtorOffset:
            // The table address is aligned to 128 bytes: 0x20000155 is kept as 0x20000100. A reset
            // clears it and takes its vectors from the configured address instead.
            vtor_ = value & 0xFFFFFF80;
            break;
        case kAircrOffset:
            WriteAircr(value);
            break;
        case kCpacrOffset:
            cpacr_ = armv8m_ ? value & kCpacrWritableBits : 0;
            break;
        case kSauCtrlOffset:
            sauCtrl_ = armv8m_ && config_.security.extension ? value & kSauCtrlWritableBits : 0;
            break;
        case kDauthctrlOffset:
            auth_.WriteDauthctrl(value);
            break;
        case kDscsrOffset:
            auth_.WriteDscsr(value);
            break;
        case kDfsrOffset:
            // Writing a one clears that bit: 0b11 written with 0b01 leaves 0b10.
            dfsr_ &= ~(value & kDfsrBits);
            break;
        case kDhcsrOffset:
            ApplyDhcsrWrite(value, master);
            break;
        case kDcrsrOffset:
            if (master != BusMaster::Debugger) {
                break;
            }
            // A request outside Debug state drops S_REGRDY, which stays clear until a later
            // transfer is made while halted.
            if (faults_.regReadyNeverSet || !halted_) {
                regReady_ = false;  // transfers complete only in Debug state
                break;
            }
            // The transfer happens within this write. To set a register the debugger therefore
            // fills DCRDR first and writes DCRSR second; to read one it writes DCRSR first and
            // then reads DCRDR.
            if (value & kDcrsrRegWnR) {
                WriteCoreRegister(value & kDcrsrRegSelMask, dcrdr_);
            } else {
                ReadCoreRegister(value & kDcrsrRegSelMask, dcrdr_);
            }
            regReady_ = true;
            break;
        case kDcrdrOffset:
            dcrdr_ = value;
            break;
        case kDemcrOffset:
            demcr_ = value & kDemcrWritableBits;
            break;
        default:
            break;
    }
    return BusStatus::Ok;
}

bool CortexMCore::ModelsScs(uint32_t offset) const {
    switch (offset) {
        case kCpuidOffset:
        case kVtorOffset:
        case kAircrOffset:
        case kDfsrOffset:
        case kDhcsrOffset:
        case kDcrsrOffset:
        case kDcrdrOffset:
        case kDemcrOffset:
            return true;
        case kCpacrOffset:
        case kSauCtrlOffset:
        case kDauthctrlOffset:
        case kDscsrOffset:
        case kDauthstatusOffset:
        case kDdevarchOffset:
            // These words exist only on Armv8-M, matching the zero that ReadScs gives for them on
            // other cores.
            return armv8m_;
        default:
            return offset >= coresight::kIdRegistersStart;  // the identification block
    }
}

// Baseline has no priority grouping; Armv8-M has no VECTRESET (the bit is reserved).
uint32_t CortexMCore::ReadAircr() const {
    return kAircrVectKeyStat | (baseline_ ? 0 : priGroup_);
}

void CortexMCore::WriteAircr(uint32_t value) {
    // Without the key the whole write is ignored, priority grouping included.
    if ((value & kAircrKeyMask) != kAircrVectKey) {
        return;
    }
    priGroup_ = value & kAircrPriGroupMask;
    if (value & kAircrSysResetReq) {
        // Running code that asks for a reset is stopped first, and FinishExecution carries the
        // reset out. When the system reset bit is set, VECTRESET is not looked at.
        if (executing_) {
            pendingReset_ = PendingReset::System;
            uc_emu_stop(uc_);
        } else {
            SystemReset();
        }
    } else if ((value & kAircrVectReset) && !armv8m_) {
        CoreReset();
    }
}

void CortexMCore::ApplyDhcsrWrite(uint32_t value, BusMaster master) {
    if ((value & kDhcsrKeyMask) != kDhcsrKey) {
        return;
    }
    uint32_t control = value & kDhcsrControlBits;
    // The core can neither switch halting debug on nor off: its write keeps the C_DEBUGEN already
    // stored.
    if (master == BusMaster::Cpu) {
        control = (control & ~kDhcsrCDebugEn) | (dhcsrControl_ & kDhcsrCDebugEn);  // debugger-only bit
    }
    if (!halted_) {
        // C_MASKINTS changes only in Debug state.
        control = (control & ~kDhcsrCMaskInts) | (dhcsrControl_ & kDhcsrCMaskInts);
    }
    dhcsrControl_ = control;
    if (!(control & kDhcsrCDebugEn)) {
        halted_ = false;  // without halting debug the core cannot stay in Debug state
        return;
    }
    if (!halted_) {
        // While reset is held, C_HALT is only stored; ResetCoreState halts the core on release.
        if ((control & kDhcsrCHalt) && !resetHeld_) {
            if (executing_) {
                haltRequested_ = true;
                uc_emu_stop(uc_);
            } else {
                EnterDebugState(kDfsrHalted);
            }
        }
        return;
    }
    if (control & kDhcsrCHalt) {
        return;  // stays halted
    }
    // Halted with C_HALT now clear means resume. Without C_STEP the core simply runs from the next
    // RunSlice on.
    halted_ = false;
    if (control & kDhcsrCStep) {
        Execute(1);
        FinishExecution();
        // A BKPT or vector catch during the step has already entered Debug state, so HALTED is not
        // added to its reason. Otherwise the core is halted here, which sets C_HALT again.
        if (!halted_) {
            EnterDebugState(kDfsrHalted);
        }
    }
}

}  // namespace qz::sim
