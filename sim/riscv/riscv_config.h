// The RISC-V keys of a probe's `target` object: {"riscv": {...}} beside a `jtagChain` that
// holds a {"riscvDtm": true} device.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "sim/riscv/debug_module.h"
#include "sim/riscv/riscv_dtm.h"
#include "sim/riscv/rv32_hart.h"

namespace qz::sim {

// A vendor command whose reply the probe cuts short (fault injection).
struct ShortVendorReply {
    uint8_t command = 0;
    uint32_t length = 0;  // bytes of the reply kept, echo included
};

struct RiscvConfig {
    DebugModuleConfig module;
    Rv32HartConfig hart;
    DmiFaults dmi;
    std::optional<ShortVendorReply> shortReply;
};

// Throws std::invalid_argument naming the key on a bad or unknown key.
RiscvConfig ParseRiscvConfig(const nlohmann::json& target);

}  // namespace qz::sim
