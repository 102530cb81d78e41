// Faults a scenario injects at the debug port: WAIT, FAULT, no acknowledge or a write-data
// parity error on chosen transfers, and a power-up request that is never acknowledged.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qz::sim {

enum class FaultKind : uint8_t { Wait, Fault, NoAck, WdataErr };

struct FaultRule {
    FaultKind kind = FaultKind::Wait;
    uint32_t nth = 1;    // first matching transfer hit, counted from 1
    uint32_t times = 1;  // matching transfers hit from there on; 0 hits every one (persistent)
    // Which transfers match; unset matches all. On JTAG only `ap` applies: the acknowledge is
    // captured before the request is shifted in.
    std::optional<bool> ap;
    std::optional<bool> read;
    std::optional<uint8_t> address;
    uint32_t seen = 0;
};

class FaultPlan {
public:
    void Add(FaultRule rule) { rules_.push_back(rule); }
    void Clear() { rules_.clear(); }
    // ABORT.DAPABORT ends a persistent WAIT (times 0), as it ends an AP transaction that hangs.
    void DapAbort();
    // Called once per transfer the port receives (every retry too); the first rule hitting wins.
    std::optional<FaultKind> Next(bool ap, std::optional<bool> read, std::optional<uint8_t> address);

    bool powerUpNeverAcks = false;

private:
    std::vector<FaultRule> rules_;
};

}  // namespace qz::sim
