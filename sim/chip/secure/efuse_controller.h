// The e-fuse controller of series 32101, inside the flash controller's window (offsets below are
// from its control word, window offset 0x800): control word (bit 0 start, bit 1 write mode,
// bit 16 program done, bit 17 read done, other bits kept), address word (index in bits 0 to 7,
// byte count from bit 8), then the data words. Indices 0 to 3 are words, data at +0x08 + 4 x
// index; indices 4 to 247 are bytes, data at +0x08 + index + 12. Indices 136 to 167 do not exist
// (read 0, never programmed).
//
// The data words always show the fuses; words the host writes there wait for the next start in
// write mode, which programs the item the address word names (the word of an index up to 3, else
// the count of bytes from the index): fuse bits only set. A start ends (its done bit sets, the
// start bit clears) after a few control-word reads.
#pragma once

#include <array>
#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

namespace efuse {
inline constexpr uint32_t kCtl = 0x00;
inline constexpr uint32_t kAddr = 0x04;
inline constexpr uint32_t kData = 0x08;
inline constexpr uint32_t kSpan = 0x110;
inline constexpr uint32_t kFuseBytes = 260;  // the data words' layout: index i >= 4 at byte i + 12
inline constexpr uint32_t kCtlStart = 1u << 0;
inline constexpr uint32_t kCtlWriteMode = 1u << 1;
inline constexpr uint32_t kCtlProgramDone = 1u << 16;
inline constexpr uint32_t kCtlReadDone = 1u << 17;
}  // namespace efuse

struct EfuseFaults {
    bool neverEnds = false;       // a started operation never ends
    bool dataUnreadable = false;  // reads of the data words fault on the bus
};

class EfuseController {
public:
    EfuseController() { Reset(); }

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value);
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value);
    void Reset();

    // The fuses in the data words' layout; test checks and scenarios change them directly.
    std::array<uint8_t, efuse::kFuseBytes>& Fuses() { return fuses_; }
    EfuseFaults& Faults() { return faults_; }
    uint32_t ProgramCount() const { return programs_; }

private:
    void Start();
    static bool Exists(uint32_t byteOffset);

    std::array<uint8_t, efuse::kFuseBytes> fuses_{};
    std::array<uint8_t, efuse::kFuseBytes> pending_{};
    EfuseFaults faults_;
    uint32_t ctl_ = 0;
    uint32_t addr_ = 0;
    uint32_t readsLeft_ = 0;
    uint32_t doneBit_ = 0;
    uint32_t programs_ = 0;
};

}  // namespace qz::sim
