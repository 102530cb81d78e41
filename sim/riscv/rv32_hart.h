// An RV32 hart for the simulated RISC-V chip: Unicorn executes its code, the debug module halts,
// resumes, steps and resets it and reaches its registers.
//
// Time is counted in instructions, never in wall-clock time: a running hart advances only when
// RunSlice() is called (once per probe packet). Code runs from the chip's plain memory (see
// UnicornBusMap); other addresses reach the MemoryBus. A halted hart keeps its pc in dpc; dcsr
// holds the halt cause, step and ebreakm. An ebreak halts the hart when dcsr.ebreakm is set;
// any other exception (or an ebreak without it) leaves the hart stuck until it is halted or
// reset. Program-buffer code runs from a scratch page of the emulator outside the bus map.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sim/bus/memory_bus.h"

struct uc_struct;

namespace qz::sim {

class UnicornBusMap;

struct Rv32HartConfig {
    uint32_t resetVector = 0x20000000;
    uint32_t sliceInstructions = 10000;
};

// Causes in dcsr.cause.
inline constexpr uint32_t kHaltCauseEbreak = 1;
inline constexpr uint32_t kHaltCauseHaltreq = 3;
inline constexpr uint32_t kHaltCauseStep = 4;
inline constexpr uint32_t kHaltCauseResethaltreq = 5;

class Rv32Hart {
public:
    Rv32Hart(MemoryBus& bus, Rv32HartConfig config);
    ~Rv32Hart();
    Rv32Hart(const Rv32Hart&) = delete;
    Rv32Hart& operator=(const Rv32Hart&) = delete;

    // Executes one slice while running; returns the instructions budgeted (0 otherwise).
    uint32_t RunSlice();

    bool Halted() const { return halted_; }
    bool Stuck() const { return stuck_; }
    bool ResetHeld() const { return resetHeld_; }

    // Halts at the current instruction boundary.
    void Halt(uint32_t cause);
    // Leaves debug mode at dpc; with dcsr.step one instruction runs and the hart halts again
    // unless `haltAfterStep` is false (a hart that never halts).
    void Resume(bool haltAfterStep = true);
    // A reset line (hartreset, ndmreset, the chip's reset command): while held the hart does
    // not run; at release it starts from the reset vector, halting at once when `haltAtRelease`.
    void SetResetHeld(bool held, bool haltAtRelease);

    // Abstract register numbers: 0x0000-0x0FFF CSRs, 0x1000-0x101F x0-x31, 0x1020-0x103F f0-f31.
    // False for a register the hart does not have (the command raises an exception).
    bool ReadRegister(uint32_t number, uint32_t& value);
    bool WriteRegister(uint32_t number, uint32_t value);

    // Runs `program` on the halted hart, followed by an ebreak when `implicitEbreak`; true when
    // it ended in an ebreak without an exception.
    bool RunProgram(std::span<const uint32_t> program, bool implicitEbreak);

private:
    void ResetState();
    uint32_t Pc() const;
    void SetPc(uint32_t pc);
    // Runs at most `budget` instructions from the current pc; false when an exception stopped it.
    bool Execute(uint32_t budget);

    static void OnInterrupt(uc_struct* uc, uint32_t number, void* user);

    MemoryBus& bus_;
    Rv32HartConfig config_;
    uc_struct* uc_ = nullptr;
    std::unique_ptr<UnicornBusMap> memoryMap_;
    std::shared_ptr<Rv32Hart*> self_;

    bool halted_ = false;
    bool stuck_ = false;
    bool resetHeld_ = false;
    uint32_t dpc_ = 0;
    uint32_t dcsr_ = 0;

    // What the code did while it ran.
    bool fault_ = false;
    bool breakpoint_ = false;
    bool exception_ = false;
};

}  // namespace qz::sim
