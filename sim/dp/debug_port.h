// The registers an ADIv5 debug port holds whatever its wire: DPIDR, CTRL/STAT with the
// power-up handshake and sticky flags, SELECT, ABORT, and the access ports behind it. A DPv2
// (DPIDR version 2) also has DLCR, TARGETID and DLPIDR in the banks of register 0x4 and is
// chosen on a multi-drop line by TARGETSEL. SwDp and JtagDp put the SWD and JTAG protocol rules
// on top.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/ap/access_port.h"
#include "sim/dp/dp_registers.h"
#include "sim/dp/fault_plan.h"

namespace qz::sim {

struct DpConfig {
    uint32_t dpidr = 0x2BA01477;  // SW-DP v1 of a Cortex-M3/M4
    // Access ports answer only once CDBGPWRUPACK is set; before that an AP access fails.
    bool apNeedsPowerUp = true;
    // DPv2: TARGETID (designer bits 11:1, part bits 27:12, revision 31:28, bit 0 set) and the
    // instance number DLPIDR shows in bits 31:28; TARGETSEL must name both.
    uint32_t targetId = 0x00000477;
    uint8_t targetInstance = 0;
};

// DP versions of the DPIDR's VERSION field.
inline constexpr uint8_t kDpVersion2 = 2;

class DebugPort {
public:
    explicit DebugPort(DpConfig config = {});

    void SetAccessPort(uint8_t index, std::shared_ptr<AccessPort> port);
    FaultPlan& Faults() { return faults_; }
    uint32_t Dpidr() const { return config_.dpidr; }
    uint8_t Version() const { return static_cast<uint8_t>((config_.dpidr >> 12) & 0xF); }
    // The identity a chip gives its debug port (its DPIDR and, for a DPv2, TARGETID).
    void SetIdentity(uint32_t dpidr, uint32_t targetId);
    // A DPv2 stays selected on a multi-drop line when TARGETSEL names its TARGETID and instance.
    bool TargetSelectMatches(uint32_t targetSel) const;

    uint32_t ReadCtrlStat() const;
    // `jtag`: sticky flags are write-one-to-clear on a JTAG-DP and read-only on an SW-DP.
    void WriteCtrlStat(uint32_t value, bool jtag);
    // DP register 0x4 through DPBANKSEL: bank 0 CTRL/STAT, bank 1 DLCR on an SW-DP (only its
    // turnaround field is writable); on a DPv2 bank 2 TARGETID and 3 DLPIDR; the others read as
    // zero. DPIDR (register 0x0) does not depend on DPBANKSEL.
    uint32_t ReadBank4(bool jtag) const;
    void WriteBank4(uint32_t value, bool jtag);
    uint32_t Select() const { return select_; }
    void WriteSelect(uint32_t value) { select_ = value; }
    // ABORT; a JTAG-DP implements DAPABORT only.
    void WriteAbort(uint32_t value, bool jtag);

    // An access to the AP chosen by SELECT, register APBANKSEL | A[3:2]. A failed access
    // (bus error, AP not powered) sets STICKYERR; reads of absent APs give 0.
    ApRead ReadAp(uint8_t address);
    void WriteAp(uint8_t address, uint32_t value);

    bool StickySet() const { return (ctrlStat_ & kStickyFlags) != 0; }
    void SetFlags(uint32_t flags) { ctrlStat_ |= flags; }
    void ClearFlags(uint32_t flags) { ctrlStat_ &= ~flags; }

private:
    AccessPort* SelectedAp() const;
    bool ApPowered() const;

    DpConfig config_;
    FaultPlan faults_;
    uint32_t ctrlStat_ = 0;
    uint32_t dlcr_ = kDlcrReset;
    uint32_t select_ = 0;
    std::array<std::shared_ptr<AccessPort>, 256> aps_{};
};

}  // namespace qz::sim
