// Test helper: the host side of the routine convention, as the programmer drives it (start
// the routine through the debug registers, fill the mailbox, stream data through the ring),
// so the routines can be run on the simulated core without the probe stack.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "routines/routine_images.h"
#include "routines/routine_mailbox.h"
#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/core/cortex_m_regs.h"
#include "tests/sim/sim_debugger.h"

namespace qz::routines::testing {

// The whole helper works in SRAM offsets from this base: the image is loaded at the base itself,
// while the mailbox and the ring sit at fixed offsets above it. kRingEnd is exclusive, so a
// pointer equal to it is already outside the ring.
inline constexpr uint32_t kSramBase = 0x20000000;
inline constexpr uint32_t kMailbox = kSramBase + kMailboxOffset;
inline constexpr uint32_t kRingStart = kSramBase + kRingOffset;
inline constexpr uint32_t kRingEnd = kSramBase + kRingEndOffset;

// started without answered means the routine ran but the last wait used up its polls while the
// status still read kStatusRunning.
struct RoutineOutcome {
    bool started = false;
    uint32_t status = kStatusRunning;  // last status read
    uint32_t result = 0;
    bool answered = false;  // a non-zero status was seen within the bounds
};

struct ProgramOutcome : RoutineOutcome {
    // Recorded after the wrap to the ring start, so kRingEnd itself does not appear here. It stays
    // empty when there was no data to stream.
    std::vector<uint32_t> writePointers;  // every W the host wrote to the mailbox
    bool readPointerWrapped = false;      // R was seen going back to the ring start
    // Set when R was below kRingStart or at or above kRingEnd. Program then stops at once, so
    // status holds the value read just before R.
    bool readPointerOutside = false;
};

// Both paths stop the core, clear the mailbox, load the image and start it, and only then write
// the command the routine waits for. The checks go through RunCheck and just poll for an answer,
// whereas Program also feeds the ring while the routine drains it. The debugger is borrowed and
// must outlive this object.
class RoutineHost {
public:
    explicit RoutineHost(sim::testing::SimDebugger& debugger) : debugger_(debugger) {}

    RoutineOutcome BlankCheck(uint32_t address, uint32_t length,
                              const RoutineImage& image = BlankCheckRoutine()) {
        return RunCheck(image, kCommandBlankCheck, address, length);
    }
    RoutineOutcome Checksum(uint32_t address, uint32_t length) {
        // Checksum and programming share one command value, so the loaded image decides which of
        // the two is done.
        return RunCheck(ChecksumRoutine(), kCommandProgramOrChecksum, address, length);
    }

    // Bit n stands for bank n, so the two values can be combined with | and tested by shifting in
    // Program.
    static constexpr uint32_t kUnlockBank0 = 1;
    static constexpr uint32_t kUnlockBank1 = 2;

