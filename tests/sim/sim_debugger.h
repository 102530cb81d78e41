// Test helper: drives a simulated chip as a debugger does, through the system bus, with one
// core slice after every access (each access stands for one probe packet).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/core/cortex_m_core.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim::testing {

// Holds references to the bus and the core, so both must outlive it. The core gets time from these
// calls alone, which is why the polling loops below make progress: a poll is a read, and a read
// runs a slice.
class SimDebugger {
public:
    SimDebugger(MemoryBus& bus, CortexMCore& core) : bus_(bus), core_(core) {}

    // The slice runs after a failed access too, so simulated time moves on whatever the result.
    bool Read32(uint32_t address, uint32_t& value) {
        const bool ok = bus_.Read(address, 4, value, BusMaster::Debugger) == BusStatus::Ok;
        core_.RunSlice();
        return ok;
    }
    // For checks where a failure need not be told apart: the marker comes back if the bus leaves
    // the value alone. Use the overload above when success matters.
    uint32_t Read32(uint32_t address) {
        uint32_t value = 0xDEADBEEF;
        Read32(address, value);
        return value;
    }
    bool Write32(uint32_t address, uint32_t value) {
        const bool ok = bus_.Write(address, 4, value, BusMaster::Debugger) == BusStatus::Ok;
        core_.RunSlice();
        return ok;
    }
    // A block write as one packet: words where aligned, bytes elsewhere.
    bool WriteBlock(uint32_t address, std::span<const uint8_t> bytes) {
        bool ok = true;
        size_t i = 0;
        while (i < bytes.size()) {
            // Seven bytes at 0x20000002 go out as bytes at ...02 and ...03, one word at ...04 and
            // a last byte at ...08. A tail shorter than four bytes is sent as bytes even when
            // aligned.
            if ((address + i) % 4 == 0 && bytes.size() - i >= 4) {
                // The word is built lowest byte first, so memory ends up the same as with single
                // byte writes.
                const uint32_t word = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
                                      uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24;
                // A failed piece does not stop the block; the rest is still written and the result
                // is false if any piece failed.
                ok &= bus_.Write(static_cast<uint32_t>(address + i), 4, word, BusMaster::Debugger) ==
                      BusStatus::Ok;
                i += 4;
            } else {
                ok &= bus_.Write(static_cast<uint32_t>(address + i), 1, bytes[i], BusMaster::Debugger) ==
                      BusStatus::Ok;
                ++i;
            }
        }
        // One slice for the whole block, so the core cannot run between its pieces. An empty block
        // still costs a slice and returns true.
        core_.RunSlice();
        return ok;
    }
    // Reads byte by byte, so alignment does not matter, and ignores bus errors: a byte whose read
    // leaves the value alone comes back as 0. The slice comes last, so the core does not run
    // during the copy.
    std::vector<uint8_t> ReadBlock(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t value = 0;
            bus_.Read(address + i, 1, value, BusMaster::Debugger);
            bytes[i] = static_cast<uint8_t>(value);
        }
        core_.RunSlice();
        return bytes;
    }

    uint32_t Dhcsr() { return Read32(cortexm::kScsBase + cortexm::kDhcsrOffset); }
    // DHCSR takes a write only with the key in its upper half. The control bits are replaced as a
    // whole, so callers pass C_DEBUGEN each time to stay in debug.
    bool WriteDhcsr(uint32_t control) {
        return Write32(cortexm::kScsBase + cortexm::kDhcsrOffset, cortexm::kDhcsrKey | control);
    }

    bool Halt(int maxReads = 1000) {
        WriteDhcsr(cortexm::kDhcsrCDebugEn | cortexm::kDhcsrCHalt);
        return WaitForHalt(maxReads);
    }
    // The limit counts reads, and so core slices, not time. With 0 it returns false without
    // looking.
    bool WaitForHalt(int maxReads) {
        for (int i = 0; i < maxReads; ++i) {
            if (Dhcsr() & cortexm::kDhcsrSHalt) {
                return true;
            }
        }
        return false;
    }
    bool Run() { return WriteDhcsr(cortexm::kDhcsrCDebugEn); }
    // Writing C_STEP without C_HALT lets the core go for one instruction, with interrupts masked
    // so that the step does not end up in a handler. The status is read once, so the core must
    // have halted again within the slices of these two accesses.
    bool Step() {
        return WriteDhcsr(cortexm::kDhcsrCDebugEn | cortexm::kDhcsrCStep | cortexm::kDhcsrCMaskInts) &&
               (Dhcsr() & cortexm::kDhcsrSHalt) != 0;
    }
    // System reset with the reset vector catch, then wait for the halt.
    bool ResetAndHalt(int maxReads = 200) {
        // Debug must be enabled first, because the vector catch works only with C_DEBUGEN set. The
        // DEMCR write replaces the whole register, and the catch stays armed for later resets.
        WriteDhcsr(cortexm::kDhcsrCDebugEn | cortexm::kDhcsrCHalt);
        Write32(cortexm::kScsBase + cortexm::kDemcrOffset, cortexm::kDemcrVcCoreReset);
        Write32(cortexm::kScsBase + cortexm::kAircrOffset,
                cortexm::kAircrVectKey | cortexm::kAircrSysResetReq);
        return WaitForHalt(maxReads);
    }

    // Writing the selector to DCRSR starts the transfer, and DCRDR holds the register once
    // S_REGRDY is set; reading it earlier could give stale data.
    bool ReadRegister(uint32_t selector, uint32_t& value) {
        Write32(cortexm::kScsBase + cortexm::kDcrsrOffset, selector);
        if (!WaitForRegReady()) {
            return false;
        }
        return Read32(cortexm::kScsBase + cortexm::kDcrdrOffset, value);
    }
    uint32_t ReadRegister(uint32_t selector) {
        uint32_t value = 0xDEADBEEF;
        ReadRegister(selector, value);
        return value;
    }
    // The data goes first, because the DCRSR write starts the transfer and takes what DCRDR holds
    // at that moment.
    bool WriteRegister(uint32_t selector, uint32_t value) {
        Write32(cortexm::kScsBase + cortexm::kDcrdrOffset, value);
        Write32(cortexm::kScsBase + cortexm::kDcrsrOffset, selector | cortexm::kDcrsrRegWnR);
        return WaitForRegReady();
    }

private:
    // Ten polls at most; a core that is not ready by then makes the register access fail instead
    // of hanging the test.
    bool WaitForRegReady() {
        for (int i = 0; i < 10; ++i) {
            if (Dhcsr() & cortexm::kDhcsrSRegRdy) {
                return true;
            }
        }
        return false;
    }

    MemoryBus& bus_;
    CortexMCore& core_;
};

}  // namespace qz::sim::testing
