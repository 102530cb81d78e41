// The independent ("free") watchdog: key register, prescaler and reload behind the 0x5555
// write-access key, reload by 0xAAAA, start by 0xCCCC. Its counter is not simulated (time is
// not); tests read the reload count and the started flag.
#pragma once

#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

namespace freewatchdog {
inline constexpr uint32_t kDefaultBase = 0x40003000;
inline constexpr uint32_t kRegisterSpan = 0x400;

inline constexpr uint32_t kCtl = 0x00;  // key register
inline constexpr uint32_t kPsc = 0x04;
inline constexpr uint32_t kRld = 0x08;
inline constexpr uint32_t kStat = 0x0C;

inline constexpr uint32_t kKeyEnableAccess = 0x5555;
inline constexpr uint32_t kKeyReload = 0xAAAA;
inline constexpr uint32_t kKeyStart = 0xCCCC;
inline constexpr uint32_t kPscMask = 0x7;
inline constexpr uint32_t kRldMask = 0xFFF;
}  // namespace freewatchdog

class FreeWatchdog : public BusDevice {
public:
    FreeWatchdog() { Reset(); }
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    bool Models(uint32_t wordOffset) const override { return wordOffset <= freewatchdog::kStat; }

    bool Started() const { return started_; }
    uint32_t Reloads() const { return reloads_; }
    uint32_t Prescaler() const { return prescaler_; }
    uint32_t Reload() const { return reload_; }

private:
    bool writeAccess_ = false;
    bool started_ = false;
    uint32_t reloads_ = 0;
    uint32_t prescaler_ = 0;
    uint32_t reload_ = freewatchdog::kRldMask;
};

}  // namespace qz::sim
