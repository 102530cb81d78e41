// The routine runner with the real routine images executing on the emulated core: programming
// through the ring buffer, blank check, checksum, and every failure under its injected fault.
#include <algorithm>
#include <atomic>
#include <random>

#include "targets/target_bus.h"
#include "tests/support/target_on_sim.h"

namespace qz::targets::test {
namespace {

// Programs, blank-checks and sums simulated flash through `target_`, then compares the flash, the
// mailbox words in SRAM and the shown texts. Data goes into a ring from 0x20000800 to 0x20001000;
// the host moves the write pointer W at this address and the routine follows. WatchWritePointer
// must be set up before a run to record W. The fault tests give the chip a scenario with one fault
// and expect a result of 0 with a particular text, and the wait tests also limit how many sleeps
// or milliseconds a call may ask for before it gives up.
constexpr uint32_t kWritePointer = 0x200007F0;

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Only the low byte
// of each generated number is used.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// Adds little-endian words modulo 2^32, as the routine's checksum does; 1 to 3 bytes left at the
// end are ignored. Writing `i + 3 < size` keeps short input correct, where `size - 3` would wrap
// around. The bytes 1, 0, 0, 0, 2, 0, 0, 0 give 3.
uint32_t WordSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
               uint32_t(bytes[i + 3]) << 24;
    }
    return sum;
}

// `writePointers_` is filled by a callback on the simulator's side, so tests fetch a copy through
// WritePointers instead of reading the member.
class RoutineRunner : public TargetOnSim {
protected:
    // Records every value the host writes to the mailbox's write pointer.
    void WatchWritePointer() {
        OnChip([this](sim::PartChip&, sim::MemoryBus& bus) {
            bus.OnDebuggerWrite([this, &bus](uint32_t address, uint8_t size) {
                // True when the write covers W's first byte, so a block write over the whole
                // mailbox counts as well as a single word. Four bytes at 0x200007F0 match; four at
                // 0x200007E8 do not.
                if (address <= kWritePointer && kWritePointer < address + size) {
                    uint32_t value = 0;
                    // The callback is told only address and size, so the value is read back from
                    // the bus.
                    bus.Read(kWritePointer, 4, value);
                    writePointers_.push_back(value);
                }
            });
            return 0;
        });
    }
    std::vector<uint32_t> WritePointers() {
        return OnChip([this](sim::PartChip&, sim::MemoryBus&) { return writePointers_; });
    }

    std::vector<uint32_t> writePointers_;
};

// The smallest run: one byte is filled up with three 0xFF to a unit of 4, so the routine is given
// a count of 1 and W ends at the ring's start plus 4.
TEST_F(RoutineRunner, ProgramsOneBytePaddedToAUnit) {
    StartConnected();
    WatchWritePointer();
    const uint8_t byte = 0x5A;
    ASSERT_EQ(target_->ProgramBySRAM(&byte, 1, kFlash + 0x100), 1) << LastText();
    EXPECT_EQ(Flash(0x100, 8), (std::vector<uint8_t>{0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    uint32_t count = 0;
    ASSERT_TRUE(ProbeBus().ReadWord(0x200007E8, count));
    EXPECT_EQ(count, 1u);
    const auto pointers = WritePointers();
    ASSERT_FALSE(pointers.empty());
    EXPECT_EQ(pointers.back(), 0x20000804u) << "W moves by the data and its padding";
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
    EXPECT_EQ(target_->IsHaltCPU(), 1) << "programming leaves the core halted";
}

// The lowest bit of the reset vector becomes the Thumb bit in xPSR. With it clear a Cortex-M core
// faults on its first instruction, so the runner cannot rely on the state left by reset and has to
// set the bit for the routine.
TEST_F(RoutineRunner, ProgramsAfterAResetWhoseVectorIsEven) {
    StartConnected();
    PutFlash(0, std::vector<uint8_t>(8, 0x00));  // reset vector 0: xPSR comes out of reset as 0
    ASSERT_EQ(target_->ResetAndHaltCPU(), 1);
    const auto data = Pattern(64, 7);
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash + 0x400), 1) << LastText();
    EXPECT_EQ(Flash(0x400, 64), data);
}

TEST_F(RoutineRunner, ProgramsAnExactMultipleOfTheUnitWithoutPadding) {
    StartConnected();
    WatchWritePointer();
    const auto data = Pattern(64, 1);
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 1) << LastText();
    EXPECT_EQ(Flash(0, 64), data);
    EXPECT_EQ(Flash(64, 4), (std::vector<uint8_t>(4, 0xFF)));
    // 64 bytes are 16 whole units, so W moves by exactly 64, to 0x20000840; a needless padding
    // unit would show here as 4 more.
    EXPECT_EQ(WritePointers().back(), 0x20000800u + 64);
}

