// Operations on a RISC-V debug module 0.13 through the session's DMI object: initialisation,
// hart halt, resume, step and reset, abstract register and memory access. Each returns true on
// success.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "QZDapAccess.h"
#include "probe/debug_session.h"
#include "probe/riscv_dmi.h"

namespace qz::probe {

namespace dm {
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

// abstractcs bits, and the flags of an access memory command.
inline constexpr uint32_t kAbstractBusy = 1u << 12;
inline constexpr uint32_t kCmderrMask = 0x700;
inline constexpr uint32_t kMemWrite = 0x10000;
inline constexpr uint32_t kMemPostincrement = 0x80000;
}  // namespace dm

// Abstract command words.
uint32_t AccessRegisterCommand(uint32_t regno, uint32_t size, uint32_t flags);
uint32_t AccessMemoryCommand(uint32_t size, uint32_t flags);
uint32_t HartSelect(uint32_t value, uint32_t hart);

class RiscvDebugModule {
public:
    explicit RiscvDebugModule(DebugSession& session) : session_(session) {}

    bool RiscvDebugInit();
    bool ReadDtmcs();
    bool IsHartHalted();
    bool HaltHart();
    bool ResumeHart(bool step);
    bool ResetHart();
    bool ReadRegisterAbstract(uint32_t* destination, uint32_t regno, uint32_t size);
    bool WriteRegisterAbstract(uint32_t value, uint32_t regno, uint32_t size);
    bool ReadMemoryWord(uint32_t address, uint32_t size, uint32_t& destination);
    bool WriteMemoryWord(uint32_t address, uint32_t size, uint32_t value);
    // Any alignment and length; `address` moves past every byte transferred.
    bool ReadMem(uint32_t& address, std::span<uint8_t> buffer);
    bool WriteMem(uint32_t& address, std::span<const uint8_t> buffer);
    // Access lists: one past the run of `list` from `at` that goes as one DMI batch (neighbouring
    // word accesses and aligned block writes, where the carrier batches scans; `at` where none
    // does), and that run's batch: how many of its accesses succeeded, each as its single call
    // would have; none behind a failed one ran a command.
    size_t PackedRunEnd(std::span<const QZDAP_Access> list, size_t at) const;
    size_t RunPackedAccesses(std::span<QZDAP_Access> list);

private:
    bool Read(uint32_t address, uint32_t& value);
    // IsHartHalted's answer to a dmstatus it read (a hart that was reset is halted by it).
    bool HaltedBy(uint32_t status);
    bool Write(uint32_t address, uint32_t value);
    uint32_t ReadOrZero(uint32_t address);
    // Runs `setup` (writes), the command and the first abstractcs read as one batch, then polls
    // until busy clears; on an error clears cmderr.
    bool ExecuteAbstractCommand(uint32_t command, std::initializer_list<DmiOp> setup = {});
    // Polls abstractcs until busy clears, `readsMade` of the bound already spent; false on a
    // failed read or at the bound.
    bool WaitNotBusy(uint32_t& abstractcs, uint32_t readsMade = 0);
    // Accesses that wait for no reply between them, in one batch; how many succeeded.
    size_t Batch(std::span<DmiOp> ops);
    bool ReadMemoryBlock(uint32_t address, std::span<uint32_t> words);
    bool WriteMemoryBlock(uint32_t address, std::span<const uint32_t> words);
    // Ends a block: waits for the last command, sets abstractauto back to 0 and judges cmderr.
    // `then`, when given, is run right behind the abstractauto write if the block succeeded.
    // `firstRead`: the first abstractcs read, when the block's batch made it.
    bool FinishBlock(bool blockOk, DmiOp* then = nullptr, std::optional<uint32_t> firstRead = std::nullopt);
    // The block's accesses at data0 (`before`, a write, in front of them). Where the carrier
    // batches them, the first abstractcs read of the block's end rides behind them and its value
    // lands in `abstractcs`.
    bool RunBlock(const DmiOp* before, std::span<uint32_t> words, uint32_t op,
                  std::optional<uint32_t>& abstractcs);
    bool RunFence();
    size_t BlockChunk(uint32_t address, size_t left, bool write) const;

    DebugSession& session_;
};

}  // namespace qz::probe
