// An ADIv5 access port as the debug port sees it: 32-bit registers addressed by
// SELECT.APBANKSEL and A[3:2] (0x00 to 0xFC).
#pragma once

#include <cstdint>

namespace qz::sim {

inline constexpr uint8_t kApIdr = 0xFC;
inline constexpr uint8_t kApBase = 0xF8;
inline constexpr uint8_t kApCfg = 0xF4;

struct ApRead {
    uint32_t value = 0;
    bool error = false;  // the access failed (bus error): the debug port sets STICKYERR
};

class AccessPort {
public:
    virtual ~AccessPort() = default;
    virtual ApRead Read(uint8_t address) = 0;
    // false when the access failed.
    virtual bool Write(uint8_t address, uint32_t value) = 0;
    // ABORT.DAPABORT: drop a transfer in progress.
    virtual void Abort() {}
};

// An AP with no memory behind it (a JTAG-AP or a vendor port): IDR and plain registers.
class RegisterAp : public AccessPort {
public:
    explicit RegisterAp(uint32_t idr) : idr_(idr) {}
    ApRead Read(uint8_t address) override;
    bool Write(uint8_t address, uint32_t value) override;

private:
    uint32_t idr_;
    uint32_t registers_[64] = {};
};

}  // namespace qz::sim