TEST_F(RoutineRunner, ProgramsTheWholeFlashAndTheRingWrapsExactlyAtItsEnd) {
    StartConnected();
    WatchWritePointer();
    const auto data = Pattern(64 * 1024, 2);
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 1) << LastText();
    EXPECT_EQ(Flash(0, uint32_t(data.size())), data);

    // From the host's first W on (the mailbox is cleared before).
    auto pointers = WritePointers();
    // Drops what was recorded before W first pointed at the ring. If W never did, the list becomes
    // empty and the assertion below stops the test.
    pointers.erase(pointers.begin(), std::find(pointers.begin(), pointers.end(), 0x20000800u));
    ASSERT_FALSE(pointers.empty());
    int wraps = 0;
    for (size_t i = 0; i < pointers.size(); ++i) {
        EXPECT_GE(pointers[i], 0x20000800u);
        EXPECT_LT(pointers[i], 0x20001000u) << "W is never written as the ring's end";
        EXPECT_EQ(pointers[i] % 4, 0u);
        // A wrap is a change from any other value to the ring's start; the same value written
        // twice does not count. 64 KB fill the 2 KB ring 32 times, so the limit of 30 leaves a
        // little room.
        if (i > 0 && pointers[i] == 0x20000800u && pointers[i - 1] != 0x20000800u) {
            ++wraps;
        }
    }
    EXPECT_GE(wraps, 30) << "64 KB through a 2 KB ring";
    EXPECT_EQ(pointers.back(), 0x20000800u) << "64 KB ends exactly on a wrap";
}

TEST_F(RoutineRunner, BlankCheckReportsBlankAndTheFirstByteThatIsNot) {
    StartConnected();
    uint32_t result = 0xDEAD;
    EXPECT_EQ(target_->BlankCheck(kFlash, 0x1000, result), 1) << LastText();
    EXPECT_EQ(result, 0u);

    PutFlash(0x123, {0x7F});
    result = 0;
    EXPECT_EQ(target_->BlankCheck(kFlash, 0x1000, result), 0);
    // The result is the exact byte, 0x08000123, and not the start of the word it lies in.
    EXPECT_EQ(result, kFlash + 0x123);
    // Unaligned: lowered to the word, the length grown to cover it.
    result = 0;
    // Bytes 0x122 to 0x124 are asked for, so the check covers the words from 0x120 to 0x127. Bytes
    // 0x120 to 0x122 are still erased, which leaves 0x123 as the first hit.
    EXPECT_EQ(target_->BlankCheck(kFlash + 0x122, 3, result), 0);
    EXPECT_EQ(result, kFlash + 0x123);
    EXPECT_EQ(target_->BlankCheck(kFlash + 0x200, 0x100, result), 1);
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
}

TEST_F(RoutineRunner, MemoryCheckComparesTheRoutinesChecksum) {
    StartConnected();
    const auto data = Pattern(0x800, 3);
    PutFlash(0, data);
    uint32_t checksum = WordSum(data);
    EXPECT_EQ(target_->MemoryCheck(kFlash, uint32_t(data.size()), checksum), 1) << LastText();
    EXPECT_EQ(checksum, WordSum(data));

    const uint32_t wrong = WordSum(data) + 1;
    // The argument is overwritten with the routine's sum, so `wrong` is copied into it for the
    // call.
    checksum = wrong;
    EXPECT_EQ(target_->MemoryCheck(kFlash, uint32_t(data.size()), checksum), 0);
    EXPECT_EQ(checksum, WordSum(data)) << "the routine's checksum comes back";
}

// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
// `text` must appear among the texts shown during the operation, though not necessarily last.
struct FaultCase {
    const char* name;
    const char* faults;  // the chip's `faults` object
    enum Operation { Program, Blank, Checksum } operation;
    const char* text;
};

class RoutineFaults : public RoutineRunner, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RoutineFaults, ShowTheirText) {
    const FaultCase& c = GetParam();
    StartConnected(ChipScenario(std::string(R"("faults": )") + c.faults));
    // Forgets the texts from connecting, so that Shown can only find one that this operation
    // produced.
    texts_.clear();
    // Twice the size of the 2 KB ring, so programming cannot hand everything over at once and
    // depends on the routine taking data.
    const auto data = Pattern(4096, 4);
    // Not 0, so that the clearing after a timeout can be seen. `result` likewise starts at 1, the
    // opposite of what is expected.
    uint32_t word = 0x1234;
    int32_t result = 1;
    switch (c.operation) {
        case FaultCase::Program:
            result = target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash);
            break;
        case FaultCase::Blank:
            result = target_->BlankCheck(kFlash, 0x400, word);
            break;
        case FaultCase::Checksum:
            result = target_->MemoryCheck(kFlash, 0x400, word);
            break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Shown(c.text)) << "last text: " << LastText();
    // Programming does not use `word`, so only the two checks are held to this.
    if (std::string(c.text).find("timeout") != std::string::npos && c.operation != FaultCase::Program) {
        EXPECT_EQ(word, 0u) << "a timed-out check clears the result";
    }
}

