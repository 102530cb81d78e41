// A bus over another bus that holds back the writes a sequence posts - writes whose failure the
// sequence passes over - and sends them in one access list with the next access it makes. The
// chip sees the same accesses in the same order; the bus batches them as it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "targets/target_bus.h"

namespace qz::targets {

class WriteBehindBus final : public TargetBus {
public:
    explicit WriteBehindBus(TargetBus& bus) : bus_(bus) {}
    ~WriteBehindBus() override { Flush(); }
    WriteBehindBus(const WriteBehindBus&) = delete;
    WriteBehindBus& operator=(const WriteBehindBus&) = delete;

    // Holds the write back until the next access (or Flush). Its outcome is not reported: a
    // failed posted write is passed over and the accesses behind it still go, as one write call
    // after another would have done.
    void Post(uint32_t address, uint32_t value);
    // The read-modify-write of ModifyWord with the write posted: true when the read worked (no
    // write is posted after a failed read).
    bool PostModify(uint32_t address, uint32_t clearMask, uint32_t setMask);
    // Sends what is held back. Call it before any wait that must come after those writes.
    void Flush();

    // Each access sends the posted writes first, in the same list where the access allows it.
    bool ReadWord(uint32_t address, uint32_t& value) override;
    bool WriteWord(uint32_t address, uint32_t value) override;
    bool ReadHalfWord(uint32_t address, uint16_t& value) override;
    bool WriteHalfWord(uint32_t address, uint16_t value) override;
    bool ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override;
    bool WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override;
    bool WriteByte(uint32_t address, uint8_t value) override;
    bool WriteCode(uint32_t address, const uint8_t* data, uint32_t length) override;
    size_t RunAccesses(std::span<BusAccess> accesses) override;

private:
    // The posted writes and then `access` in one list; true when `access` worked.
    bool RunBehindPosted(BusAccess access, uint32_t* readValue = nullptr);

    TargetBus& bus_;
    std::vector<BusAccess> posted_;
};

}  // namespace qz::targets
