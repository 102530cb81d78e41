// The RISC-V debug back end: memory through abstract commands of the debug module 0.13, and
// debug initialisation of the module and its hart.
#pragma once

#include "probe/qzdap_core.h"
#include "probe/riscv_debug_module.h"

namespace qz::probe {

class QZDap_RISCV final : public QZDap_Core {
public:
    using QZDap_Core::QZDap_Core;

    uint32_t ReadD32(uint32_t address, uint32_t& value) override;
    uint32_t ReadD16(uint32_t address, uint16_t& value) override;
    uint32_t ReadD8(uint32_t address, uint8_t& value) override;
    uint32_t WriteD32(uint32_t address, uint32_t value) override;
    uint32_t WriteD16(uint32_t address, uint16_t value) override;
    uint32_t WriteD8(uint32_t address, uint8_t value) override;
    uint32_t ReadBlock(uint32_t address, std::span<uint8_t> buffer) override;
    uint32_t WriteBlock(uint32_t address, std::span<const uint8_t> buffer) override;
    uint32_t ReadMem(uint32_t& address, std::span<uint8_t> buffer) override;
    uint32_t WriteMem(uint32_t& address, std::span<const uint8_t> buffer) override;
    // Neighbouring word accesses and aligned block writes as one DMI batch where the carrier
    // batches scans; the others one by one.
    size_t RunAccesses(std::span<MemoryAccess> accesses) override;
    uint32_t DebugInit() override;
    uint32_t DebugDeInit() override;

    RiscvDebugModule Module() { return RiscvDebugModule(session_); }
};

}  // namespace qz::probe
