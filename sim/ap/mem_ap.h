// An ADIv5 MEM-AP on the chip's system bus: CSW, TAR, DRW with byte lanes, BD0-BD3 and the
// identification registers. Memory accesses go through MemoryBus as the debugger.
#pragma once

#include "sim/ap/access_port.h"
#include "sim/bus/memory_bus.h"

namespace qz::sim {

inline constexpr uint8_t kMemApCsw = 0x00;
inline constexpr uint8_t kMemApTar = 0x04;
inline constexpr uint8_t kMemApDrw = 0x0C;
inline constexpr uint8_t kMemApBd0 = 0x10;

inline constexpr uint32_t kCswSizeMask = 0x7;
inline constexpr uint32_t kCswSize8 = 0;
inline constexpr uint32_t kCswSize16 = 1;
inline constexpr uint32_t kCswSize32 = 2;
inline constexpr uint32_t kCswAddrIncShift = 4;
inline constexpr uint32_t kCswAddrIncMask = 0x3u << kCswAddrIncShift;
inline constexpr uint32_t kCswAddrIncSingle = 0x1u << kCswAddrIncShift;
inline constexpr uint32_t kCswDeviceEn = 1u << 6;
inline constexpr uint32_t kCswTrInProg = 1u << 7;
// Size, AddrInc, Prot/MasterType and DbgSwEnable are writable; Mode stays basic; DeviceEn and
// TrInProg are read-only status. This AP implements no packed transfers, so only AddrInc bit 4
// is writable: "increment packed" (0b10) reads back as off, which is how a debugger finds out.
inline constexpr uint32_t kCswWritable = 0xFF000017;
inline constexpr uint32_t kTarAutoIncrementSpan = 1024;

struct MemApConfig {
    uint32_t idr = 0x24770011;   // AHB-AP of a Cortex-M3/M4
    uint32_t base = 0xE00FF003;  // ROM table, present
    uint32_t cfg = 0;            // little-endian, 32-bit addresses
    uint32_t cswReset = 0x03000040;
    // Bytes TAR auto-increments over before it wraps: implementation defined, at least 1 KB
    // (ADIv5); the AHB-AP of Cortex-M3/M4 parts spans 4 KB, which OpenOCD relies on for them.
    uint32_t autoIncrementSpan = kTarAutoIncrementSpan;
};

class MemAp : public AccessPort {
public:
    MemAp(MemoryBus& bus, MemApConfig config);
    ApRead Read(uint8_t address) override;
    bool Write(uint8_t address, uint32_t value) override;

    uint32_t Csw() const { return csw_; }
    uint32_t Tar() const { return tar_; }

private:
    bool Transfer(uint32_t address, bool write, uint32_t& drw, bool banked);
    void Increment();

    MemoryBus& bus_;
    MemApConfig config_;
    uint32_t csw_;
    uint32_t tar_ = 0;
};

}  // namespace qz::sim
