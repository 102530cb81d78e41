// A bus over another that holds back the writes a sequence posts and sends them in one access
// list with the next access it makes: writes are posted, a read flushes. The chip sees the same
// accesses in the same order; the bus batches them as it can.
//
// What a failed posted access does to the rest depends on the sequence:
// - PassOver: the accesses behind it still go, as one write call after another would have done
//   (the sequence never judged those writes);
// - Stop: nothing posted behind it goes, nor the access that was to send them (it answers false),
//   as a list that stops at its first failure. FailedPost() then says which posted access failed;
//   the bus goes on afresh with the next access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "targets/target_bus.h"

namespace qz::targets {

class WriteBehindBus final : public TargetBus {
public:
    enum class OnFailure : uint8_t { PassOver, Stop };

    explicit WriteBehindBus(TargetBus& bus, OnFailure onFailure = OnFailure::PassOver)
        : bus_(bus), onFailure_(onFailure) {}
    ~WriteBehindBus() override { Flush(); }
    WriteBehindBus(const WriteBehindBus&) = delete;
    WriteBehindBus& operator=(const WriteBehindBus&) = delete;

    // Holds the write back until the next access (or Flush); its outcome is judged as the
    // failure rule above says.
    void Post(uint32_t address, uint32_t value);
    // A read whose value nobody needs (a check that the access works), held back like a write.
    void PostRead(uint32_t address);
    // The read-modify-write of ModifyWord with the write posted: true when the read worked (no
    // write is posted after a failed read).
    bool PostModify(uint32_t address, uint32_t clearMask, uint32_t setMask);
    // Sends what is held back. Call it before any wait that must come after those writes. False
    // only on a Stop bus whose posted access failed.
    bool Flush();
    // Stop: the index, among the accesses held back for the last send, of the one that failed;
    // nullopt when all of them worked (a failure was then the sending access's own).
    std::optional<size_t> FailedPost() const { return failedPost_; }

    // Each access sends the posted ones first, in the same list where the access allows it.
    BusResult ReadWord(uint32_t address, uint32_t& value) override;
    BusResult WriteWord(uint32_t address, uint32_t value) override;
    BusResult ReadHalfWord(uint32_t address, uint16_t& value) override;
    BusResult WriteHalfWord(uint32_t address, uint16_t value) override;
    BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override;
    BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override;
    BusResult WriteByte(uint32_t address, uint8_t value) override;
    BusResult WriteCode(uint32_t address, const uint8_t* data, uint32_t length) override;
    size_t RunAccesses(std::span<BusAccess> accesses) override;

private:
    // The posted accesses and then `access` in one list; true when `access` worked.
    bool RunBehindPosted(BusAccess access, uint32_t* readValue = nullptr);
    // Runs `list` (the posted accesses, then `sending` more) by the failure rule; true when the
    // last one worked.
    bool Send(std::span<BusAccess> list, size_t sending);

    TargetBus& bus_;
    OnFailure onFailure_;
    std::vector<BusAccess> posted_;
    std::optional<size_t> failedPost_;
};

}  // namespace qz::targets
