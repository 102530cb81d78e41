// The chip on the probe's debug wire: SWJ line monitor, JTAG chain (with the JTAG-DP TAP),
// the debug port with its SW-DP front end, the access ports and the memory regions a
// scenario maps on the system bus. The probe firmware drives it bit by bit or packet by packet.
#pragma once

#include <memory>

#include "sim/bus/memory_bus.h"
#include "sim/dp/debug_port.h"
#include "sim/dp/sw_dp.h"
#include "sim/riscv/riscv_dtm.h"
#include "sim/target/target_config.h"
#include "sim/wire/jtag_tap.h"
#include "sim/wire/swj_monitor.h"

namespace qz::sim {

class DebugTarget {
public:
    // `bus` is the chip's system bus, shared with the core and the peripherals; the
    // scenario's memory regions are mapped onto it.
    DebugTarget(const TargetConfig& config, std::shared_ptr<MemoryBus> bus);

    const TargetConfig& Config() const { return config_; }
    MemoryBus& Bus() { return *bus_; }
    DebugPort& Port() { return port_; }
    SwjMonitor& Line() { return line_; }
    JtagChain& Chain() { return chain_; }
    // The RISC-V debug transport module on the chain and its device index, or null.
    std::shared_ptr<RiscvDtm> Dtm() const { return dtm_; }
    size_t DtmIndex() const { return dtmIndex_; }

    // One SWD packet (CMSIS-DAP request bits).
    SwdResponse SwdTransfer(uint8_t request, uint32_t writeData);
    // One clock of SWDIO/TMS on the SWJ pins (SWJ_Sequence, or TMS of a JTAG cycle); returns TDO.
    // `cjtag`: the probe talks to the chain through its cJTAG adapter.
    bool Clock(bool tms, bool tdi, bool cjtag = false);

private:
    TargetConfig config_;
    std::shared_ptr<MemoryBus> bus_;
    DebugPort port_;
    SwjMonitor line_;
    SwDp swDp_;
    JtagChain chain_;
    std::shared_ptr<RiscvDtm> dtm_;
    size_t dtmIndex_ = 0;
};

}  // namespace qz::sim