// Some faults appear with more than one operation: `neverAnswers` is there three times because
// programming, blank check and checksum each have a timeout text of their own.
INSTANTIATE_TEST_SUITE_P(
    Injected, RoutineFaults,
    ::testing::Values(
        FaultCase{"CoreNeverHalts", R"({"neverHalts": true})", FaultCase::Program, "Halt CPU failed!"},
        FaultCase{"ResetNeverHalts", R"({"neverHalts": true})", FaultCase::Blank, "Halt CPU failed!"},
        FaultCase{"RegistersNeverReady", R"({"regReadyNeverSet": true})", FaultCase::Program,
                  "Getting ARM core register failed!"},
        FaultCase{"RegisterWritesRefused", R"({"registerWritesRefused": true})", FaultCase::Program,
                  "Setting ARM core register failed!"},
        FaultCase{"ResumeRefused", R"({"resumeRefused": true})", FaultCase::Program, "Run CPU failed!"},
        FaultCase{"ResumeRefusedForChecksum", R"({"resumeRefused": true})", FaultCase::Checksum,
                  "Run CPU failed!"},
        FaultCase{"SramWritesRefused", R"({"sramWritesRefused": true})", FaultCase::Program,
                  "Loading routine failed!"},
        FaultCase{"BlankCheckNeverAnswers", R"({"routine": "neverAnswers"})", FaultCase::Blank,
                  "Blank check timeout!"},
        FaultCase{"ChecksumNeverAnswers", R"({"routine": "neverAnswers"})", FaultCase::Checksum,
                  "Memory check timeout!"},
        FaultCase{"ProgramNeverAnswers", R"({"routine": "neverAnswers"})", FaultCase::Program,
                  "programming timeout!"},
        FaultCase{"ProgramErrorStatus", R"({"routine": "errorStatus"})", FaultCase::Program,
                  "programming data failed!"},
        FaultCase{"ReadPointerOutsideRing", R"({"routine": "readPointerOutsideRing"})", FaultCase::Program,
                  "programming address data failed!"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The probe leaving the bus, or a stop request, once the routine has its command: the wait ends
// within a few polls, not after a bound that grows with the range (16 K polls for 64 KB here).
struct WaitEndCase {
    const char* name;
    enum Operation { Program, Blank, Checksum } operation;
    enum Cause { ProbeLeaves, StopRequest } cause;
    const char* text;  // nullptr: a failed status read while streaming shows none
};

class RoutineWaitEnds : public RoutineRunner, public ::testing::WithParamInterface<WaitEndCase> {
protected:
    // When the host writes a command into the mailbox, `act` runs on the simulator's side.
    template <class F>
    void OnCommand(F act) {
        OnChip([act](sim::PartChip&, sim::MemoryBus& bus) {
            // `act` is copied into the callback, which stays registered after OnCommand returns.
            // Whatever `act` refers to must therefore live until the operation under test is over.
            bus.OnDebuggerWrite([act, &bus](uint32_t address, uint8_t size) {
                uint32_t command = 0;
                // Reacts only when the write covers the command word and leaves it other than 0,
                // so clearing the mailbox before a run does not set off the event too early.
                if (address <= kCommandWord && kCommandWord < address + size &&
                    bus.Read(kCommandWord, 4, command) == sim::BusStatus::Ok && command != 0) {
                    act();
                }
            });
            return 0;
        });
    }
    static constexpr uint32_t kCommandWord = 0x200007E4;
};

TEST_P(RoutineWaitEnds, WithinAFewPolls) {
    const WaitEndCase& c = GetParam();
    StartConnected(ChipScenario(R"("faults": {"routine": "neverAnswers"})"));
    // Looked up beforehand so that the callback, which already runs on the simulator's side, needs
    // no WithBus of its own.
    sim::SimUsbDevice* device =
        sim_->Sim().WithBus([](sim::UsbBus& bus) { return bus.FindBySerial(kSerial); });
    // Atomic because the callback stores it on the simulator's side while the test reads it on its
    // own.
    std::atomic<uint64_t> sleepsAtEvent{0};
    OnCommand([&, device] {
        // Taken before the event is raised, so every sleep that follows the event counts towards
        // the limit.
        sleepsAtEvent = qz::platform::SleepTallyNow().calls;
        if (c.cause == WaitEndCase::ProbeLeaves) {
            device->Leave();
        } else {
            StopRequested = true;
        }
    });
    texts_.clear();
    // The size makes the two kinds of bound easy to tell apart: one poll per word would be 16384
    // polls, against the 40 sleeps allowed below.
    const auto data = Pattern(64 * 1024, 8);
    uint32_t word = 0x1234;
    int32_t result = 1;
    switch (c.operation) {
        case WaitEndCase::Program:
            result = target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash);
            break;
        case WaitEndCase::Blank:
            result = target_->BlankCheck(kFlash, uint32_t(data.size()), word);
            break;
        case WaitEndCase::Checksum:
            result = target_->MemoryCheck(kFlash, uint32_t(data.size()), word);
            break;
    }
    EXPECT_EQ(result, 0);
    // 0 would mean that the callback did not run, and the difference below would then measure the
    // whole session instead of the wait.
    ASSERT_NE(sleepsAtEvent.load(), 0u) << "the command was never written";
    EXPECT_LE(qz::platform::SleepTallyNow().calls - sleepsAtEvent.load(), 40u) << "sleeps after the event";
    if (c.text != nullptr) {
        EXPECT_TRUE(Shown(c.text)) << "last text: " << LastText();
    }
    // Progress must reach 100 on failure too, so that whoever watches it sees the operation end.
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
}

INSTANTIATE_TEST_SUITE_P(ProbeGoneOrStop, RoutineWaitEnds,
                         ::testing::Values(WaitEndCase{"ProbeLeavesDuringBlankCheck", WaitEndCase::Blank,
                                                       WaitEndCase::ProbeLeaves, "Blank check timeout!"},
                                           WaitEndCase{"ProbeLeavesDuringChecksum", WaitEndCase::Checksum,
                                                       WaitEndCase::ProbeLeaves, "Memory check timeout!"},
                                           WaitEndCase{"ProbeLeavesDuringProgramming", WaitEndCase::Program,
                                                       WaitEndCase::ProbeLeaves, nullptr},
                                           WaitEndCase{"StopDuringBlankCheck", WaitEndCase::Blank,
                                                       WaitEndCase::StopRequest, "Blank check timeout!"},
                                           WaitEndCase{"StopDuringChecksum", WaitEndCase::Checksum,
                                                       WaitEndCase::StopRequest, "Memory check timeout!"},
                                           WaitEndCase{"StopDuringProgramming", WaitEndCase::Program,
                                                       WaitEndCase::StopRequest, "programming data failed!"}),
                         [](const ::testing::TestParamInfo<WaitEndCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RoutineRunner, AFlashErrorWhileDataIsSentStopsWithItsText) {
    StartConnected();
    OnChip([](sim::PartChip& chip, sim::MemoryBus&) {
        // Switched on only after connecting. The 8192 bytes are four times what the ring holds, so
        // the error arrives while data is still being handed over.
        chip.Chip().Fmc().Faults().failEveryProgram = true;
        return 0;
    });
    const auto data = Pattern(8192, 5);
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 0);
    EXPECT_EQ(LastText(), "programming!");
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
}

// A check routine that never answers: the wait ends after a bound of seconds, not one poll per
// word (about 165 s of waiting for 64 KB). Measured in the waits asked for, not in time.
TEST_F(RoutineRunner, ACheckThatNeverAnswersGivesUpWithinSeconds) {
    StartConnected(ChipScenario(R"("faults": {"routine": "neverAnswers"})"));
    qz::platform::SetSleepScale(0.0);
    constexpr uint32_t kLength = 64 * 1024;
    struct Case {
        const char* text;
        bool blank;
    };
    for (const Case& c : {Case{"Blank check timeout!", true}, Case{"Memory check timeout!", false}}) {
        SCOPED_TRACE(c.text);
        // The tally keeps adding up over the process, so each case takes its own starting value.
        // It records the milliseconds asked for even though a scale of 0 makes them pass at once.
        const uint64_t before = qz::platform::SleepTallyNow().requestedMs;
        uint32_t word = 0x1234;
        const int32_t result = c.blank ? target_->BlankCheck(kFlash, kLength, word)
                                       : target_->MemoryCheck(kFlash, kLength, word);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(LastText(), c.text);
        EXPECT_LE(qz::platform::SleepTallyNow().requestedMs - before, 5000u);
    }
}

TEST_F(RoutineRunner, ARoutineThatStallsFillsTheRingAndTimesOut) {
    // The routine seems to run but never takes a unit: the full ring is a bounded wait.
    StartConnected(ChipScenario(R"("sliceInstructions": 1, "faults": {"routine": "neverAnswers"})"));
    // 1 KB more than the 2 KB ring holds: enough to fill it; the routine drains it one
    // instruction per packet, so each further byte makes the run longer.
    const auto data = Pattern(2048 + 1024, 6);
    // Nothing is wrong with the status here, as the routine only fails to take data. The call must
    // end through the bounded wait for room in the ring, which is why the text is the timeout and
    // not the data failure.
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 0);
    EXPECT_EQ(LastText(), "programming timeout!");
}

}  // namespace
}  // namespace qz::targets::test
