/*
 * Runs an RV32 hart on a Unicorn engine and keeps its debug state, dcsr and dpc, beside it. Guest
 * code runs in Execute alone: slices, single steps and program buffers go through it and then read
 * the fault_, breakpoint_ and exception_ flags it leaves. Halt saves the pc in dpc_ and Resume
 * puts it back. A hart that cannot go on is marked stuck and runs nothing more until Halt or a
 * reset clears that.
 */
#include "sim/riscv/rv32_hart.h"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "sim/core/unicorn_bus_map.h"

namespace qz::sim {

namespace {

constexpr uint64_t kNeverReached = 0xFFFFFFFF;  // odd: a pc never equals it
constexpr uint32_t kExceptionBreakpoint = 3;
constexpr uint64_t kScratchBase = 0xFFFFE000;  // program-buffer code, outside every bus map
constexpr uint64_t kScratchSize = 0x1000;
constexpr uint32_t kEbreak = 0x00100073;
constexpr uint32_t kCompressedEbreak = 0x9002;
// Caps the words copied from a program buffer and, with one more for the closing ebreak, the
// instructions it may run.
constexpr uint32_t kProgramBudget = 16;

constexpr uint32_t kDcsrXdebugver = 4u << 28;
constexpr uint32_t kDcsrCauseShift = 6;
constexpr uint32_t kDcsrCauseMask = 7u << kDcsrCauseShift;
constexpr uint32_t kDcsrStep = 1u << 2;
constexpr uint32_t kDcsrEbreakm = 1u << 15;
// Bits outside this mask, the halt cause and debug version among them, keep their value when a
// debugger writes dcsr.
constexpr uint32_t kDcsrWritable = kDcsrEbreakm | (1u << 11) | (1u << 10) | (1u << 9) | kDcsrStep | 3u;
constexpr uint32_t kDcsrMachineMode = 3;

constexpr uint32_t kCsrDcsr = 0x7B0;
constexpr uint32_t kCsrDpc = 0x7B1;
constexpr uint32_t kGprFirst = 0x1000;
constexpr uint32_t kFprFirst = 0x1020;
constexpr uint32_t kFprEnd = 0x1040;

struct CsrRegister {
    uint32_t number;
    int ucRegister;
};

constexpr CsrRegister kCsrs[] = {
    {0x300, UC_RISCV_REG_MSTATUS}, {0x301, UC_RISCV_REG_MISA},     {0x304, UC_RISCV_REG_MIE},
    {0x305, UC_RISCV_REG_MTVEC},   {0x340, UC_RISCV_REG_MSCRATCH}, {0x341, UC_RISCV_REG_MEPC},
    {0x342, UC_RISCV_REG_MCAUSE},  {0x343, UC_RISCV_REG_MTVAL},    {0x344, UC_RISCV_REG_MIP},
    {0xF11, UC_RISCV_REG_MVENDORID}, {0xF12, UC_RISCV_REG_MARCHID}, {0xF13, UC_RISCV_REG_MIMPID},
    {0xF14, UC_RISCV_REG_MHARTID},
};

// 0x1008 maps to x8 and 0x1021 to f1; other numbers must be in kCsrs, or the result is -1.
// ReadRegister and WriteRegister deal with dcsr and dpc before calling this.
int UcRegisterOf(uint32_t number) {
    if (number >= kGprFirst && number < kFprFirst) {
        return UC_RISCV_REG_X0 + static_cast<int>(number - kGprFirst);
    }
    if (number >= kFprFirst && number < kFprEnd) {
        return UC_RISCV_REG_F0 + static_cast<int>(number - kFprFirst);
    }
    for (const CsrRegister& csr : kCsrs) {
        if (csr.number == number) {
            return csr.ucRegister;
        }
    }
    return -1;
}

}  // namespace

Rv32Hart::Rv32Hart(MemoryBus& bus, Rv32HartConfig config) : bus_(bus), config_(config) {
    if (uc_open(UC_ARCH_RISCV, UC_MODE_RISCV32, &uc_) != UC_ERR_OK) {
        throw std::runtime_error("cannot open the RISC-V emulator");
    }
    uc_hook hook;
    // A begin of 1 above an end of 0 makes the hook cover all addresses. The failure path closes
    // the engine by hand, because a constructor that throws gets no destructor call.
    if (uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Rv32Hart::OnInterrupt), this, 1, 0) !=
            UC_ERR_OK ||
        uc_mem_map(uc_, kScratchBase, kScratchSize, UC_PROT_ALL) != UC_ERR_OK) {
        uc_close(uc_);
        throw std::runtime_error("cannot set up the RISC-V emulator");
    }
    memoryMap_ = std::make_unique<UnicornBusMap>(uc_, bus_, fault_);
    self_ = std::make_shared<Rv32Hart*>(this);
    // The bus may keep this callback longer than the hart lives. The weak pointer expires with
    // self_, and the callback then does nothing.
    bus_.OnDebuggerWrite([weakSelf = std::weak_ptr<Rv32Hart*>(self_)](uint32_t address, uint8_t size) {
        if (const std::shared_ptr<Rv32Hart*> self = weakSelf.lock()) {
            (*self)->memoryMap_->NoteDebuggerWrite(address, size);
        }
    });
    ResetState();
}

