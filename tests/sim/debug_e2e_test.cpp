// The debug commands end to end: the probe library's exchange over the virtual USB bus to the
// simulated probe and chip, on HID and bulk probes, with exact request and reply bytes.
#include <gtest/gtest.h>

#include "QZDap.h"
#include "platform/sleep.h"
#include "probe/device_oper.h"
#include "probe/probe_session.h"
#include "sim/firmware/debug_side.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "tests/sim/dap_fixture.h"
#include "tests/support/probe_test_support.h"

namespace qz::sim {
namespace {

using test::Bytes;
using test::Cat;
using test::Le;

// Drives 51 clocks with the line high: six full bytes give 48 and the low three bits of 0x07 the
// rest. An SWD line reset needs at least 50, so the tests can use this as one.
const Bytes kOnes51 = {0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};

// `target` goes in unquoted because it is a JSON object, while `transport` is wrapped as a string.
// The serial D1 must match the one that Open selects and that the fault test looks up.
std::string Scenario(const std::string& transport, const std::string& target) {
    return R"({"probes": [{"transport": ")" + transport + R"(", "serial": "D1", "target": )" + target + "}]}";
}

const char* kSwdChip = R"({"startState": "dormant",
    "memory": [{"kind": "ram", "base": "0x20000000", "size": "0x2000"},
               {"kind": "flash", "base": "0x08000000", "size": "0x1000"},
               {"kind": "error", "base": "0x40000000", "size": "0x400"}]})";

// Starts already in SWD, so a line reset and idle bits are enough here and no wakeup sequence is
// sent.
const char* kSwdStartChip = R"({"startState": "swd",
    "memory": [{"kind": "flash", "base": "0x08000000", "size": "0x1000"},
               {"kind": "error", "base": "0x40000000", "size": "0x400"}]})";

// Device 0 is the Arm debug port and device 1 a plain TAP with a 5-bit instruction register, so
// the tests must handle a chain whose register lengths differ.
const char* kJtagChain = R"({"startState": "jtag",
    "jtagChain": [{"armDp": true}, {"irLength": 5, "idcode": "0x1000563D"}],
    "memory": [{"kind": "ram", "base": "0x20000000", "size": "0x2000"}]})";

class DebugEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    // The simulated bus has to exist before the library starts, since enumeration must find
    // exactly one probe on it. A sleep scale of zero keeps the library's delays from costing real
    // time. The trace is cleared last, so a test sees only its own traffic and not that of
    // opening.
    void Open(const std::string& target) {
        qz::platform::SetSleepScale(0.0);
        sim_ = std::make_unique<testing::SimFixture>(Scenario(GetParam(), target));
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        ASSERT_EQ(HIDDev_GetDeviceNum(qz::probe::testing::SerialBuffers().get()), 1);
        ASSERT_EQ(HIDDev_SelectIndex("D1"), 0u);
        ASSERT_EQ(HIDDev_Open(), 0u);
        sim_->ClearTrace();
    }
    // Runs before the fixture's members are destroyed, so the library closes the device and shuts
    // down while the simulated bus is still there.
    void TearDown() override {
        HIDDev_Close();
        QZDAP_DLL_DeInit();
    }
    // The parameter is a C string; building a std::string compares its text rather than the
    // pointers.
    bool Hid() const { return std::string(GetParam()) == "hid"; }

    // One exchange; the reply from its echo byte, without a HID report's zero padding beyond
    // `length` bytes (which is checked to be zero).
    Bytes Send(const Bytes& request, size_t length) {
        auto& oper = *qz::probe::Session().deviceOper;
        // Zero is success here, so a test that expects an exchange to fail has to call Transfer
        // itself.
        EXPECT_EQ(oper.Transfer(request), 0u);
        const auto reply = oper.Reply();
        Bytes all(reply.begin(), reply.end());
        EXPECT_GE(all.size(), length);
        if (Hid()) {
            EXPECT_EQ(all.size(), 64u);
            for (size_t i = length; i < all.size(); ++i) {
                EXPECT_EQ(all[i], 0) << "padding byte " << i;
            }
        } else {
            EXPECT_EQ(all.size(), length);
        }
        // Cuts off the padding but does not lengthen a short reply, so a missing byte still fails
        // the caller's comparison instead of turning into a zero.
        all.resize(std::min(all.size(), length));
        return all;
    }

    std::unique_ptr<testing::SimFixture> sim_;
};

