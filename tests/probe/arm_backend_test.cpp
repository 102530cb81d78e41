/*
 * Runs the ARM debug back end against a simulated probe and checks the exact request bytes, the
 * result words and the state the port is left in. Calls on arm go out through session.exchange,
 * which records each request, while the fake probe answers from registers and memory that the
 * tests set and read directly. Failures are planted by transfer number in injectedAcks, with 2 for
 * WAIT, 4 for FAULT and 7 for no acknowledge. The session remembers CSW and SELECT between calls,
 * so the packets a call makes depend on the calls before it, and tests clear the recorded requests
 * before the step they count.
 */
#include "probe/qzdap_arm.h"

#include <gtest/gtest.h>

#include "fake_probe.h"
#include "platform/sleep.h"
#include "probe/dap_result.h"

namespace qz::probe {
namespace {

using test::Bytes;
using test::FakeProbe;
using test::RecordingExchange;

// The parameter picks the transport: false gives HID with 64-byte packets, true gives bulk with
// 508-byte packets. Expected packet counts therefore branch on GetParam(), while result words and
// port state must be the same for both.
class ArmBackendTest : public ::testing::TestWithParam<bool> {
protected:
    // The wire is set in two places, the link and session.wireKind, and both say SWD here; a JTAG
    // test overrides what it needs before its first call. The sleep scale goes to 0 first because
    // some tests poll until a time-out.
    ArmBackendTest() {
        platform::SetSleepScale(0);
        session.exchange = &exchange;
        session.Link().wire = Wire::Swd;
        session.wireKind = kWireKindSwd;
    }
    // Bytes that differ within and across 256-byte stretches.
    static Bytes Pattern(size_t size, size_t step) {
        // With an odd step the 256 bytes of a stretch all differ, and i >> 8 shifts each following
        // stretch. With step 7, byte 0 is 0 and byte 256 is 1792 + 1, which truncates to 1, so a
        // block put down 256 or 1024 bytes off does not compare equal.
        Bytes data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * step + (i >> 8));
        return data;
    }
    // TAR values written, in order, whichever packet carried them.
    std::vector<uint32_t> TarWrites() const { return probe.tarWrites; }
    // Looks at the first byte of each request only. A command carried inside a 0x7F batch is
    // counted as 0x7F and not under its own number, so proving that a command was not sent takes a
    // check of both counts.
    size_t Count(uint8_t command) const {
        return std::count_if(exchange.requests.begin(), exchange.requests.end(),
                             [&](const Bytes& r) { return r[0] == command; });
    }