Rv32Hart::~Rv32Hart() {
    // The map was built on the engine handle, so it has to go before the engine is closed.
    memoryMap_.reset();
    uc_close(uc_);
}

void Rv32Hart::OnInterrupt(uc_struct* uc, uint32_t number, void* user) {
    auto& hart = *static_cast<Rv32Hart*>(user);
    if (number == kExceptionBreakpoint) {
        hart.breakpoint_ = true;
    } else {
        // Exceptions are not delivered to a guest trap handler: the run stops and Execute's caller
        // decides what follows.
        hart.exception_ = true;
    }
    uc_emu_stop(uc);
}

uint32_t Rv32Hart::Pc() const {
    uint64_t pc = 0;
    uc_reg_read(uc_, UC_RISCV_REG_PC, &pc);
    return static_cast<uint32_t>(pc);
}

void Rv32Hart::SetPc(uint32_t pc) {
    uint64_t value = pc;
    uc_reg_write(uc_, UC_RISCV_REG_PC, &value);
}

void Rv32Hart::ResetState() {
    for (int i = 1; i < 32; ++i) {
        uint64_t zero = 0;
        uc_reg_write(uc_, UC_RISCV_REG_X0 + i, &zero);
    }
    SetPc(config_.resetVector);
    // This clears ebreakm too, so an ebreak after a reset leaves the hart stuck unless a debugger
    // has set the bit again.
    dcsr_ = kDcsrXdebugver | kDcsrMachineMode;
    dpc_ = config_.resetVector;
    halted_ = false;
    stuck_ = false;
}

bool Rv32Hart::Execute(uint32_t budget) {
    // The map is synced and old translations dropped before each run, so code changed since the
    // last one is what executes.
    memoryMap_->Sync();
    memoryMap_->FlushTranslations();
    fault_ = false;
    breakpoint_ = false;
    exception_ = false;
    const uc_err err = uc_emu_start(uc_, Pc(), kNeverReached, 0, budget);
    if (err != UC_ERR_OK && !fault_ && !breakpoint_ && !exception_) {
        // The emulator stops at an ebreak as at any instruction it will not run: look at it.
        uint32_t word = 0;
        const bool readable = uc_mem_read(uc_, Pc(), &word, sizeof(word)) == UC_ERR_OK;
        // A compressed ebreak fills just the low half of the word; the upper half belongs to the
        // next instruction, so 0x45019002 still counts as one.
        breakpoint_ = readable && (word == kEbreak || (word & 0xFFFF) == kCompressedEbreak);
        exception_ = !breakpoint_;
    }
    // A breakpoint reported by the hook can still return true here, so callers have to look at
    // breakpoint_ as well.
    return err == UC_ERR_OK && !fault_ && !exception_;
}

uint32_t Rv32Hart::RunSlice() {
    if (halted_ || stuck_ || resetHeld_) {
        return 0;
    }
    memoryMap_->Sync();
    if (!memoryMap_->InCode(Pc())) {
        stuck_ = true;  // nothing to fetch there
        return 0;
    }
    const bool clean = Execute(config_.sliceInstructions);
    // The breakpoint is tested before `clean`, since an ebreak found by reading memory makes
    // Execute return false.
    if (breakpoint_ && (dcsr_ & kDcsrEbreakm)) {
        Halt(kHaltCauseEbreak);
    } else if (!clean || breakpoint_) {
        stuck_ = true;
    }
    // This is the budget, even when the slice stopped early; nonzero just tells the caller that
    // the hart was let run.
    return config_.sliceInstructions;
}