TEST_P(DebugEndToEnd, DormantSwdTargetAnswersAfterTheWakeupAndMovesMemory) {
    Open(kSwdChip);
    EXPECT_EQ(Send({0x02, 0x01}, 2), (Bytes{0x02, 0x01}));
    EXPECT_EQ(Send(Cat({0x11}, Le(4000000)), 2), (Bytes{0x11, 0x00}));
    EXPECT_EQ(Send({0x04, 5, 0x20, 0x4E, 0, 0}, 2), (Bytes{0x04, 0x00}));
    EXPECT_EQ(Send({0x13, 0x00}, 2), (Bytes{0x13, 0x00}));
    // A dormant target drives no acknowledge: zero transfers are counted and the acknowledge field
    // reads 7, the level of an undriven line.
    EXPECT_EQ(Send({0x05, 0x00, 0x01, 0x02}, 3), (Bytes{0x05, 0x00, 0x07}));
    Send(kOnes51, 2);
    // 188 bits are 23 whole bytes and the low four bits of the 24th. The sequence takes the target
    // out of the dormant state, but it still needs the line reset and the idle bits that follow
    // before it answers.
    EXPECT_EQ(Send({0x12, 188,  0xFF, 0xBA, 0xBB, 0xBB, 0xB3, 0xFF, 0x92, 0xF3, 0x09, 0x62, 0x95,
                    0x2D, 0x85, 0x86, 0xE9, 0xAF, 0xDD, 0xE3, 0xA2, 0x0E, 0xBC, 0x19, 0xA0, 0x01},
                   2),
              (Bytes{0x12, 0x00}));
    Send(kOnes51, 2);
    Send({0x12, 8, 0x00}, 2);
    // The same read as before the wakeup now counts one transfer with acknowledge 1 (OK) and
    // returns 0x2BA01477, low byte first.
    EXPECT_EQ(Send({0x05, 0x00, 0x01, 0x02}, 7), (Bytes{0x05, 0x01, 0x01, 0x77, 0x14, 0xA0, 0x2B}));

    // Power-up, then 16 words through a block write and back as 15 + 1 words.
    EXPECT_EQ(Send(Cat({0x08, 0x00}, Le(0x1E)), 2), (Bytes{0x08, 0x00}));
    // Four transfers, of which one is a read, so the reply has a single data word: 3 header bytes
    // and 4 data bytes. The last two writes set the access mode and the start address 0x20000200
    // for the block that follows.
    EXPECT_EQ(Send(Cat({0x05, 0x00, 0x04, 0x04}, Le(0x50000000), {0x06}, {0x01}, Le(0x23000012), {0x05},
                       Le(0x20000200)),
                   7),
              Cat({0x05, 0x04, 0x01}, Le(0xF0000000)));
    Bytes block = {0x06, 0x00, 0x10, 0x00, 0x0D};
    Bytes words;
    for (uint32_t i = 0; i < 16; ++i) {
        // Gives each word its own value, so a lost or swapped word shows: i = 3 makes 0x5A030303.
        const Bytes w = Le(0x5A000000 | (i * 0x01010101u & 0x00FFFFFF));
        words.insert(words.end(), w.begin(), w.end());
    }
    if (Hid()) {
        // 14 words fit a 64-byte request: the rest goes in a second command.
        EXPECT_EQ(Send(Cat({0x06, 0x00, 0x0E, 0x00, 0x0D}, Bytes(words.begin(), words.begin() + 56)), 4),
                  (Bytes{0x06, 0x0E, 0x00, 0x01}));
        // Sends no address: the access port has stepped by 56 bytes and goes on at 0x20000238.
        EXPECT_EQ(Send(Cat({0x06, 0x00, 0x02, 0x00, 0x0D}, Bytes(words.begin() + 56, words.end())), 4),
                  (Bytes{0x06, 0x02, 0x00, 0x01}));
    } else {
        EXPECT_EQ(Send(Cat(block, words), 4), (Bytes{0x06, 0x10, 0x00, 0x01}));
    }
    // The block write left the address at 0x20000240, so it must be set back before reading.
    Send(Cat({0x05, 0x00, 0x01, 0x05}, Le(0x20000200)), 3);
    // Four header bytes and 15 words fill a 64-byte report exactly, which is why the 16th word
    // needs a command of its own.
    EXPECT_EQ(Send({0x06, 0x00, 0x0F, 0x00, 0x0F}, 64),
              Cat({0x06, 0x0F, 0x00, 0x01}, Bytes(words.begin(), words.begin() + 60)));
    EXPECT_EQ(Send({0x06, 0x00, 0x01, 0x00, 0x0F}, 8),
              Cat({0x06, 0x01, 0x00, 0x01}, Bytes(words.begin() + 60, words.end())));
}

