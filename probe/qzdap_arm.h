// The Arm back end: Cortex-M memory through a MEM-AP (8/16/32-bit accesses, word blocks and
// byte-exact memory) and the debug power-up and power-down of the debug port.
#pragma once

#include "probe/qzdap_core.h"

namespace qz::probe {

class QZDap_ARM : public QZDap_Core {
public:
    using QZDap_Core::QZDap_Core;

    uint32_t ReadD32(uint32_t address, uint32_t& value) override;
    uint32_t ReadD16(uint32_t address, uint16_t& value) override;
    uint32_t ReadD8(uint32_t address, uint8_t& value) override;
    uint32_t WriteD32(uint32_t address, uint32_t value) override;
    uint32_t WriteD16(uint32_t address, uint16_t value) override;
    uint32_t WriteD8(uint32_t address, uint8_t value) override;
    // Word blocks: length a nonzero multiple of 4 up to 3 MB; TAR is written again at every
    // 1 KB boundary, where its auto-increment ends.
    uint32_t ReadBlock(uint32_t address, std::span<uint8_t> buffer) override;
    uint32_t WriteBlock(uint32_t address, std::span<const uint8_t> buffer) override;
    uint32_t ReadMem(uint32_t& address, std::span<uint8_t> buffer) override;
    uint32_t WriteMem(uint32_t& address, std::span<const uint8_t> buffer) override;
    uint32_t DebugInit() override;
    uint32_t DebugDeInit() override;

    static constexpr uint32_t kMaxBlockBytes = 0x300000;
    static constexpr uint32_t kPowerAckTimeoutMs = 1000;

private:
    // One access of CSW size `cswSize`: CSW set up, then TAR and DRW; `drw` holds the byte lanes.
    uint32_t ReadSized(uint32_t address, uint32_t cswSize, uint32_t& drw);
    uint32_t WriteSized(uint32_t address, uint32_t cswSize, uint32_t drw);
    // A word block in pieces that end at TAR's 1 KB boundaries: TAR written for each piece, then
    // `moveChunk(dap, offset, bytes)` moves it; the sticky flags checked after the last.
    template <typename MoveChunk>
    uint32_t TransferBlock(uint32_t address, size_t length, MoveChunk moveChunk);
    uint32_t WaitPowerAcks(bool set);
};

}  // namespace qz::probe
