// Debug-module interface (DMI) accesses of the RISC-V back end, in two carriers: the probe
// firmware's vendor commands on bulk probes (`Riscv_CustomProtocol`) and plain JTAG scans through
// the debug transport module on HID probes (`Riscv013_JTAG`). Batches take the scans on both.
// Each access returns 1 on success and 0 on failure.
#pragma once

#include <cstdint>
#include <span>

#include "probe/debug_session.h"

namespace qz::probe {

// DTM instructions.
inline constexpr uint32_t kDtmDtmcs = 0x10;
inline constexpr uint32_t kDtmDmi = 0x11;

inline constexpr uint32_t kDmiOpRead = 1;
inline constexpr uint32_t kDmiOpWrite = 2;

// Probe vendor commands of the bulk carrier.
inline constexpr uint8_t kProbeCmdDmiAccess = 0xEC;
inline constexpr uint8_t kProbeCmdDmiBlock = 0xED;
inline constexpr uint8_t kProbeCmdDtmConfig = 0xEE;
inline constexpr uint8_t kProbeCmdJtagIR = 0xEF;
inline constexpr uint8_t kProbeCmdJtagDR = 0xF0;
inline constexpr size_t kBulkDmiBlockBytes = 500;  // words of one 0xED request

// One DMI access of a batch; a read leaves the value it read in `data`. `unpaced`: a write that
// goes at the DTM's own idle even in a paced batch (a block's data words between paced set-ups).
// `afterReplies`: the packet that starts its scan goes only once every reply before it was read
// and judged (packets otherwise go ahead of the replies of those in front of them).
struct DmiOp {
    uint32_t address = 0;
    uint32_t op = kDmiOpRead;
    uint32_t data = 0;
    bool unpaced = false;
    bool afterReplies = false;
};

inline DmiOp DmiRead(uint32_t address) {
    return {address, kDmiOpRead, 0};
}
inline DmiOp DmiWrite(uint32_t address, uint32_t value) {
    return {address, kDmiOpWrite, value};
}

// How a batch treats its accesses. Paced: each write (but an `unpaced` one) is followed by the
// extra idle cycles a single access gives it (the debug module may start work on it). A busy result is always
// cleared with dmireset and the batch goes on from the access that was refused; a failed result
// is retried the same way only with `retryFailed`, else it ends the batch.
struct DmiBatchRule {
    bool paced = true;
    bool retryFailed = true;
};

class Riscv_CustomProtocol {
public:
    explicit Riscv_CustomProtocol(DebugSession& session) : session_(session) {}
    virtual ~Riscv_CustomProtocol() = default;
    Riscv_CustomProtocol(const Riscv_CustomProtocol&) = delete;
    Riscv_CustomProtocol& operator=(const Riscv_CustomProtocol&) = delete;

    // op 1 read (into `data`), 2 write (of `data`).
    virtual int DmiAccess(uint32_t address, uint32_t& data, uint32_t op);
    virtual int DmiBlockAccess(uint32_t address, std::span<uint32_t> words, uint32_t op);
    // Runs `ops` in order and returns how many of them succeeded: all, or those in front of the
    // first that failed; none behind that one reaches the debug module. Several accesses go as
    // the scans of `Riscv013_JTAG` in DAP_JTAG_Sequence packets when the chain layout and dtmcs
    // are known; otherwise (and for one access) one vendor command each, which the probe
    // firmware retries itself.
    virtual size_t DmiBatch(std::span<DmiOp> ops, DmiBatchRule rule);
    // Whether a block goes as a batch with its neighbours (scans), not as one vendor command.
    virtual bool BatchesBlocks() const { return false; }
    // Whether an access list goes as one batch of scans (blocks included).
    virtual bool BatchesLists() const { return ScansReachDtm(); }

protected:
    // Whether host scans reach the DTM: the chain was scanned with the DTM selected and dtmcs
    // gave the DMI address width.
    bool ScansReachDtm() const;

    DebugSession& session_;
};

class Riscv013_JTAG final : public Riscv_CustomProtocol {
public:
    using Riscv_CustomProtocol::Riscv_CustomProtocol;
    int DmiAccess(uint32_t address, uint32_t& data, uint32_t op) override;
    int DmiBlockAccess(uint32_t address, std::span<uint32_t> words, uint32_t op) override;
    // Scans back to back, as many as fill each DAP_JTAG_Sequence packet.
    size_t DmiBatch(std::span<DmiOp> ops, DmiBatchRule rule) override;
    bool BatchesBlocks() const override { return true; }
    bool BatchesLists() const override { return true; }

private:
    // One access and its nop; the op field of the nop's capture (2 when the flush failed).
    uint32_t DmiScan(uint32_t address, uint32_t data, uint32_t* readInto, uint32_t op);
    bool DmiReset();
};

// One vendor command of the bulk carrier: the request padded with 0xFF to the probe's request
// length; `reply` views the answer from the echo byte. 0, the exchange's error, or the nonzero
// status OR 0x20000000.
uint32_t ProbeVendorCommand(DebugSession& session, std::span<const uint8_t> fields,
                            std::span<const uint8_t>& reply);

// Loads `instruction` into the DTM's instruction register unless it is there already, through
// the carrier of the probe (bulk: 0xEF; HID: an IR scan). Notes it only once the load succeeded.
bool LoadDtmInstruction(DebugSession& session, uint32_t instruction);

}  // namespace qz::probe