TEST_P(DebugEndToEnd, BusErrorAndAbortThroughTheProbe) {
    Open(kSwdStartChip);
    Send({0x02, 0x01}, 2);
    Send(Cat({0x12, 0x00}, Bytes(32, 0xFF)), 2);  // count 0: 256 bits of line reset
    Send({0x12, 8, 0x00}, 2);
    // Requests power-up; access port transfers depend on it.
    Send(Cat({0x05, 0x00, 0x01, 0x04}, Le(0x50000000)), 3);
    // A word read from the bus-error region: the RDBUFF read that collects it faults, so the
    // command stops there with no data word, and every AP access faults until ABORT.
    EXPECT_EQ(Send(Cat({0x05, 0x00, 0x04, 0x01}, Le(0x23000002), {0x05}, Le(0x40000000), {0x0F, 0x06}), 3),
              (Bytes{0x05, 0x02, 0x04}));
    EXPECT_EQ(Send({0x05, 0x00, 0x01, 0x0F}, 3), (Bytes{0x05, 0x00, 0x04}));
    // Clears the sticky error, without which the next access port transfer would fault as the one
    // above did.
    EXPECT_EQ(Send(Cat({0x08, 0x00}, Le(0x04)), 2), (Bytes{0x08, 0x00}));
    // A flash word reads as erased; a write to it is a bus error.
    EXPECT_EQ(Send(Cat({0x05, 0x00, 0x03, 0x05}, Le(0x08000000), {0x0F, 0x06}), 11),
              Cat({0x05, 0x03, 0x01}, Le(0xFFFFFFFF), Le(0xF0000040)));
}

TEST_P(DebugEndToEnd, TransferAbortHasNoReplyAndTheNextReplyIsItsOwn) {
    Open(kSwdChip);
    // Used directly because Send expects each exchange to succeed.
    auto& oper = *qz::probe::Session().deviceOper;
    Send({0x02, 0x01}, 2);
    // The exchange waits for a reply that never comes: no answer (0x300).
    EXPECT_EQ(oper.Transfer(Bytes{0x07}), 0x300u);
    EXPECT_EQ(Send({0x02, 0x01}, 2), (Bytes{0x02, 0x01}));
}