    // Programs with the classic image for the unit and `layout` of bank 1.
    ProgramOutcome Program(std::span<const uint8_t> data, uint32_t address, uint32_t unitBits,
                           uint32_t unlockBanks = kUnlockBank0 | kUnlockBank1,
                           Bank1Layout layout = Bank1Layout::At512K) {
        ProgramOutcome outcome;
        const uint32_t unit = unitBits / 8;
        const RoutineImage image = ClassicProgramRoutine(unitBits, layout);
        // An empty image means there is no routine for this unit and layout. The caller then sees
        // started still false.
        if (image.Empty() || !debugger_.Halt()) {
            return outcome;
        }
        ClearMailbox();
        W(kStartWord, address);
        // The count is in units, rounded up: 7 bytes with a 4-byte unit give (7 + 3) / 4 = 2. It
        // must match the padding of the last chunk, or the routine would wait for units that never
        // come.
        W(kCountWord, static_cast<uint32_t>((data.size() + unit - 1) / unit));
        if (!Load(image, false) || !debugger_.Run()) {
            return outcome;
        }
        outcome.started = true;
        for (uint32_t bank = 0; bank < 2; ++bank) {
            // A bank whose bit is missing stays locked, which lets tests provoke an error at that
            // bank.
            if (unlockBanks & (1u << bank)) {
                const uint32_t key = bank == 0 ? sim::classicfmc::kKey0 : sim::classicfmc::kKey1;
                debugger_.Write32(sim::classicfmc::kDefaultBase + key, sim::classicfmc::kUnlockKey1);
                debugger_.Write32(sim::classicfmc::kDefaultBase + key, sim::classicfmc::kUnlockKey2);
            }
        }
        // Both pointers start equal, which means an empty ring. They must be set before the
        // command releases the routine. While programming, the result word carries the host's
        // write pointer.
        W(kReadPointerWord, kRingStart);
        W(kResultWord, kRingStart);
        W(kCommandWord, kCommandProgramOrChecksum);
        debugger_.Write32(sim::classicfmc::kDefaultBase + sim::classicfmc::kStat0, 0x14);
        debugger_.Write32(sim::classicfmc::kDefaultBase + sim::classicfmc::kStat1, 0x14);

        uint32_t writePointer = kRingStart;
        size_t done = 0;
        uint32_t lastRead = kRingStart;
        // Each round reads the mailbox again, and the bound on rounds keeps a routine that stops
        // consuming from hanging the test.
        for (int rounds = 0; done < data.size() && rounds < 100000; ++rounds) {
            outcome.status = R(kStatusWord);
            if (outcome.status == kStatusError) {
                return outcome;
            }
            const uint32_t readPointer = R(kReadPointerWord);
            if (readPointer < kRingStart || readPointer >= kRingEnd) {
                outcome.readPointerOutside = true;
                return outcome;
            }
            // R only moves forward between wraps, so a value below the previous one means it
            // restarted at the ring start.
            outcome.readPointerWrapped |= readPointer < lastRead;
            lastRead = readPointer;
            int64_t space = 0;
            if (readPointer > writePointer) {
                // One unit stays free, because W catching up with R would read as an empty ring.
                // With R 16 bytes ahead of W and a 4-byte unit, the space is 12. The 64-bit type
                // lets the result go below zero instead of wrapping.
                space = int64_t{readPointer} - writePointer - unit;
            } else if (readPointer == kRingStart) {
                // With R at the ring start, filling up to the end would wrap W onto R and make a
                // full ring look empty, so the last unit is held back.
                space = int64_t{kRingEnd} - writePointer - unit;
            } else {
                // R is past the start, so W may fill up to the end and wrap without meeting R. The
                // part before R is used in a later round, since a chunk never crosses the end.
                space = int64_t{kRingEnd} - writePointer;
            }
            if (space <= 0) {
                continue;  // full: let the routine run
            }
            const size_t remaining = data.size() - done;
            std::vector<uint8_t> chunk;
            if (static_cast<size_t>(space) > remaining) {
                chunk.assign(data.begin() + static_cast<std::ptrdiff_t>(done), data.end());
                // With 5 bytes left and a 4-byte unit the chunk grows to 8, the last three bytes
                // being 0xFF.
                chunk.resize((remaining + unit - 1) / unit * unit, 0xFF);  // pad the last unit
                done = data.size();
            } else {
                const size_t take = static_cast<size_t>(space) / unit * unit;
                chunk.assign(data.begin() + static_cast<std::ptrdiff_t>(done),
                             data.begin() + static_cast<std::ptrdiff_t>(done + take));
                done += take;
            }
            // The data must be in the ring before the new W is published, because the routine may
            // consume up to W as soon as it changes.
            debugger_.WriteBlock(writePointer, chunk);
            writePointer += static_cast<uint32_t>(chunk.size());
            if (writePointer == kRingEnd) {
                writePointer = kRingStart;
            }
            W(kResultWord, writePointer);
            outcome.writePointers.push_back(writePointer);
            if (afterChunk_) {
                afterChunk_();
            }
        }
        WaitForStatus(outcome, finalWaitPolls_);
        return outcome;
    }

    // Extra status polls granted beyond the host's bounds (count + 100 for checks); tests with
    // tiny slices need more packets for the same work.
    void SetExtraPolls(uint32_t polls) { extraPolls_ = polls; }
    // Bounds the wait after the last chunk in Program only. The checks use their own limit.
    void SetFinalWaitPolls(uint32_t polls) { finalWaitPolls_ = polls; }
    // Called after each chunk handed to the routine (for faults that start mid-run).
    void SetAfterChunk(std::function<void()> afterChunk) { afterChunk_ = std::move(afterChunk); }

