// The result of a bus access read from the probe library's word, and the cause an operation keeps:
// the first failure met, a controller state above an access failure, a lost probe above all, and
// nothing from a failure a sequence passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "targets/bus_sequence.h"
#include "targets/failure_cause.h"
#include "targets/write_behind_bus.h"

namespace qz::targets::testing {
namespace {

using Kind = BusResult::Kind;

TEST(BusResult, TheProbeWordGivesTheKind) {
    const struct {
        uint32_t word;
        Kind kind;
    } cases[] = {
        {0, Kind::Ok},
        {0x300, Kind::NoReply},       // no reply
        {0x20000300, Kind::NoReply},  // no reply inside a transfer
        {0x20000400, Kind::NoReply},  // the request could not be sent
        {0x20040402, Kind::NoReply},  // WAIT, and the abort after it found no probe
        {0x20000002, Kind::Wait},     // WAIT retries used up, the abort done
        {0x20050004, Kind::Fault},    // FAULT, the sticky error cleared
        {0x20050007, Kind::Failed},   // no acknowledge: the target is silent
        {1, Kind::Failed},            // something missing
        {0x20020000, Kind::Failed},   // a refused argument
    };
    for (const auto& c : cases) {
        const BusResult result = BusResult::FromProbeWord(c.word);
        EXPECT_EQ(result.kind(), c.kind) << std::hex << c.word;
        EXPECT_EQ(static_cast<bool>(result), c.kind == Kind::Ok) << std::hex << c.word;
    }
    EXPECT_FALSE(BusResult(false));
    EXPECT_TRUE(BusResult(true));
}

TEST(FailureCause, TheFirstFailureStaysUnlessTheProbeIsLostAndAControllerStateOutranksIt) {
    const std::string fault = "Cause: the chip answered FAULT at 0x00000010: nothing there takes the access.";
    const std::string lost = "Cause: the probe stopped answering: it was unplugged or lost power.";
    const std::string locked =
        "Cause: the flash controller is locked: a wrong key was written to it, and only a reset unlocks it "
        "again.";
    const struct {
        const char* what;
        void (*notes)();
        std::string line;
    } cases[] = {
        {"nothing", [] {}, ""},
        {"a fake bus's failure has no cause to tell", [] { NoteAccessFailure(false, 0x10); }, ""},
        {"first failure kept",
         [] {
             NoteAccessFailure(Kind::Fault, 0x10);
             NoteAccessFailure(Kind::Wait, 0x20);
         },
         fault},
        {"a lost probe replaces it",
         [] {
             NoteAccessFailure(Kind::Fault, 0x10);
             NoteAccessFailure(Kind::NoReply, 0x20);
             NoteAccessFailure(Kind::Fault, 0x30);
         },
         lost},
        {"a controller state outranks an access failure",
         [] {
             NoteAccessFailure(Kind::Fault, 0x10);
             NoteControllerState(ControllerState::FlashLockedByWrongKey);
         },
         locked},
        {"but not a lost probe",
         [] {
             NoteControllerState(ControllerState::FlashLockedByWrongKey);
             NoteAccessFailure(Kind::NoReply, 0x20);
         },
         lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFailureCause();
        c.notes();
        EXPECT_EQ(FailureCauseLine(CurrentFailureCause()), c.line);
    }
    ClearFailureCause();
}

// Notes its failures as the probe library's bus does.
class NotingBus final : public TargetBus {
public:
    BusResult ReadWord(uint32_t address, uint32_t&) override { return Access(address); }
    BusResult WriteWord(uint32_t address, uint32_t) override { return Access(address); }
    BusResult ReadHalfWord(uint32_t, uint16_t&) override { return false; }
    BusResult WriteHalfWord(uint32_t, uint16_t) override { return false; }
    BusResult ReadBlock(uint32_t, uint8_t*, uint32_t) override { return false; }
    BusResult WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return false; }

    std::vector<std::pair<uint32_t, BusResult>> failing;

private:
    BusResult Access(uint32_t address) {
        for (const auto& [at, result] : failing) {
            if (at == address) {
                NoteAccessFailure(result, address);
                return result;
            }
        }
        return true;
    }
};

TEST(FailureCause, AFailurePassedOverIsNoCauseButALostProbeStaysLost) {
    const struct {
        const char* what;
        BusResult passedOver;
        std::string line;
    } cases[] = {
        {"FAULT passed over", Kind::Fault, ""},
        {"lost probe", Kind::NoReply, "Cause: the probe stopped answering: it was unplugged or lost power."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFailureCause();
        NotingBus bus;
        bus.failing = {{0x10, c.passedOver}};
        {
            WriteBehindBus posted(bus, WriteBehindBus::OnFailure::PassOver);
            posted.Post(0x10, 1);
            posted.Post(0x14, 2);
            EXPECT_TRUE(posted.Flush());
        }
        EXPECT_EQ(FailureCauseLine(CurrentFailureCause()), c.line);
        BusSequence seq(bus);
        seq.Post(0x10, 1, Failure::PassOver);
        seq.Post(0x14, 2, Failure::PassOver);
        EXPECT_TRUE(seq.Flush());
        EXPECT_EQ(FailureCauseLine(CurrentFailureCause()), c.line);
    }
    ClearFailureCause();
}

}  // namespace
}  // namespace qz::targets::testing