TEST_P(DebugEndToEnd, JtagChainAndDebugPortOverJtag) {
    Open(kJtagChain);
    EXPECT_EQ(Send({0x02, 0x02}, 2), (Bytes{0x02, 0x02}));
    // Six clocks with TMS high reset the TAPs from whatever state they are in, and one with TMS
    // low moves them to Run-Test/Idle.
    EXPECT_EQ(Send({0x14, 0x02, 0x46, 0xFF, 0x01, 0xFF}, 2), (Bytes{0x14, 0x00}));
    // Scans the instruction registers and captures 64 bits. Device 0 gives 0001 and device 1
    // 00001, low bit first, so the first byte is 0x11 and bit 8 is the last zero, making 0xFE;
    // after that come the ones shifted in.
    EXPECT_EQ(
        Send(Cat({0x14, 0x05, 0x42, 0xFF, 0x02, 0xFF, 0x80}, Bytes(8, 0xFF), {0x42, 0xFF, 0x01, 0xFF}), 10),
        (Bytes{0x14, 0x00, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Tells the probe the two register lengths, 4 and 5, which it needs to address one device and
    // put the other in bypass.
    EXPECT_EQ(Send({0x15, 0x02, 0x04, 0x05}, 2), (Bytes{0x15, 0x00}));
    EXPECT_EQ(Send({0x16, 0x01}, 6), (Bytes{0x16, 0x00, 0x3D, 0x56, 0x00, 0x10}));
    EXPECT_EQ(Send(Cat({0x05, 0x00, 0x02, 0x04}, Le(0x50000000), {0x06}), 7),
              Cat({0x05, 0x02, 0x01}, Le(0xF0000000)));
    // The address is written twice because the word write has already advanced it.
    EXPECT_EQ(Send(Cat({0x05, 0x00, 0x05, 0x01}, Le(0x23000012), {0x05}, Le(0x20000000), {0x0D},
                       Le(0x01020304), {0x05}, Le(0x20000000), {0x0F}),
                   7),
              Cat({0x05, 0x05, 0x01}, Le(0x01020304)));
    // Disconnect clears the port: transfers then do nothing.
    EXPECT_EQ(Send({0x03}, 2), (Bytes{0x03, 0x00}));
    EXPECT_EQ(Send({0x05, 0x00, 0x01, 0x02}, 3), (Bytes{0x05, 0x00, 0x00}));
}

TEST_P(DebugEndToEnd, FaultArmedMidRunAndEndedByDapAbort) {
    Open(kSwdStartChip);
    Send({0x02, 0x01}, 2);
    Send(kOnes51, 2);
    Send({0x12, 8, 0x00}, 2);
    Send(Cat({0x05, 0x00, 0x01, 0x04}, Le(0x50000000)), 3);
    // The rule is added through the simulator, behind the library's back, once the link is up.
    sim_->Sim().WithBus([](UsbBus& bus) {
        DebugSide* side = FindDebugSide(bus, "D1");
        ASSERT_NE(side, nullptr);
        side->target->Port().Faults().Add(FaultRule{FaultKind::Wait, 1, 0, true, std::nullopt, std::nullopt});
    });
    // The debug port read succeeds and the access port read after it gets WAIT (2), so the count
    // is 1 and only the first word comes back.
    EXPECT_EQ(Send({0x05, 0x00, 0x02, 0x02, 0x03}, 7), Cat({0x05, 0x01, 0x02}, Le(0x2BA01477)));
    EXPECT_EQ(Send(Cat({0x08, 0x00}, Le(0x01)), 2), (Bytes{0x08, 0x00}));
    EXPECT_EQ(Send({0x05, 0x00, 0x01, 0x03}, 7), Cat({0x05, 0x01, 0x01}, Le(0x03000040)));
}

TEST_P(DebugEndToEnd, RawExportCarriesSequences) {
    Open(kSwdChip);
    // The export takes pointers to mutable bytes, so the constant is copied.
    Bytes sequence = kOnes51;
    uint8_t* requests[] = {sequence.data()};
    int32_t lengths[] = {static_cast<int32_t>(sequence.size())};
    std::vector<uint8_t> reply(QZDAP_MAX_REPLY);
    uint8_t* replies[] = {reply.data()};
    int32_t replyLengths[] = {0};
    EXPECT_EQ(QZDAP_Commands(1, requests, lengths, replies, replyLengths), 0u);
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[1], 0x00);
    // The trace was emptied in Open, so what is found here was written by this call.
    ASSERT_FALSE(sim_->Writes("D1").empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, DebugEndToEnd, ::testing::Values("hid", "bulk"));

}  // namespace
}  // namespace qz::sim