    // Members are built in the order of declaration: the probe takes the exchange and the back end
    // takes the session, so each must stay behind the object it refers to.
    RecordingExchange exchange{GetParam()};
    FakeProbe probe{exchange};
    DebugSession session;
    QZDap_ARM arm{session};
};

// The whole request list is compared, so one extra acknowledge poll would fail the test. The words
// are 0x50000000 for the two power-up requests, 0x54000000 with the debug reset request added, and
// 0x50000000 again to drop the reset while power stays requested.
TEST_P(ArmBackendTest, PowerUpOnSwdClearsErrorsRequestsAndWaitsForAcks) {
    ASSERT_EQ(arm.DebugInit(), 0u);
    // ABORT, the power-up request and the first acknowledge poll; ABORT, the debug reset request
    // and the power-up request alone: two packets.
    const std::vector<Bytes> expected{
        {0x7F, 2, 0x08, 0, 0x1E, 0, 0, 0, 0x05, 0, 2, 0x04, 0, 0, 0, 0x50, 0x06},
        {0x7F, 2, 0x08, 0, 0x1E, 0, 0, 0, 0x05, 0, 2, 0x04, 0, 0, 0, 0x54, 0x04, 0, 0, 0, 0x50},
    };
    EXPECT_EQ(exchange.requests, expected);
    // The top four bits of CTRL/STAT are the two power-up requests and their acknowledges, so
    // 0xF0000000 means both domains were asked for and answered.
    EXPECT_EQ(probe.ctrlStat & 0xF0000000u, 0xF0000000u);
}

// A JTAG debug port clears its sticky flags when ones are written to them in CTRL/STAT, so no
// ABORT is needed. The last write is 0x50000032: the power-up requests plus bits 1, 4 and 5, the
// overrun, compare and error flags.
TEST_P(ArmBackendTest, PowerUpOnJtagClearsStickyFlagsByWritingThem) {
    session.wireKind = kWireKindJtag;
    ASSERT_EQ(arm.DebugInit(), 0u);
    EXPECT_EQ(Count(0x08), 0u);
    EXPECT_EQ(Count(0x7F), 0u);
    EXPECT_EQ(exchange.requests.back(), (Bytes{0x05, 0, 2, 0x04, 0, 0, 0, 0x54, 0x04, 0x32, 0, 0, 0x50}));
}

// The fake withholds its acknowledges for the first call, which must give the time-out word, and
// grants them for the second, which shows that a timed-out power-up can simply be tried again.
TEST_P(ArmBackendTest, PowerUpWithoutAcknowledgeTimesOutAndPowerDownEndsAtOnce) {
    probe.powerAcks = false;
    EXPECT_EQ(arm.DebugInit(), 0x20030000u);
    probe.powerAcks = true;
    ASSERT_EQ(arm.DebugInit(), 0u);
    exchange.requests.clear();
    ASSERT_EQ(arm.DebugDeInit(), 0u);
    EXPECT_EQ(probe.ctrlStat & 0xF0000000u, 0u);
    EXPECT_EQ(exchange.requests.size(), 2u);  // abort and read; write and one poll
}

// Packing transfers together must not change the answer. A WAIT ends the call with 0x20000002,
// whose low byte is the acknowledge, while a FAULT on the listed transfers is cleared and only
// then taken again, so the call still succeeds.
TEST_P(ArmBackendTest, PowerTransfersSharingAPacketAreAnsweredAsSingleAccesses) {
    struct Case {
        const char* name;
        bool up;
        int at;  // transfer of the call: up 0 request, 1 poll, 2 reset request, 3 request; down 0 read, 1
                 // write, 2 poll
        uint8_t ack;
        // The result expected from the call; 0 means it recovered, and then the power bits are
        // checked too.
        uint32_t word;
    };
    const Case cases[] = {
        {"up: WAIT on the request", true, 0, 2, 0x20000002},
        {"up: FAULT on the request, written again", true, 0, 4, 0},
        {"up: WAIT on the first poll", true, 1, 2, 0x20000002},
        {"up: FAULT on the first poll, read again", true, 1, 4, 0},
        {"up: WAIT on the reset request", true, 2, 2, 0x20000002},
        {"up: FAULT on the last write, written again", true, 3, 4, 0},
        {"down: WAIT on the read", false, 0, 2, 0x20000002},
        {"down: FAULT on the write, written again", false, 1, 4, 0},
        {"down: FAULT on the first poll, read again", false, 2, 4, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the opposite power state, so a call that did nothing could not
        // pass the check at the end.
        probe.ctrlStat = c.up ? 0 : 0xF0000000u;
        // Transfer numbers start at 0 and run on over the whole test, so the case's offset is
        // added to the count so far: after 12 transfers, offset 3 hits number 15. Assigning the
        // whole map also drops an injection left from the case before.
        probe.injectedAcks = {{probe.transfersSeen + c.at, c.ack}};
        EXPECT_EQ(c.up ? arm.DebugInit() : arm.DebugDeInit(), c.word) << c.name;
        if (c.word == 0) {
            EXPECT_EQ(probe.ctrlStat & 0xF0000000u, c.up ? 0xF0000000u : 0u) << c.name;
        }
    }
}

// The access port places data on the byte lanes given by the low address bits. Of 0x44332211 the
// half-word at offset 2 is 0x4433 and the byte at offset 1 is 0x22. The byte write to offset 3 and
// the half-word write to offset 0 leave the 0x33 at offset 2 alone, giving 0xAA33BBCC.
TEST_P(ArmBackendTest, SizedAccessesUseByteLanes) {
    probe.WriteWord(0x20000000, 0x44332211);
    uint32_t word = 0;
    ASSERT_EQ(arm.ReadD32(0x20000001, word), 0u);
    EXPECT_EQ(word, 0x11443322u);  // rotated right by 8
    uint16_t half = 0;
    ASSERT_EQ(arm.ReadD16(0x20000002, half), 0u);
    EXPECT_EQ(half, 0x4433);
    uint8_t byte = 0;
    ASSERT_EQ(arm.ReadD8(0x20000001, byte), 0u);
    EXPECT_EQ(byte, 0x22);
    ASSERT_EQ(arm.WriteD8(0x20000003, 0xAA), 0u);
    ASSERT_EQ(arm.WriteD16(0x20000000, 0xBBCC), 0u);
    EXPECT_EQ(probe.ReadWord(0x20000000), 0xAA33BBCCu);
    ASSERT_EQ(arm.WriteD32(0x20000004, 0x01020304), 0u);
    EXPECT_EQ(probe.ReadWord(0x20000004), 0x01020304u);
}

// In the last packet CSW becomes 0x23000040, byte size without increment, and the byte for address
// 0x20000005 travels as 0x00005A00, on lane 1. A read needs no RDBUFF transfer, as its own reply
// already carries its acknowledge.
TEST_P(ArmBackendTest, SingleAccessIsOnePacketOnceTheCswIsKnown) {
    probe.WriteWord(0x20000000, 0x11223344);
    uint32_t value = 0;
    ASSERT_EQ(arm.ReadD32(0x20000000, value), 0u);
    EXPECT_EQ(exchange.requests.front(), (Bytes{0x05, 0, 1, 0x03})) << "the first access learns CSW";
    exchange.requests.clear();
    ASSERT_EQ(arm.WriteD32(0x20000004, 0xA5A5A5A5), 0u);
    ASSERT_EQ(arm.ReadD32(0x20000000, value), 0u);
    EXPECT_EQ(value, 0x11223344u);
    ASSERT_EQ(arm.WriteD8(0x20000005, 0x5A), 0u);
    // TAR, DRW (a write's acknowledge taken by an RDBUFF read) and the CTRL/STAT check in one
    // packet; a size change adds the CSW write and its read-back in front.
    const std::vector<Bytes> expected{
        {0x05, 0, 4, 0x05, 4, 0, 0, 0x20, 0x0D, 0xA5, 0xA5, 0xA5, 0xA5, 0x0E, 0x06},
        {0x05, 0, 3, 0x05, 0, 0, 0, 0x20, 0x0F, 0x06},
        {0x05, 0, 6, 0x01, 0x40, 0, 0, 0x23, 0x03, 0x05, 5, 0, 0, 0x20, 0x0D, 0, 0x5A, 0, 0, 0x0E, 0x06},
    };
    EXPECT_EQ(exchange.requests, expected);
    EXPECT_EQ(probe.ReadWord(0x20000004), 0xA5A55AA5u);
    // The cached CSW must follow the size change, or the next access would skip a CSW write it
    // needs.
    EXPECT_EQ(session.cachedCsw, probe.csw);
}

TEST_P(ArmBackendTest, CswIsReadAgainAfterAFaultAnAbortOrAnotherAccessPort) {
    const Bytes cswRead{0x05, 0, 1, 0x03};
    uint32_t value = 0;
    // Makes one word read and tells whether a lone CSW read came before it. The read also fills
    // the cache again, so each step below starts from a known CSW.
    auto nextAccessReadsCsw = [&] {
        exchange.requests.clear();
        EXPECT_EQ(arm.ReadD32(0x20000000, value), 0u);
        return !exchange.requests.empty() && exchange.requests.front() == cswRead;
    };
    ASSERT_EQ(arm.ReadD32(0x20000000, value), 0u);
    EXPECT_FALSE(nextAccessReadsCsw());

    // With CSW known and the size unchanged the next access opens with its TAR write at offset 0,
    // which puts the DRW read at offset 1.
    probe.injectedAcks[probe.transfersSeen + 1] = 4;  // the DRW read of the next access
    EXPECT_EQ(arm.ReadD32(0x20000000, value), 0x20050004u);
    EXPECT_TRUE(nextAccessReadsCsw()) << "after a fault";

    ASSERT_EQ(arm.Abort(0x1E), 0u);
    EXPECT_TRUE(nextAccessReadsCsw()) << "after an abort";

    ASSERT_EQ(arm.WriteDP(0x8, 0x00000000), 0u);
    EXPECT_FALSE(nextAccessReadsCsw()) << "the same access port again";
    // Each access port has a CSW of its own, so the cached value does not hold after SELECT moves
    // to port 1. The test sets currentAp along with SELECT to keep the session in step with the
    // port.
    ASSERT_EQ(arm.WriteDP(0x8, 0x01000000), 0u);
    session.currentAp = 1;
    EXPECT_TRUE(nextAccessReadsCsw()) << "another access port";

    // A CSW written through the raw register call also makes the cache unknown, even though the
    // written value was in hand.
    ASSERT_EQ(arm.WriteAP(0x00, 0x23000052), 0u);
    EXPECT_TRUE(nextAccessReadsCsw()) << "after a CSW write of the caller";
}

TEST_P(ArmBackendTest, AccessPortWalkPacksManyPortsPerPacketAndAnswersFailuresAsSingleAccesses) {
    // Filled with a value no port returns, so an entry the walk skipped cannot pass for an absent
    // port, which reads 0.
    std::vector<uint32_t> idrs(256, 0xDEAD);
    ASSERT_EQ(arm.ReadApIdrs(idrs), 0u);
    EXPECT_EQ(idrs[0], 0x24770011u);
    EXPECT_EQ(std::count(idrs.begin() + 1, idrs.end(), 0u), 255);
    // A SELECT write and an IDR read per port: 10 ports in a 64-byte request, 84 in 508 bytes.
    EXPECT_EQ(exchange.requests.size(), GetParam() ? 4u : 26u);
    // The walk ends with SELECT on port 255, bank 0xF, where the IDR lives, and does not go back
    // to the port selected before; currentAp records this.
    EXPECT_EQ(probe.select, 0xFF0000F0u);
    EXPECT_EQ(session.currentAp, 255u);

    // A FAULT on port 3's SELECT write is cleared and the write made again, as WriteDP does; one on
    // an IDR read ends the walk with its word, as ReadAP does.
    exchange.requests.clear();
    // Each port takes two transfers, so port 3's SELECT write is at offset 6 and port 0's IDR
    // read, used below, is at offset 1.
    probe.injectedAcks[probe.transfersSeen + 6] = 4;
    ASSERT_EQ(arm.ReadApIdrs(idrs), 0u);
    EXPECT_EQ(idrs[0], 0x24770011u);
    probe.injectedAcks[probe.transfersSeen + 1] = 4;
    EXPECT_EQ(arm.ReadApIdrs(idrs), 0x20050004u);
}

// A block must be a non-zero multiple of 4 bytes; 6 and 0 both give the argument word, and the
// empty request list shows that the check comes before even a CSW read.
TEST_P(ArmBackendTest, BlockLengthsAreCheckedBeforeAnyTraffic) {
    uint8_t buffer[8] = {};
    EXPECT_EQ(arm.ReadBlock(0x20000000, std::span<uint8_t>(buffer, 6)), 0x20020000u);
    EXPECT_EQ(arm.WriteBlock(0x20000000, std::span<const uint8_t>(buffer, 0)), 0x20020000u);
    EXPECT_TRUE(exchange.requests.empty());
}

// Seven bytes from 0x20000001 are taken as one byte to reach an even address, two bytes to reach a
// word boundary, then a four-byte block. ReadMem moves the caller's address past what was read,
// here to 0x20000008.
TEST_P(ArmBackendTest, UnalignedReadTakesByteHalfAndWord) {
    for (uint32_t i = 0; i < 8; ++i)
        probe.memory[0x20000001 + i] = static_cast<uint8_t>(0x10 + i);
    uint8_t buffer[7] = {};
    uint32_t address = 0x20000001;
    ASSERT_EQ(arm.ReadMem(address, buffer), 0u);
    EXPECT_EQ(address, 0x20000008u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(buffer[i], 0x10 + i);
    // The byte, the half-word, then the one block.
    EXPECT_EQ(TarWrites(), (std::vector<uint32_t>{0x20000001, 0x20000002, 0x20000004}));
}

// TAR auto-increment is only guaranteed within a 1 KB page, so TAR is written anew at each
// boundary. From 0x20000600 the 4096 bytes fall into pieces of 512, 1024, 1024, 1024 and 512.
TEST_P(ArmBackendTest, BlocksAreSplitAtEveryKilobyteBoundary) {
    const Bytes data = Pattern(4096, 7);
    uint32_t address = 0x20000600;
    ASSERT_EQ(arm.WriteMem(address, data), 0u);
    EXPECT_EQ(address, 0x20001600u);
    EXPECT_EQ(TarWrites(),
              (std::vector<uint32_t>{0x20000600, 0x20000800, 0x20000C00, 0x20001000, 0x20001400}));
    exchange.requests.clear();
    probe.tarWrites.clear();
    Bytes back(4096);
    address = 0x20000600;
    ASSERT_EQ(arm.ReadMem(address, back), 0u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(TarWrites().size(), 5u);
}

TEST_P(ArmBackendTest, BlockReadFillsPacketsAcrossKilobyteBoundaries) {
    const Bytes data = Pattern(4096, 5);
    uint32_t address = 0x20000400;
    ASSERT_EQ(arm.WriteMem(address, data), 0u);
    exchange.requests.clear();
    probe.tarWrites.clear();
    Bytes back(4096);
    ASSERT_EQ(arm.ReadBlock(0x20000400, back), 0u);
    EXPECT_EQ(back, data);
    // The start is on a 1 KB boundary, so four TAR writes are enough where the same length from
    // 0x20000600 takes five.
    EXPECT_EQ(TarWrites(), (std::vector<uint32_t>{0x20000400, 0x20000800, 0x20000C00, 0x20001000}));
    // DAP_Transfer packets of DRW reads: the TAR writes ride without taking reply room; the CSW
    // read-back and the CTRL/STAT check take one word's room each. 1026 reads, 15 in a 64-byte
    // reply, 126 in 508 bytes.
    EXPECT_EQ(exchange.requests.size(), GetParam() ? 9u : 69u);
    EXPECT_EQ(Count(0x05), exchange.requests.size());
}

// A FAULT inside a block is recovered from and the caller gets all 64 bytes. A WAIT is returned as
// the call's result, and the address stays at the start so that the caller does not count the
// block as read.
TEST_P(ArmBackendTest, FaultedBlockIsRetakenWordByWordAndWaitEndsTheRead) {
    for (uint32_t i = 0; i < 16; ++i)
        probe.WriteWord(0x20000000 + 4 * i, 0xA0000000 + i);
    probe.injectedAcks[3] = 4;  // CSW read, TAR write, first DRW read, second DRW read
    Bytes buffer(64);
    uint32_t address = 0x20000000;
    ASSERT_EQ(arm.ReadMem(address, buffer), 0u);
    EXPECT_EQ(address, 0x20000040u);
    // Word 15 is 0xA000000F, stored low byte first, so offset 60 holds 0x0F and offset 63 holds
    // 0xA0.
    EXPECT_EQ(buffer[60], 0x0F);
    EXPECT_EQ(buffer[63], 0xA0);

    probe.injectedAcks[probe.transfersSeen + 3] = 2;
    address = 0x20000000;
    EXPECT_EQ(arm.ReadMem(address, buffer), 0x20000002u);
    EXPECT_EQ(address, 0x20000000u);
}

TEST_P(ArmBackendTest, FaultOnDebugPortReadIsClearedAndRepeated) {
    probe.injectedAcks[0] = 4;
    uint32_t value = 0;
    ASSERT_EQ(arm.ReadDP(0x0, value), 0u);
    EXPECT_EQ(value, probe.dpidr);
    // The ABORT value 0x0C clears the sticky error and write-data error flags; the read is
    // repeated after it.
    EXPECT_EQ(exchange.requests[1], (Bytes{0x08, 0, 0x0C, 0, 0, 0}));

    // Numbering starts again so that 0 is the read and 1 its repeat. A FAULT on both ends the call
    // with a word of its own, which shows there is one repeat and not a loop.
    probe.transfersSeen = 0;
    probe.injectedAcks = {{0, 4}, {1, 4}};
    EXPECT_EQ(arm.ReadDP(0x0, value), 0x20042005u);
    EXPECT_EQ(arm.ReadDP(0x0, value), 0u);
}

TEST_P(ArmBackendTest, WaitAndNoAcknowledgeGiveTheirWords) {
    probe.injectedAcks[0] = 2;
    uint32_t value = 0;
    EXPECT_EQ(arm.ReadAP(0x00, value), 0x20000002u);
    EXPECT_EQ(exchange.requests[1], (Bytes{0x08, 0, 0x01, 0, 0, 0})) << "DAPABORT ends the hung access";
    // The ABORT goes out as its own command and takes no transfer number, so the next register
    // read is number 1.
    probe.injectedAcks[1] = 7;
    EXPECT_EQ(arm.ReadAP(0x00, value), 0x20050007u);  // identified again
    EXPECT_EQ(arm.ReadAP(0x00, value), 0u);
}

// Power-up comes first so that CTRL/STAT has its top four bits set. The result joins that high
// half, 0xF0000000, with the class word 0x00050000. Bit 5, the sticky error flag, must be clear
// afterwards, or the following access would fault as well.
TEST_P(ArmBackendTest, BusErrorReportsStickyFlagsAndTheNextAccessWorks) {
    ASSERT_EQ(arm.DebugInit(), 0u);
    uint32_t value = 0;
    // CTRL/STAT's high half (both power-up requests and acknowledges) with the class word.
    EXPECT_EQ(arm.ReadD32(0x40000000, value), 0xF0050000u);
    EXPECT_EQ(probe.ctrlStat & 0x20u, 0u);
    EXPECT_EQ(arm.ReadD32(0x20000000, value), 0u);
}

// In a transfer request byte bit 1 means read, so a register number of 0x02 passed through
// unmasked would turn the write into a read. Only address bits 2 and 3 count, which is why 0x18
// reaches register 0x8.
TEST_P(ArmBackendTest, RegisterNumbersOnlyReachTheAddressBits) {
    ASSERT_EQ(arm.WriteAP(0x02, 0x20000010), 0u);  // still a write, to CSW
    ASSERT_EQ(arm.WriteDP(0x18, 0x000000F0), 0u);  // SELECT, not ABORT
    EXPECT_EQ(exchange.requests[0], (Bytes{0x05, 0, 1, 0x01, 0x10, 0, 0, 0x20}));
    EXPECT_EQ(exchange.requests[1], (Bytes{0x05, 0, 1, 0x08, 0xF0, 0, 0, 0}));
}

// Starts from 0x52, word size with single increment. The low six bits end as 0x02, so the size
// stays word and the increment is off, and the bits of 0x23000000 are added on top.
TEST_P(ArmBackendTest, InitApSetsWordSizeDebugMasterAndProtection) {
    probe.csw = 0x00000052;
    ASSERT_EQ(arm.InitAP(), 0u);
    EXPECT_EQ(probe.csw & 0x3F, 0x02u);
    EXPECT_EQ(probe.csw & 0x23000000u, 0x23000000u);
    EXPECT_EQ(session.cachedCsw, probe.csw);
}

// The cache must hold what the port really has. After a WAIT on the write the port still has 0x52,
// the separate read-back finds that, and the call succeeds with 0x52 cached. After a FAULT on the
// read-back the write has taken effect, but nothing confirmed it, so CSW counts as unknown.
TEST_P(ArmBackendTest, InitApWriteAndReadBackShareAPacketAndAFailureIsAnsweredAsBefore) {
    struct Case {
        const char* name;
        int at;  // 0 the CSW read, 1 the CSW write, 2 its read-back
        uint8_t ack;
        uint32_t word;
        bool cswKnown;
        uint32_t csw;  // the port's CSW after
    };
    const Case cases[] = {
        {"clean", -1, 0, 0, true, 0x23000042},
        {"WAIT on the write: the read-back goes alone", 1, 2, 0, true, 0x00000052},
        {"FAULT on the read-back", 2, 4, 0x20050004, false, 0x23000042},
    };
    for (const Case& c : cases) {
        probe.csw = 0x00000052;
        exchange.requests.clear();
        probe.injectedAcks.clear();
        // An offset of -1 plants no failure.
        if (c.at >= 0) {
            probe.injectedAcks[probe.transfersSeen + c.at] = c.ack;
        }
        EXPECT_EQ(arm.InitAP(), c.word) << c.name;
        EXPECT_EQ(probe.csw, c.csw) << c.name;
        EXPECT_EQ(session.apCache.cswKnown, c.cswKnown) << c.name;
        if (c.cswKnown) {
            EXPECT_EQ(session.cachedCsw, probe.csw) << c.name;
        }
    }
    probe.injectedAcks.clear();
    exchange.requests.clear();
    ASSERT_EQ(arm.InitAP(), 0u);
    EXPECT_EQ(exchange.requests.back(), (Bytes{0x05, 0, 2, 0x01, 0x42, 0, 0, 0x23, 0x03}));
}

// A mask bit below 32 names a core register and a bit from 32 up a floating-point one, so bit 35
// is fp[3], which the core knows as selector 0x43. An array may be null when the mask asks nothing
// of it.
TEST_P(ArmBackendTest, CoreRegistersTravelInOneBatchAndBankZeroIsSelectedAfter) {
    for (uint32_t i = 0; i < 21; ++i)
        probe.coreRegs[i] = 0x1000 + i;
    session.currentAp = 0;
    uint32_t regs[32] = {};
    ASSERT_EQ(arm.GetARMRegs(regs, nullptr, 0x1FFFFF), 0u);
    for (uint32_t i = 0; i < 21; ++i)
        EXPECT_EQ(regs[i], 0x1000 + i);
    // Core registers are reached through bank 1 of the access port, while CSW, TAR and DRW are in
    // bank 0, so the call has to end with bank 0 selected.
    EXPECT_EQ(probe.select, 0u);
    // The set-up, the 63 register transfers, the CTRL/STAT check and the bank 0 SELECT fill
    // five packets on HID and one on bulk.
    EXPECT_EQ(Count(0x05), GetParam() ? 1u : 5u);

    uint32_t fp[32] = {};
    fp[3] = 0x3F800000;
    regs[2] = 0xCAFE;
    ASSERT_EQ(arm.SetARMRegs(regs, fp, (1ull << 35) | 0x4), 0u);
    EXPECT_EQ(probe.coreRegs[2], 0xCAFEu);
    EXPECT_EQ(probe.coreRegs[0x43], 0x3F800000u);
    uint32_t fpBack[32] = {};
    ASSERT_EQ(arm.GetARMRegs(nullptr, fpBack, 1ull << 35), 0u);
    EXPECT_EQ(fpBack[3], 0x3F800000u);
}

// Refused before any traffic: an empty mask, a core register bit without its array, and bit 40, a
// floating-point register, without the fp array.
TEST_P(ArmBackendTest, CoreRegisterArgumentsAreChecked) {
    uint32_t regs[32] = {};
    EXPECT_EQ(arm.GetARMRegs(regs, nullptr, 0), 0x20020000u);
    EXPECT_EQ(arm.SetARMRegs(nullptr, nullptr, 1), 0x20020000u);
    EXPECT_EQ(arm.SetARMRegs(regs, nullptr, 1ull << 40), 0x20020000u);
    EXPECT_TRUE(exchange.requests.empty());
}

// A failed batch stops before its closing SELECT write, so the bank has to be restored separately.
// Port 2 must stay selected, giving 0x02000000, while the caller still gets the word of the first
// failure.
TEST_P(ArmBackendTest, FailedCoreRegisterTransferSelectsBankZeroAgain) {
    session.currentAp = 2;
    probe.injectedAcks[5] = 2;  // inside the register batch
    uint32_t regs[32] = {};
    EXPECT_EQ(arm.GetARMRegs(regs, nullptr, 0x3), 0x20000002u);
    EXPECT_EQ(probe.select, 0x02000000u);
    probe.injectedAcks[probe.transfersSeen + 4] = 2;
    EXPECT_EQ(arm.SetARMRegs(regs, nullptr, 0x3), 0x20000002u);
    EXPECT_EQ(probe.select, 0x02000000u);
}

// Each register read takes a DCRSR write, a wait for S_REGRDY and a DCRDR read, 5 + 5 + 1 bytes.
// Twenty of them with 15 bytes of set-up and 6 of closing transfers make the 241 bytes counted
// below.
TEST_P(ArmBackendTest, CoreRegisterListsFillPacketsBetweenTheBankSelectAndTheClosingChecks) {
    session.currentAp = 1;
    probe.select = 0x01000000;
    uint32_t regs[32] = {};
    ASSERT_EQ(arm.GetARMRegs(regs, nullptr, 0xFFFFF), 0u);  // 20 registers
    ASSERT_EQ(arm.SetARMRegs(regs, nullptr, 0xFFFFF), 0u);
    // Request 0x20 sets the match mask to 0x00010000, and each 0x13 has the probe repeat the DHCSR
    // read until that bit is set, so no round trip to the host is needed between registers. With
    // TAR at DHCSR, bank 1 maps DCRSR and DCRDR as its registers 4 and 8.
    const Bytes getStart{0x05, 0,    GetParam() ? uint8_t{65} : uint8_t{15},
                         0x20, 0,    0,
                         1,    0,  // match mask S_REGRDY
                         0x05, 0xF0, 0xED,
                         0,    0xE0,  // TAR = DHCSR
                         0x08, 0x10, 0,
                         0,    0x01,  // SELECT AP 1 bank 1
                         0x05, 0,    0,
                         0,    0,    0x13,
                         0,    0,    1,
                         0,    0x0B};                                // DCRSR R0, S_REGRDY, DCRDR
    const Bytes getEnd{0x05, 0x13, 0, 0, 0, 0x13, 0, 0, 1, 0, 0x0B,  // the last register
                       0x06, 0x08, 0, 0, 0, 0x01};                   // CTRL/STAT, SELECT bank 0
    const Bytes setStart{0x05, 0,    GetParam() ? uint8_t{65} : uint8_t{12},
                         0x20, 0,    0,
                         1,    0,    0x05,
                         0xF0, 0xED, 0,
                         0xE0, 0x08, 0x10,
                         0,    0,    0x01,
                         0x09};                                       // DCRDR first
    // A write closes in the opposite order to a read: bank 0 first, then the CTRL/STAT check. This
    // decides which bank is left when one of the two fails.
    const Bytes setEnd{0x13, 0, 0, 1, 0, 0x08, 0, 0, 0, 0x01, 0x06};  // S_REGRDY, SELECT bank 0, CTRL/STAT
    std::vector<Bytes> packets;
    for (const Bytes& r : exchange.requests) {
        if (r[0] == 0x05) {
            packets.push_back(r);
        }
    }
    // HID: 4 packets for the read (241 request bytes in 61-byte rooms) and 6 for the write (65
    // transfers of 5 bytes); bulk: one each.
    ASSERT_EQ(packets.size(), GetParam() ? 2u : 10u);
    const Bytes& getFirst = packets.front();
    // On HID the read takes packets 0 to 3 and the write starts at 4; on bulk each call is a
    // single packet, so its first and last are the same.
    const Bytes& getLast = packets[GetParam() ? 0 : 3];
    const Bytes& setFirst = packets[GetParam() ? 1 : 4];
    const Bytes& setLast = packets.back();
    EXPECT_EQ(Bytes(getFirst.begin(), getFirst.begin() + getStart.size()), getStart);
    EXPECT_EQ(Bytes(getLast.end() - getEnd.size(), getLast.end()), getEnd);
    EXPECT_EQ(Bytes(setFirst.begin(), setFirst.begin() + setStart.size()), setStart);
    EXPECT_EQ(Bytes(setLast.end() - setEnd.size(), setLast.end()), setEnd);
    for (const Bytes& packet : packets) {
        EXPECT_LE(packet.size(), GetParam() ? 508u : 64u);
    }
    EXPECT_EQ(probe.select, 0x01000000u);
    EXPECT_TRUE(session.apCache.selectKnown);
}

// A HID read has 15 transfers in its first packet, so item 22 falls in the second; a HID write has
// 12 per packet, so item 30 falls in the third. On bulk the same items lie inside a single packet
// and must give the same answers.
TEST_P(ArmBackendTest, AFailureInsideACoreRegisterListIsAnsweredAndForgetsTheCsw) {
    struct Case {
        const char* name;
        bool get;
        int at;  // item of the list: 0-2 set-up, 3-62 registers, 63-64 the closing transfers
        uint8_t ack;
        uint32_t word;
        uint32_t selectAfter;
    };
    const Case cases[] = {
        {"read: FAULT on a register in the second packet", true, 22, 4, 0x20050004, 0},
        {"read: WAIT on the CTRL/STAT check", true, 63, 2, 0x20000002, 0},
        {"read: FAULT on the SELECT restore, taken again", true, 64, 4, 0, 0},
        {"write: FAULT on a register in the third packet", false, 30, 4, 0x20050004, 0},
        {"write: WAIT on the SELECT restore", false, 63, 2, 0x20000002, 0x10},
        {"write: FAULT on the CTRL/STAT check, read again", false, 64, 4, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        // CSW has to be known beforehand, or the check that the failure made the session forget it
        // would prove nothing.
        ASSERT_EQ(arm.ReadD32(0x20000000, value), 0u) << c.name;  // CSW known
        ASSERT_TRUE(session.apCache.cswKnown);
        for (uint32_t i = 0; i < 20; ++i)
            probe.coreRegs[i] = 0x500 + i;
        uint32_t regs[32] = {};
        probe.injectedAcks = {{probe.transfersSeen + c.at, c.ack}};
        const uint32_t w =
            c.get ? arm.GetARMRegs(regs, nullptr, 0xFFFFF) : arm.SetARMRegs(regs, nullptr, 0xFFFFF);
        EXPECT_EQ(w, c.word) << c.name;
        // Only a WAIT on the write's SELECT restore leaves the port in bank 1, seen as 0x10; every
        // other case here ends in bank 0.
        EXPECT_EQ(probe.select, c.selectAfter) << c.name;
        EXPECT_EQ(probe.ctrlStat & 0x20u, 0u) << c.name;
        if (c.get) {
            EXPECT_EQ(regs[19], w == 0 ? 0x513u : 0u) << c.name;  // values only from a clean list
        }
        // Holds even where the failed transfer was taken again and the call returned 0.
        EXPECT_FALSE(session.apCache.cswKnown) << c.name;
        // The next access reads CSW again before its own packet.
        probe.select = 0;
        exchange.requests.clear();
        ASSERT_EQ(arm.ReadD32(0x20000000, value), 0u) << c.name;
        ASSERT_FALSE(exchange.requests.empty());
        EXPECT_EQ(exchange.requests.front(), (Bytes{0x05, 0, 1, 0x03})) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(HidAndBulk, ArmBackendTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bulk" : "Hid"; });

// The base class reaches the debug port by itself but has no memory access of its own: ReadD32
// answers 1, which is not one of the acknowledge or class words used above, and ReadDP still
// returns the port's identification.
TEST(PlainBackEnd, MemoryAnswersOneWhileTheDebugPortWorks) {
    RecordingExchange exchange(false);
    FakeProbe probe(exchange);
    DebugSession session;
    session.exchange = &exchange;
    std::unique_ptr<QZDap_Core> core = std::make_unique<QZDap_Core>(session);
    uint32_t value = 0;
    EXPECT_EQ(core->ReadD32(0x20000000, value), 1u);
    EXPECT_EQ(core->ReadDP(0x0, value), 0u);
    EXPECT_EQ(value, probe.dpidr);
}

}  // namespace
}  // namespace qz::probe
