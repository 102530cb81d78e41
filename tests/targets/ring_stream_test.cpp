// The ring hand-over written once for every routine: the room left in front of the routine, the
// padding of the last chunk and the wrap at the ring's end, in a table per ring kind, and the
// stream against a routine model in the test process that takes the ring's bytes through a
// memory bus and refuses any write over bytes it has not read yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "targets/ring_stream.h"
#include "targets/routine_mailbox_layout.h"
#include "targets/target_bus.h"

namespace qz::targets {
namespace {

constexpr uint32_t kSram = 0x20000000;

// The Arm routines' ring in 8-byte units; the RISC-V ring whose W counts data bytes only, with
// 8 bytes kept free and the last word padded behind W; the QSPI routine's ring of words.
RingLayout ArmRing() {
    return MailboxRing(kSram, 8);
}
RingLayout RiscvRing() {
    RingLayout ring = MailboxRing(kSram, 1);
    ring.reserve = 8;
    ring.padUnit = 4;
    ring.padMovesPointer = false;
    return ring;
}
RingLayout QspiRing() {
    RingLayout ring;
    ring.writePointer = kSram + 0x3F0;
    ring.readPointer = kSram + 0x3F4;
    ring.start = kSram + 0x3F8;
    ring.end = kSram + 0x7F0;
    ring.unit = ring.reserve = ring.padUnit = 4;
    return ring;
}

enum class Kind { Arm, Riscv, Qspi };

RingLayout RingOf(Kind kind) {
    return kind == Kind::Arm ? ArmRing() : kind == Kind::Riscv ? RiscvRing() : QspiRing();
}

struct PlanCase {
    const char* name;
    Kind kind;
    int32_t r;  // offsets from the ring's start; negative: from its end
    int32_t w;
    uint32_t remaining;
    RingChunk expected;
};

uint32_t At(const RingLayout& ring, int32_t offset) {
    return offset >= 0 ? ring.start + uint32_t(offset) : ring.end - uint32_t(-offset);
}

TEST(RingPlan, RoomPaddingAndReserveFollowTheRing) {
    const PlanCase cases[] = {
        {"one byte with 8-byte units: seven 0xFF behind it, W moves 8", Kind::Arm, 0, 0, 1, {1, 8, 8, true}},
        {"an exact multiple of the unit adds no padding", Kind::Arm, 0, 0, 24, {24, 24, 24, true}},
        {"empty ring, routine not at the start: room up to the end",
         Kind::Arm,
         16,
         16,
         4096,
         {2032, 2032, 2032}},
        {"routine at the start: one unit stays free at the end", Kind::Arm, 0, -16, 4096, {8, 8, 8}},
        {"routine one unit ahead: full", Kind::Arm, 16, 8, 100, {}},
        {"room rounded down to whole units", Kind::Arm, 29, 0, 100, {16, 16, 16}},
        {"room equal to the rest is not the last chunk", Kind::Arm, 24, 0, 16, {16, 16, 16}},
        {"five bytes: three 0xFF behind them, W moves 5", Kind::Riscv, 0, 0, 5, {5, 8, 5, true}},
        {"8 bytes stay free in front of the routine", Kind::Riscv, 20, 0, 100, {12, 12, 12}},
        {"room of bytes, not rounded", Kind::Riscv, 21, 6, 100, {7, 7, 7}},
        {"routine 8 bytes ahead: full", Kind::Riscv, 8, 0, 100, {}},
        {"empty word ring at its start: one word stays free", Kind::Qspi, 0, 0, 4000, {1012, 1012, 1012}},
        {"a read pointer between words leaves the whole words in front of it",
         Kind::Qspi,
         10,
         0,
         400,
         {4, 4, 4}},
        {"the rest of the words, with room to spare", Kind::Qspi, 0, 0, 12, {12, 12, 12, true}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RingLayout ring = RingOf(c.kind);
        const RingChunk chunk = PlanRingChunk(ring, At(ring, c.r), At(ring, c.w), c.remaining);
        EXPECT_EQ(chunk.taken, c.expected.taken);
        EXPECT_EQ(chunk.written, c.expected.written);
        EXPECT_EQ(chunk.advance, c.expected.advance);
        EXPECT_EQ(chunk.last, c.expected.last);
    }
}

TEST(RingPlan, WriteReachingTheEndWrapsToTheStart) {
    const RingLayout ring = ArmRing();
    EXPECT_EQ(AdvanceRing(ring, ring.end - 8, 8), ring.start);
    EXPECT_EQ(AdvanceRing(ring, ring.end - 16, 8), ring.end - 8);
    EXPECT_EQ(AdvanceRing(ring, ring.start, 0), ring.start);
    EXPECT_TRUE(RingHolds(ring, ring.end - 1));
    EXPECT_FALSE(RingHolds(ring, ring.end));
    EXPECT_FALSE(RingHolds(ring, ring.start - 1));
}

// SRAM from kSram, little-endian words.
class SramBus final : public TargetBus {
public:
    SramBus() : bytes_(0x1000, 0) {}
    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        return ReadBlock(address, reinterpret_cast<uint8_t*>(&value), 4);
    }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        return WriteBlock(address, reinterpret_cast<const uint8_t*>(&value), 4);
    }
    qz::targets::BusResult ReadHalfWord(uint32_t, uint16_t&) override { return false; }
    qz::targets::BusResult WriteHalfWord(uint32_t, uint16_t) override { return false; }
    qz::targets::BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        if (!Inside(address, length)) {
            return false;
        }
        std::memcpy(data, bytes_.data() + (address - kSram), length);
        return true;
    }
    qz::targets::BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        if (!Inside(address, length)) {
            return false;
        }
        std::memcpy(bytes_.data() + (address - kSram), data, length);
        return true;
    }

