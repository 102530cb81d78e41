// The memory bus a target object reaches its chip through: word, half-word and block accesses
// that answer a BusResult (true on success, else why the access failed). The default is the probe library;
// tests put a simulated chip's bus in its place to follow the flash sequences register by register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "QZDapAccess.h"
#include "targets/bus_result.h"

namespace qz::targets {

// One access of a list TargetBus::RunAccesses runs: the probe library's own access struct, handed
// down as it is. Kind WriteWord: `value` written; ReadWord: `value` read; ReadBlock: `length`
// bytes into `buffer`; WriteBlock: `length` bytes from `buffer`. Fields left out of a brace list
// are zero.
using BusAccess = ::QZDAP_Access;

// The outcome of one access of a list that ran (or was not run: Failed).
inline BusResult ResultOf(const BusAccess& access) {
    return access.result == QZDAP_ACCESS_NOT_RUN ? BusResult(BusResult::Kind::Failed)
                                                 : BusResult::FromProbeWord(access.result);
}

class TargetBus {
public:
    virtual ~TargetBus() = default;
    virtual BusResult ReadWord(uint32_t address, uint32_t& value) = 0;
    virtual BusResult WriteWord(uint32_t address, uint32_t value) = 0;
    virtual BusResult ReadHalfWord(uint32_t address, uint16_t& value) = 0;
    virtual BusResult WriteHalfWord(uint32_t address, uint16_t value) = 0;
    // Any alignment and length; Ok when every byte was moved.
    virtual BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) = 0;
    virtual BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) = 0;
    // One byte access (a data register that takes bytes); by default a one-byte block.
    virtual BusResult WriteByte(uint32_t address, uint8_t value) { return WriteBlock(address, &value, 1); }
    // WriteBlock of instructions: a RISC-V hart then runs fence.i and fence once, so that it
    // fetches what was written. By default a plain WriteBlock.
    virtual BusResult WriteCode(uint32_t address, const uint8_t* data, uint32_t length) {
        return WriteBlock(address, data, length);
    }

    // Runs the accesses in order, as WriteWord, ReadBlock, ReadWord and WriteBlock would, until one fails:
    // answers its index (the later ones are not run), or accesses.size(). The probe library batches
    // the list's transfers below the bus; others run them one by one.
    virtual size_t RunAccesses(std::span<BusAccess> accesses);
    // True where a list costs less than its single calls (the probe library batches it), so that
    // reading ahead pays.
    virtual bool BatchesLists() const { return false; }

    // Reads the word and writes it back with `clearMask` cleared and then `setMask` set; no write
    // after a failed read.
    bool ModifyWord(uint32_t address, uint32_t clearMask, uint32_t setMask);
    bool SetBits(uint32_t address, uint32_t bits) { return ModifyWord(address, 0, bits); }
    bool ClearBits(uint32_t address, uint32_t bits) { return ModifyWord(address, bits, 0); }
    // ModifyWord with the write posted and sent by its read-back; true when all three worked (nothing
    // after a failure).
    bool ModifyAndReadBack(uint32_t address, uint32_t clearMask, uint32_t setMask);
};

// The probe library's memory access (the process's current probe and access port).
TargetBus& ProbeBus();

}  // namespace qz::targets