    // word is a byte offset from the mailbox start, not an index.
    uint32_t R(uint32_t word) { return debugger_.Read32(kMailbox + word); }
    void W(uint32_t word, uint32_t value) { debugger_.Write32(kMailbox + word, value); }

private:
    // Clearing the command keeps a newly started routine waiting even if an earlier run left one
    // behind. Start and count are not cleared, as both callers write them themselves.
    void ClearMailbox() {
        for (uint32_t word : {kStatusWord, kCommandWord, kResultWord, kReadPointerWord}) {
            W(word, 0);
        }
    }

    bool Load(const RoutineImage& image, bool thumbState) {
        if (!debugger_.WriteBlock(kSramBase, image.Bytes())) {
            return false;
        }
        bool ok = debugger_.WriteRegister(sim::cortexm::kRegMsp, image.InitialStackPointer()) &&
                  debugger_.WriteRegister(sim::cortexm::kRegPc, image.EntryAddress());
        if (thumbState) {
            // Bit 24 of xPSR is the Thumb state bit, which Cortex-M needs set to execute anything,
            // and writing PC through the debug registers does not set it.
            ok = ok && debugger_.WriteRegister(sim::cortexm::kRegXpsr,
                                               debugger_.ReadRegister(sim::cortexm::kRegXpsr) | 0x01000000);
        }
        return ok;
    }

    RoutineOutcome RunCheck(const RoutineImage& image, uint32_t command, uint32_t address, uint32_t length) {
        RoutineOutcome outcome;
        if (!debugger_.ResetAndHalt()) {
            return outcome;
        }
        // Widens the range to whole words. The length must grow before the address is rounded
        // down: address 0x08002002 with length 3 becomes length 5 at 0x08002000, then length 8, so
        // two words are checked.
        length += address % 4;
        address -= address % 4;
        length = (length + 3) / 4 * 4;
        ClearMailbox();
        W(kCountWord, length / 4);
        W(kStartWord, address);
        if (!Load(image, true)) {
            return outcome;
        }
        debugger_.WriteRegister(sim::cortexm::kRegSpecial, 1);  // PRIMASK while it runs
        if (!debugger_.Run()) {
            return outcome;
        }
        outcome.started = true;
        W(kCommandWord, command);
        // The limit grows with the number of words: 0x100 bytes allow 64 + 100 polls plus the
        // extra ones.
        WaitForStatus(outcome, length / 4 + 100 + extraPolls_);
        return outcome;
    }

    void WaitForStatus(RoutineOutcome& outcome, uint32_t maxReads) {
        for (uint32_t i = 0; i < maxReads; ++i) {
            outcome.status = R(kStatusWord);
            if (outcome.status != kStatusRunning) {
                outcome.answered = true;
                // The result is read only after a non-zero status, since before that it need not
                // be final.
                outcome.result = R(kResultWord);
                return;
            }
        }
    }

    sim::testing::SimDebugger& debugger_;
    uint32_t extraPolls_ = 0;
    uint32_t finalWaitPolls_ = 100000;
    std::function<void()> afterChunk_;
};

// The host's word checksum: the 32-bit sum of the little-endian words covering a range, bytes
// outside the range counted as 0xFF.
inline uint32_t WordChecksum(std::span<const uint8_t> data, uint32_t address) {
    const uint32_t begin = address & ~3u;
    // The end is rounded up in 64 bits, so a range touching the top of the address space does not
    // wrap to 0. Address 0x203 with 5 bytes gives 0x200 to 0x208, two words whose first three
    // bytes count as 0xFF.
    const uint64_t end = (uint64_t{address} + data.size() + 3) & ~uint64_t{3};
    uint32_t sum = 0;
    for (uint64_t a = begin; a < end; a += 4) {
        uint32_t word = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint64_t byteAddress = a + i;
            const uint8_t byte = byteAddress >= address && byteAddress < address + data.size()
                                     ? data[byteAddress - address]
                                     : 0xFF;
            word |= uint32_t{byte} << (8 * i);
        }
        // The sum wraps modulo 2^32, which unsigned arithmetic guarantees.
        sum += word;
    }
    return sum;
}

}  // namespace qz::routines::testing
