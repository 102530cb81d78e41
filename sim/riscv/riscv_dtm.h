// The JTAG debug transport module (DTM) of a RISC-V chip, as the RISC-V External Debug Support
// 0.13 defines it: a 5-bit IR capturing 00001 with IDCODE (0x01), dtmcs (0x10), dmi (0x11) and
// BYPASS; dtmcs in the 0.13 layout (version 1) or the 0.11 one (version 0); dmi scans of
// abits + 34 bits whose captured op reports the previous access (0 ok, 2 failed, 3 busy; the
// error stays until dmireset). The debug module behind it is a `DmiTarget`.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/wire/jtag_tap.h"

namespace qz::sim {

// What the DTM reaches through its DMI: false from an access is a failed result.
class DmiTarget {
public:
    virtual ~DmiTarget() = default;
    virtual bool DmiRead(uint32_t address, uint32_t& value) = 0;
    virtual bool DmiWrite(uint32_t address, uint32_t value) = 0;
};

struct RiscvDtmConfig {
    uint32_t idcode = 0x1E100C5B;
    uint8_t abits = 7;
    uint8_t version = 1;  // dtmcs layout: 1 (0.13) or 0 (0.11)
    uint8_t idle = 1;     // the idle cycles dtmcs asks for
};

// Injected DMI results: after `passScans` accesses that go through, the next `busyScans` accesses answer
// busy, then the next `failedScans` fail, then the next `reservedScans` report the reserved result 1 once
// (not sticky); none of them performs the access.
struct DmiFaults {
    uint32_t passScans = 0;  // accesses that go through before the injected results start
    uint32_t busyScans = 0;
    uint32_t failedScans = 0;
    uint32_t reservedScans = 0;
};

// One access that reached the debug module: a write's data, or the value a read returned.
struct DmiRecord {
    uint32_t op = 0;
    uint32_t address = 0;
    uint32_t data = 0;
    bool operator==(const DmiRecord&) const = default;
};

inline constexpr uint64_t kDtmIdcode = 0x01;
inline constexpr uint64_t kDtmDtmcs = 0x10;
inline constexpr uint64_t kDtmDmi = 0x11;
inline constexpr uint32_t kDmiOpNop = 0;
inline constexpr uint32_t kDmiOpRead = 1;
inline constexpr uint32_t kDmiOpWrite = 2;
inline constexpr uint32_t kDmiResultReserved = 1;
inline constexpr uint32_t kDmiResultFailed = 2;
inline constexpr uint32_t kDmiResultBusy = 3;

class RiscvDtm final : public JtagDevice {
public:
    explicit RiscvDtm(RiscvDtmConfig config) : config_(config) {}

    void Connect(DmiTarget* target) { target_ = target; }
    const RiscvDtmConfig& Config() const { return config_; }
    DmiFaults& Faults() { return faults_; }

    uint8_t IrLength() const override { return 5; }
    uint64_t ResetInstruction() const override { return kDtmIdcode; }
    uint8_t DrLength(uint64_t instruction) const override;
    uint64_t CaptureDr(uint64_t instruction) override;
    void UpdateDr(uint64_t instruction, uint64_t value) override;
    void UpdateIr(uint64_t /*instruction*/) override { ++irLoads_; }
    // Instruction loads seen (tests count what a TAP reset costs).
    uint32_t IrLoads() const { return irLoads_; }
    // Accesses that reached the debug module, in order (tests see what ran).
    std::vector<DmiRecord>& Performed() { return performed_; }

    // One DMI access as an Update-DR of dmi starts it; the sticky result afterwards (0 when it
    // went through). A nop only reports.
    uint32_t Access(uint32_t op, uint32_t address, uint32_t data);
    uint32_t LastReadData() const { return readData_; }
    void DmiReset() { sticky_ = 0; }
    uint32_t Dtmcs() const;

private:
    RiscvDtmConfig config_;
    DmiFaults faults_;
    DmiTarget* target_ = nullptr;
    uint32_t sticky_ = 0;
    uint32_t reported_ = 0;  // a result shown by the next capture only
    uint32_t readData_ = 0;
    uint32_t lastAddress_ = 0;
    uint32_t irLoads_ = 0;
    std::vector<DmiRecord> performed_;
};

}  // namespace qz::sim
