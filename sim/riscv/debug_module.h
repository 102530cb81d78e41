// A RISC-V debug module 0.13 with one hart (hart 0): dmcontrol, dmstatus, hartinfo, abstractcs,
// command (access register and access memory), abstractauto, data0-1, progbuf0-1 and sbcs
// (no system bus access). Abstract commands complete at once unless a scenario keeps them busy.
#pragma once

#include <array>
#include <cstdint>

#include "sim/bus/memory_bus.h"
#include "sim/riscv/riscv_dtm.h"
#include "sim/riscv/rv32_hart.h"

namespace qz::sim {

struct DebugModuleConfig {
    bool hartreset = true;    // dmcontrol.hartreset is implemented
    bool impebreak = true;    // an ebreak follows the program buffer implicitly
    bool noHarts = false;     // not even hart 0 exists
    bool neverHalts = false;  // halt requests (and halt on reset) are ignored
    uint32_t busyReads = 0;   // abstractcs reads a command stays busy for
};

namespace dmi {
inline constexpr uint32_t kData0 = 0x04;
inline constexpr uint32_t kData1 = 0x05;
inline constexpr uint32_t kDmcontrol = 0x10;
inline constexpr uint32_t kDmstatus = 0x11;
inline constexpr uint32_t kHartinfo = 0x12;
inline constexpr uint32_t kAbstractcs = 0x16;
inline constexpr uint32_t kCommand = 0x17;
inline constexpr uint32_t kAbstractauto = 0x18;
inline constexpr uint32_t kProgbuf0 = 0x20;
inline constexpr uint32_t kProgbuf1 = 0x21;
inline constexpr uint32_t kSbcs = 0x38;
}  // namespace dmi

inline constexpr uint32_t kCmderrBusy = 1;
inline constexpr uint32_t kCmderrNotSupported = 2;
inline constexpr uint32_t kCmderrException = 3;
inline constexpr uint32_t kCmderrHaltResume = 4;
inline constexpr uint32_t kCmderrBus = 5;

class DebugModule final : public DmiTarget {
public:
    DebugModule(MemoryBus& bus, Rv32Hart& hart, DebugModuleConfig config);

    bool DmiRead(uint32_t address, uint32_t& value) override;
    bool DmiWrite(uint32_t address, uint32_t value) override;

    DebugModuleConfig& Config() { return config_; }
    // The chip's reset command: a system reset of every device on the bus and of the hart.
    void SystemReset();
    // After every probe packet: the hart runs one slice (the instructions budgeted, 0 when it did
    // not run); a pending halt request stops it.
    uint32_t Pace();
    // What the host wrote last to dmcontrol, and how many writes it made.
    uint32_t LastDmcontrolWrite() const { return lastDmcontrolWrite_; }
    uint32_t DmcontrolWrites() const { return dmcontrolWrites_; }
    uint32_t Dmcontrol() const;
    uint32_t Dmstatus() const;
    uint32_t Abstractauto() const { return abstractauto_; }
    uint32_t Cmderr() const { return cmderr_; }
    std::array<uint32_t, 2> Progbuf() const { return progbuf_; }
    uint32_t ProgramRuns() const { return programRuns_; }

private:
    bool HartSelected() const;
    bool Busy() const { return busyLeft_ > 0; }
    // Access to a register that would disturb a running command: cmderr busy.
    bool RefuseWhileBusy();
    void WriteDmcontrol(uint32_t value);
    void Execute(uint32_t command);
    uint32_t AccessRegister(uint32_t command);
    uint32_t AccessMemory(uint32_t command);

    MemoryBus& bus_;
    Rv32Hart& hart_;
    DebugModuleConfig config_;

    bool dmactive_ = false;
    bool ndmreset_ = false;
    bool hartresetLine_ = false;
    bool haltreq_ = false;
    bool resethaltreq_ = false;
    bool havereset_ = true;  // the hart came out of power-on reset
    bool resumeack_ = false;
    uint32_t hartsel_ = 0;
    uint32_t cmderr_ = 0;
    uint32_t busyLeft_ = 0;
    uint32_t lastCommand_ = 0;
    uint32_t abstractauto_ = 0;
    std::array<uint32_t, 2> data_{};
    std::array<uint32_t, 2> progbuf_{};
    uint32_t lastDmcontrolWrite_ = 0;
    uint32_t dmcontrolWrites_ = 0;
    uint32_t programRuns_ = 0;
};

}  // namespace qz::sim
