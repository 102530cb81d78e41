/*
 * Assembles a simulated chip from its config and routes wire traffic into it. The constructor maps
 * the memory regions on the shared bus, then hangs access ports, chain devices and faults on one
 * debug port. After that, SWD packets go to the SW-DP, while single clocks reach the JTAG chain
 * either directly or behind the SWJ line monitor, depending on the chip and the probe's port.
 */
#include "sim/target/debug_target.h"

#include "sim/ap/memory_regions.h"
#include "sim/bus/ram_device.h"
#include "sim/dp/jtag_dp.h"

namespace qz::sim {

// With `swj` off the configured start state is ignored and the monitor begins in JTAG.
DebugTarget::DebugTarget(const TargetConfig& config, std::shared_ptr<MemoryBus> bus)
    : config_(config),
      bus_(std::move(bus)),
      port_(config.dp),
      line_(config.swj ? config.startState : LinkState::Jtag, config.codes),
      swDp_(port_, line_) {
    for (const RegionConfig& r : config.memory) {
        switch (r.kind) {
            case RegionKind::Ram:
                bus_->Map(r.base, r.size, std::make_shared<RamDevice>(r.size, r.fill));
                break;
            case RegionKind::Flash:
                bus_->Map(r.base, r.size, std::make_shared<ReadOnlyMemory>(r.size, r.fill));
                break;
            case RegionKind::BusError:
                bus_->Map(r.base, r.size, std::make_shared<BusErrorRegion>());
                break;
        }
    }
    for (const ApConfig& ap : config.aps) {
        if (ap.memory) {
            port_.SetAccessPort(ap.index, std::make_shared<MemAp>(*bus_, ap.mem));
        } else {
            port_.SetAccessPort(ap.index, std::make_shared<RegisterAp>(ap.idr));
        }
    }
    for (const ChainDeviceConfig& d : config.chain) {
        if (d.armDp) {
            // Takes the same port_ as swDp_, so both links work on one debug port.
            chain_.Add(std::make_shared<JtagDp>(port_, config.jtagIdcode));
        } else if (d.riscvDtm) {
            auto dtm = std::make_shared<RiscvDtm>(d.dtm);
            if (!dtm_) {
                dtm_ = dtm;
                // Read before Add, so the count is this device's own index: 1 for a DTM behind one
                // ARM TAP. Later DTMs join the chain but are not recorded.
                dtmIndex_ = chain_.DeviceCount();
            }
            chain_.Add(dtm);
        } else {
            chain_.Add(
                std::make_shared<IdcodeDevice>(d.irLength, d.idcode, d.idcodeInstruction, d.irCapture));
        }
    }
    chain_.SetTdoStuck(config.tdoStuck);
    for (const FaultRule& rule : config.transferFaults) {
        port_.Faults().Add(rule);
    }
    port_.Faults().powerUpNeverAcks = config.powerUpNeverAcks;
}

SwdResponse DebugTarget::SwdTransfer(uint8_t request, uint32_t writeData) {
    if (!config_.present || !config_.swj) {
        return {kAckNone, 0};
    }
    return swDp_.Transfer(request, writeData);
}

bool DebugTarget::Clock(bool tms, bool tdi, bool cjtag) {
    if (!config_.present) {
        return true;  // the probe's pull-up
    }
    if (cjtag) {
        // Only a chip with a cJTAG adapter answers the probe's cJTAG port.
        return config_.cjtag ? chain_.Clock(tms, tdi) : config_.tdoStuck.value_or(true);
    }
    if (!config_.swj) {
        return chain_.Clock(tms, tdi);
    }
    // The TAP sees TCK only while the SWJ-DP is in JTAG state.
    const bool jtag = line_.State() == LinkState::Jtag;
    // The state was sampled before this clock, so the clock that completes a switch to JTAG does
    // not reach the chain, while the one that leaves JTAG still does.
    line_.Clock(tms);
    return jtag ? chain_.Clock(tms, tdi) : config_.tdoStuck.value_or(true);
}

}  // namespace qz::sim
