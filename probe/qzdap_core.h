// Debug back ends. `QZDap_Core` carries the debug-port and access-port operations every back
// end shares; its twelve memory and debug operations do nothing and answer 1 until an Arm or
// RISC-V back end replaces them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "QZDapAccess.h"
#include "probe/dap_commands.h"
#include "probe/debug_session.h"

namespace qz::probe {

// One access of a list RunAccesses runs: the exported access struct itself, as the target families
// hand it down.
using MemoryAccess = ::QZDAP_Access;
inline constexpr uint32_t kAccessNotRun = QZDAP_ACCESS_NOT_RUN;

class QZDap_Core {
public:
    explicit QZDap_Core(DebugSession& session) : session_(session) {}
    virtual ~QZDap_Core() = default;
    QZDap_Core(const QZDap_Core&) = delete;
    QZDap_Core& operator=(const QZDap_Core&) = delete;

    virtual uint32_t ReadD32(uint32_t address, uint32_t& value);
    virtual uint32_t ReadD16(uint32_t address, uint16_t& value);
    virtual uint32_t ReadD8(uint32_t address, uint8_t& value);
    virtual uint32_t WriteD32(uint32_t address, uint32_t value);
    virtual uint32_t WriteD16(uint32_t address, uint16_t value);
    virtual uint32_t WriteD8(uint32_t address, uint8_t value);
    virtual uint32_t ReadBlock(uint32_t address, std::span<uint8_t> buffer);
    virtual uint32_t WriteBlock(uint32_t address, std::span<const uint8_t> buffer);
    // Any alignment and length; `address` ends at the first byte not transferred.
    virtual uint32_t ReadMem(uint32_t& address, std::span<uint8_t> buffer);
    virtual uint32_t WriteMem(uint32_t& address, std::span<const uint8_t> buffer);
    // Runs the accesses in order, each as its single call, until one fails: answers its index
    // (its result holds the failure word; the later ones stay not run), or accesses.size().
    virtual size_t RunAccesses(std::span<MemoryAccess> accesses);
    virtual uint32_t DebugInit();
    virtual uint32_t DebugDeInit();

    // Debug port and access port, with acknowledge handling (one repetition on the DP).
    uint32_t ReadDP(uint8_t reg, uint32_t& value);
    uint32_t WriteDP(uint8_t reg, uint32_t value);
    uint32_t ReadAP(uint8_t reg, uint32_t& value);
    // The IDR of access ports 0 to idrs.size() - 1 (a SELECT write of bank 0xF and an IDR read
    // per port), as many ports per packet as fit. A port whose packet failed is taken again with
    // WriteDP and ReadAP, and the walk goes on that way; the first failure there is returned.
    uint32_t ReadApIdrs(std::span<uint32_t> idrs);
    uint32_t WriteAP(uint8_t reg, uint32_t value);
    uint32_t Abort(uint32_t mask);
    // Maps the word of a transfer to the result word, clearing FAULT with ABORT and
    // identifying the target again after a missing acknowledge.
    uint32_t CheckStatus(uint32_t word);
    // Reads CTRL/STAT and clears sticky error flags; their bits come back in the high half.
    uint32_t CheckStickyErrors();
    // MEM-AP CSW for 32-bit accesses.
    uint32_t InitAP();
    // Core registers by mask: bits 0-20 R0.. (core array index = bit), bit 31 FPSCR (core array
    // index 31), bits 32-63 S0-S31 (floating-point array index = bit - 32).
    uint32_t GetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask);
    uint32_t SetARMRegs(const uint32_t* coreRegs, const uint32_t* fpRegs, uint64_t mask);

    DebugSession& Session() { return session_; }

protected:
    // Reads CSW unless it is known for the current AP.
    uint32_t KnowCsw();
    void NoteCswRead(uint32_t csw);
    // Appends the CSW write and read-back that set `wanted`, when needed; answers the read-back's
    // index, or items.size() when nothing was added.
    size_t AddCswChange(uint32_t wanted, std::vector<TransferItem>& items);
    // One access in one packet: the CSW change when needed, TAR, DRW, then CTRL/STAT, whose sticky
    // flags are cleared as CheckStickyErrors does. `reached` tells whether TAR and DRW were tried.
    uint32_t AccessData(uint32_t cswSize, uint32_t address, bool read, uint32_t& drw, bool& reached);
    // Evaluates a CTRL/STAT value: clears the sticky flags it shows (result in the high half).
    uint32_t ClearStickyFlags(uint32_t ctrlStat);
    // The CTRL/STAT read that rode in a packet failed with `ack`: handled as ReadDP would, then
    // the flags checked.
    uint32_t StickyCheckAfterFailedRead(uint32_t ack);
    // A DP access whose first attempt failed with `ack` inside a packet: answered and repeated
    // as ReadDP and WriteDP do after their first attempt.
    uint32_t DpAccessAfterFailure(uint32_t ack, bool read, uint8_t reg, uint32_t& value);
    // `items` in one DAP_Transfer, behind a DAP_WriteABORT of `abortMask` in the same packet
    // unless it is 0; `abortWord` is what Abort would answer. Answers as TransferPacket.
    uint32_t TransferBehindAbort(uint32_t abortMask, std::span<TransferItem> items, size_t& done,
                                 uint32_t& abortWord);
    // DP accesses in one packet behind a DAP_WriteABORT of `abortMask` (none when 0): the first
    // that fails is answered and repeated as ReadDP and WriteDP do, those after it go one by one;
    // read values land in the items. `abortWord` as TransferBehindAbort; 0 or the first failure.
    uint32_t DpAccessesBehindAbort(uint32_t abortMask, std::span<TransferItem> items, uint32_t& abortWord);
    // One access of a RunAccesses list through its single call.
    uint32_t RunAccess(MemoryAccess& access);
    // RunAccesses in runs: `runEnd(at)` is one past the packed run that starts at `at` (`at`
    // itself where none does), `runPacked(run)` runs one and answers how many of it succeeded;
    // the accesses between runs go by their single calls. The first failure's index, or the size.
    size_t RunInPackedRuns(std::span<MemoryAccess> accesses, const std::function<size_t(size_t)>& runEnd,
                           const std::function<size_t(std::span<MemoryAccess>)>& runPacked);

    DebugSession& session_;

private:
    uint32_t DpAccessOnce(bool read, uint8_t reg, uint32_t& value);
    uint32_t DpAccessWithRepeat(bool read, uint8_t reg, uint32_t& value);
    // A DP access's first checked word, made once more when it reports a cleared error.
    template <typename Once>
    uint32_t RepeatDpAccess(uint32_t first, Once& once);
    void NoteSelect(uint32_t select);
    // The match mask, TAR = DHCSR and the bank 1 SELECT that precede every core register list.
    std::vector<TransferItem> CoreRegisterBankItems() const;
    // The match retry the register lists need, then the items in packets filled to the probe's
    // packet size; `done` counts the items acknowledged OK.
    uint32_t RunCoreRegisterItems(std::vector<TransferItem>& items, size_t& done);
};

}  // namespace qz::probe