private:
    bool Inside(uint32_t address, uint32_t length) const {
        return address >= kSram && uint64_t(address) + length <= kSram + bytes_.size();
    }
    std::vector<uint8_t> bytes_;
};

// A routine that takes at most `takePerRun` bytes each time it runs, and a policy that lets it
// run when the ring is full and after each chunk. It fails the test on a write into bytes it has
// not taken yet or past the ring's end.
class RoutineModel final : public RoutineRunPolicy {
public:
    RoutineModel(SramBus& bus, const RingLayout& ring, uint32_t takePerRun)
        : bus_(bus), ring_(ring), takePerRun_(takePerRun) {
        bus_.WriteWord(ring_.readPointer, ring_.start);
        bus_.WriteWord(ring_.writePointer, ring_.start);
    }

    bool BeginStep(uint32_t& readPointer, uint32_t& writePointer) override {
        return bus_.ReadWord(ring_.readPointer, readPointer) &&
               bus_.ReadWord(ring_.writePointer, writePointer);
    }
    void ReadPointerOutside() override { ADD_FAILURE() << "read pointer outside the ring"; }
    bool RingFull(int64_t fullSteps) override {
        EXPECT_LT(fullSteps, 2) << "the routine took bytes, yet the ring stayed full";
        Run();
        return fullSteps < 2;
    }
    bool Hand(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t nextWritePointer,
              const RingChunk&) override {
        uint32_t r = 0;
        uint32_t w = 0;
        BeginStep(r, w);
        EXPECT_LE(uint64_t(address) + bytes.size(), ring_.end) << "write past the ring's end";
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            EXPECT_FALSE(Unread(r, w, address + i)) << "write over an unread byte at " << address + i;
        }
        written.insert(written.end(), bytes.begin(), bytes.end());
        return bus_.WriteBlock(address, bytes.data(), uint32_t(bytes.size())) &&
               bus_.WriteWord(ring_.writePointer, nextWritePointer);
    }
    bool Handed(uint32_t, uint32_t) override {
        Run();
        return true;
    }
    int64_t EndPolls() const override { return 4096; }
    EndPoll PollEnd() override {
        Run();
        uint32_t r = 0;
        uint32_t w = 0;
        BeginStep(r, w);
        return r == w ? EndPoll::Done : EndPoll::Running;
    }
    void EndTimedOut() override { ADD_FAILURE() << "the routine never caught up"; }

    std::vector<uint8_t> taken;    // what the routine read, in order
    std::vector<uint8_t> written;  // what the host wrote, in order (with padding)

private:
    // Whether `address` lies between R and W, cyclically.
    bool Unread(uint32_t r, uint32_t w, uint32_t address) const {
        return r <= w ? (address >= r && address < w) : (address >= r || address < w);
    }
    void Run() {
        uint32_t r = 0;
        uint32_t w = 0;
        BeginStep(r, w);
        for (uint32_t n = 0; n < takePerRun_ && r != w; ++n) {
            uint8_t byte = 0;
            bus_.ReadBlock(r, &byte, 1);
            taken.push_back(byte);
            r = r + 1 == ring_.end ? ring_.start : r + 1;
        }
        bus_.WriteWord(ring_.readPointer, r);
    }

    SramBus& bus_;
    RingLayout ring_;
    uint32_t takePerRun_;
};

struct StreamCase {
    const char* name;
    Kind kind;
    uint32_t length;
    uint32_t takePerRun;
};

TEST(RingStream, EveryByteReachesTheRoutineInOrderAndNothingUnreadIsOverwritten) {
    const StreamCase cases[] = {
        {"one byte in 8-byte units", Kind::Arm, 1, 64},
        {"several rings' worth, slow routine", Kind::Arm, 2 * 2048 + 3, 512},
        {"a routine that takes one unit at a time", Kind::Arm, 300, 8},
        {"RISC-V, five bytes", Kind::Riscv, 5, 64},
        {"RISC-V, several rings' worth", Kind::Riscv, 5001, 100},
        {"QSPI words through a short ring", Kind::Qspi, 3000, 64},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RingLayout ring = RingOf(c.kind);
        std::vector<uint8_t> data(c.length);
        for (uint32_t i = 0; i < c.length; ++i) {
            data[i] = uint8_t(i * 7 + 1);
        }
        SramBus bus;
        RoutineModel routine(bus, ring, c.takePerRun);
        RingStream stream(ring, routine);
        ASSERT_TRUE(stream.Stream(data.data(), c.length));
        ASSERT_TRUE(stream.Finish());
        // The routine reads up to W: the data, and the padding where the padding moves W.
        std::vector<uint8_t> expected = data;
        if (ring.padMovesPointer) {
            expected.resize((c.length + ring.padUnit - 1) / ring.padUnit * ring.padUnit, 0xFF);
        }
        EXPECT_EQ(routine.taken, expected);
        const size_t padding = (ring.padUnit - c.length % ring.padUnit) % ring.padUnit;
        ASSERT_GE(routine.written.size(), padding);
        EXPECT_EQ(routine.written.size() - c.length, padding);
        EXPECT_TRUE(std::all_of(routine.written.end() - padding, routine.written.end(),
                                [](uint8_t b) { return b == 0xFF; }));
    }
}

}  // namespace
}  // namespace qz::targets
