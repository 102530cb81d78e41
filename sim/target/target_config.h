// What a scenario says about the chip on a probe's debug wire: its link, debug port, JTAG
// chain, access ports, memory regions and injected faults (the per-probe `target` object).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/ap/mem_ap.h"
#include "sim/dp/debug_port.h"
#include "sim/dp/fault_plan.h"
#include "sim/riscv/riscv_dtm.h"
#include "sim/wire/swj_monitor.h"

namespace qz::sim {

struct ChainDeviceConfig {
    bool armDp = false;  // the SWJ-DP's own JTAG-DP TAP
    bool riscvDtm = false;  // a RISC-V debug transport module (IR 5, `dtm` below, `idcode`)
    RiscvDtmConfig dtm{};
    uint8_t irLength = 4;
    uint32_t idcode = 0;  // 0: bypass-only
    uint64_t idcodeInstruction = 1;
    uint64_t irCapture = 1;
};

struct ApConfig {
    uint8_t index = 0;
    bool memory = true;  // MEM-AP on the system bus, else a register-only AP
    MemApConfig mem;
    uint32_t idr = 0;  // of a register-only AP
};

enum class RegionKind : uint8_t { Ram, Flash, BusError };

struct RegionConfig {
    RegionKind kind = RegionKind::Ram;
    uint32_t base = 0;
    uint32_t size = 0;
    uint8_t fill = 0;  // initial bytes; flash defaults to 0xFF
};

struct TargetConfig {
    bool present = true;  // false: nothing on the debug wire (a probe without a `target` object)
    LinkState startState = LinkState::Jtag;
    bool swj = true;     // SWJ-DP; false: a JTAG-only chip whose chain is always on the wire
    bool cjtag = false;  // the chain also answers the probe's cJTAG port
    DpConfig dp;
    uint32_t jtagIdcode = 0x4BA00477;
    SwjMonitor::Codes codes;
    std::vector<ChainDeviceConfig> chain{ChainDeviceConfig{.armDp = true}};
    std::vector<ApConfig> aps{ApConfig{}};
    std::vector<RegionConfig> memory;
    std::vector<FaultRule> transferFaults;
    bool powerUpNeverAcks = false;
    bool transferConfigureRefused = false;
    bool nResetStuckLow = false;
    uint8_t pinsStuckLow = 0;         // SWJ pin bits that read back low whatever is driven
    uint8_t transferCountExcess = 0;  // a lying probe: DAP_Transfer replies claim this many more
    std::optional<bool> tdoStuck;
    std::vector<uint8_t> ports{1, 2, 3};  // DAP_Connect ports the probe serves
};

// Reads the `target` object; missing keys keep the defaults above. Throws
// std::invalid_argument with the key's name on a bad value.
TargetConfig ParseTargetConfig(const nlohmann::json& target);

}  // namespace qz::sim