void Rv32Hart::Halt(uint32_t cause) {
    // The first halt wins: a later request must not overwrite dpc_ or the recorded cause.
    if (halted_) {
        return;
    }
    dpc_ = Pc();
    // A cause of 3 turns a dcsr of 0x40000003 into 0x400000C3.
    dcsr_ = (dcsr_ & ~kDcsrCauseMask) | (cause << kDcsrCauseShift);
    halted_ = true;
    stuck_ = false;
}

void Rv32Hart::Resume(bool haltAfterStep) {
    if (!halted_) {
        return;
    }
    SetPc(dpc_);
    halted_ = false;
    // Without a step the hart is merely marked as running, and the next RunSlice executes from
    // dpc_.
    if ((dcsr_ & kDcsrStep) == 0 || !haltAfterStep) {
        return;
    }
    if (!memoryMap_->InCode(dpc_) || !Execute(1)) {
        stuck_ = !breakpoint_;
        if (breakpoint_ && (dcsr_ & kDcsrEbreakm)) {
            Halt(kHaltCauseEbreak);
            return;
        }
    }
    Halt(kHaltCauseStep);
}

void Rv32Hart::SetResetHeld(bool held, bool haltAtRelease) {
    if (held) {
        resetHeld_ = true;
        halted_ = false;
        return;
    }
    resetHeld_ = false;
    // ResetState has to precede Halt, as it clears halted_ and dcsr. Halting right after it leaves
    // dpc_ at the reset vector with no instruction run.
    ResetState();
    if (haltAtRelease) {
        Halt(kHaltCauseResethaltreq);
    }
}

bool Rv32Hart::ReadRegister(uint32_t number, uint32_t& value) {
    if (number == kCsrDcsr) {
        value = dcsr_;
        return true;
    }
    if (number == kCsrDpc) {
        value = dpc_;
        return true;
    }
    const int reg = UcRegisterOf(number);
    uint64_t wide = 0;
    if (reg < 0 || uc_reg_read(uc_, reg, &wide) != UC_ERR_OK) {
        return false;
    }
    // A floating-point register is 64 bits wide in the engine, and its low half is what the
    // debugger gets.
    value = static_cast<uint32_t>(wide);
    return true;
}

bool Rv32Hart::WriteRegister(uint32_t number, uint32_t value) {
    if (number == kCsrDcsr) {
        // Writing 0xFFFFFFFF over 0x40000003 gives 0x40008E07.
        dcsr_ = (dcsr_ & ~kDcsrWritable) | (value & kDcsrWritable);
        return true;
    }
    if (number == kCsrDpc) {
        // Bit 0 is dropped because instructions start on even addresses: 0x101 is stored as 0x100.
        dpc_ = value & ~1u;
        return true;
    }
    const int reg = UcRegisterOf(number);
    if (reg < 0) {
        return false;
    }
    uint64_t wide = value;
    if (number >= kFprFirst && number < kFprEnd) {
        wide |= 0xFFFFFFFF00000000ull;  // a single-precision value NaN-boxed in its 64-bit register
    }
    return uc_reg_write(uc_, reg, &wide) == UC_ERR_OK;
}

// The hart must be halted, since dpc_ is what restores the pc afterwards. Register changes made by
// the program stay, and its ebreak leaves dcsr alone. True means that the program reached an
// ebreak without a memory fault.
bool Rv32Hart::RunProgram(std::span<const uint32_t> program, bool implicitEbreak) {
    // The whole page is rewritten, so nothing of an earlier program remains. The zero words after
    // the program are illegal instructions, so running off its end without an ebreak raises an
    // exception.
    uint32_t words[kScratchSize / 4] = {};
    size_t n = std::min(program.size(), static_cast<size_t>(kProgramBudget));
    for (size_t i = 0; i < n; ++i) {
        words[i] = program[i];
    }
    if (implicitEbreak) {
        words[n] = kEbreak;
    }
    uc_mem_write(uc_, kScratchBase, words, sizeof(words));
    // Execute starts at the same address for each program, so translations of the previous one
    // have to go.
    uc_ctl_remove_cache(uc_, kScratchBase, kScratchBase + kScratchSize);
    SetPc(static_cast<uint32_t>(kScratchBase));
    // The return value is ignored because the expected end, an ebreak, may count as a failed run.
    // A program that loops uses up the 17 instructions and ends with breakpoint_ clear.
    Execute(kProgramBudget + 1);
    const bool ended = breakpoint_ && !fault_;
    SetPc(dpc_);
    return ended;
}

}  // namespace qz::sim
