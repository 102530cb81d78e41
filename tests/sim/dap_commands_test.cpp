/*
 * Sends raw CMSIS-DAP packets through DapFixture to the firmware's command handlers and compares
 * the replies, mostly over SWD. Most transfer tests call PowerUp first, because a connected port,
 * a line reset and a power-up request must precede AP accesses. A transfer reply carries the
 * number of completed transfers, then the acknowledge or error code, then any read words with the
 * low byte first. Faults, waits and stuck pins are put into the TargetConfig before the fixture is
 * built from it. State such as SELECT, TAR, the match mask and sticky errors lives in the fixture
 * and carries over from one packet to the next.
 */
#include "sim/firmware/dap_commands.h"

#include <gtest/gtest.h>

#include "sim/ap/mem_ap.h"
#include "tests/sim/dap_fixture.h"

namespace qz::sim {
namespace {

using test::Bytes;
using test::Cat;
using test::DapFixture;
using test::Le;
using test::SmallChip;

// The second byte is a bit count and the data goes out lowest bit first: six bytes of 0xFF give 48
// ones and 0x07 the last three, 51 in all. A line reset takes at least 50.
const Bytes kOnes51 = {0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};
const Bytes kIdle8 = {0x12, 8, 0x00};
// One transfer for device 0. Request byte 0x02 has the read bit set, the AP bit clear and address
// 0, so it reads the DP's identification register.
const Bytes kReadIdcode = {0x05, 0x00, 0x01, 0x02};

// Sends the 16-bit select value a, b between two runs of ones. The second run resets the SWD line,
// and the zeros of kIdle8 must follow it before the first request is sent.
void JtagToSwd(DapFixture& f, uint8_t a, uint8_t b) {
    EXPECT_EQ(f.Send(kOnes51), (Bytes{0x12, 0x00}));
    EXPECT_EQ(f.Send({0x12, 16, a, b}), (Bytes{0x12, 0x00}));
    f.Send(kOnes51);
    f.Send(kIdle8);
}

void DormantWakeup(DapFixture& f) {
    f.Send(kOnes51);
    // 188 bits fill 23 and a half bytes, so only the low four bits of the last byte are clocked
    // out.
    f.Send({0x12, 188,  0xFF, 0xBA, 0xBB, 0xBB, 0xB3, 0xFF, 0x92, 0xF3, 0x09, 0x62, 0x95,
            0x2D, 0x85, 0x86, 0xE9, 0xAF, 0xDD, 0xE3, 0xA2, 0x0E, 0xBC, 0x19, 0xA0, 0x01});
    f.Send(kOnes51);
    f.Send(kIdle8);
}

// A ready SWD link: connected, line reset, powered up.
DapFixture& PowerUp(DapFixture& f) {
    EXPECT_EQ(f.Send({0x02, 0x01}), (Bytes{0x02, 0x01}));
    JtagToSwd(f, 0x9E, 0xE7);
    // Request 0x04 writes DP CTRL/STAT. Bits 28 and 30 of 0x50000000 request debug and system
    // power; an AP access made before this faults.
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x01, 0x04}, Le(0x50000000))), (Bytes{0x05, 0x01, 0x01}));
    return f;
}

// Each row builds a new fixture, so no earlier connection can affect the answer. Port 0 asks for
// the default, which is answered as port 1, SWD.
TEST(DapConnectTest, AnswersThePortOrZeroWhenNotServed) {
    struct {
        uint8_t port;
        uint8_t answer;
    } const rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {0xFF, 0}};
    for (const auto& r : rows) {
        DapFixture f(SmallChip(LinkState::Swd));
        EXPECT_EQ(f.Send({0x02, r.port}), (Bytes{0x02, r.answer})) << int{r.port};
    }
    TargetConfig noCjtag = SmallChip(LinkState::Swd);
    noCjtag.ports = {1, 2};
    DapFixture f(noCjtag);
    EXPECT_EQ(f.Send({0x02, 0x03}), (Bytes{0x02, 0x00}));
    // With no port connected, both the count and the acknowledge are zero, unlike the 0x07 that a
    // silent target gives.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x02}), (Bytes{0x05, 0x00, 0x00}));  // nothing connected
}

struct StartCase {
    const char* name;
    LinkState start;
    int attemptThatAnswers;  // 1 JTAG-to-SWD, 2 older select, 3 dormant wake-up
};

class IdcodeFromStartState : public ::testing::TestWithParam<StartCase> {};

// The three switching attempts run in order on the same target, so an attempt that succeeds must
// also leave the later reads working. Even a target that starts in SWD gives no acknowledge (0x07)
// at first, since no line reset has been sent yet.
TEST_P(IdcodeFromStartState, AnswersOnlyOnceTheLineIsInSwd) {
    const StartCase& c = GetParam();
    DapFixture f(SmallChip(c.start));
    f.Send({0x02, 0x01});
    EXPECT_EQ(f.Send(kReadIdcode), (Bytes{0x05, 0x00, 0x07}));
    const Bytes answer = {0x05, 0x01, 0x01, 0x77, 0x14, 0xA0, 0x2B};
    const Bytes none = {0x05, 0x00, 0x07};
    JtagToSwd(f, 0x9E, 0xE7);
    // A start state whose number is 1 must already answer here. The next check uses <= 2, because
    // a link that is up has to survive the second select sequence too.
    EXPECT_EQ(f.Send(kReadIdcode), c.attemptThatAnswers == 1 ? answer : none);
    JtagToSwd(f, 0xB6, 0xED);
    EXPECT_EQ(f.Send(kReadIdcode), c.attemptThatAnswers <= 2 ? answer : none);
    DormantWakeup(f);
    EXPECT_EQ(f.Send(kReadIdcode), answer);
}

INSTANTIATE_TEST_SUITE_P(States, IdcodeFromStartState,
                         ::testing::Values(StartCase{"Jtag", LinkState::Jtag, 1},
                                           StartCase{"Swd", LinkState::Swd, 1},
                                           StartCase{"Dormant", LinkState::Dormant, 3}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DapSwjTest, SequenceCountZeroIs256Bits) {
    DapFixture f(SmallChip(LinkState::Swd));
    f.Send({0x02, 0x01});
    EXPECT_EQ(f.Send({0x12, 0x00, 0xFF}), (Bytes{0x12, 0xFF}));  // 256 bits need 32 bytes
    EXPECT_EQ(f.Send(Cat({0x12, 0x00}, Bytes(32, 0xFF))), (Bytes{0x12, 0x00}));
    // All 256 ones form a single line reset; the count does not go up again for every further 50
    // bits.
    EXPECT_EQ(f.Target().Line().LineResets(), 1u);
    f.Send(kIdle8);
    EXPECT_EQ(f.Send(kReadIdcode)[2], 0x01);
}

// The request holds the output levels, a mask of the pins to change and a four-byte wait time.
// nRESET is bit 7: driven low the pins read 0x2F, released they read 0xAF. With nRESET stuck low,
// releasing it still reads 0x2F.
TEST(DapSwjTest, PinsReadBackAndStuckReset) {
    DapFixture f(SmallChip(LinkState::Swd));
    f.Send({0x02, 0x01});
    EXPECT_EQ(f.Send({0x10, 0x00, 0x80, 0, 0, 0, 0}), (Bytes{0x10, 0x2F}));
    EXPECT_EQ(f.Send({0x10, 0x80, 0x80, 0, 0, 0, 0}), (Bytes{0x10, 0xAF}));
    TargetConfig stuck = SmallChip(LinkState::Swd);
    stuck.nResetStuckLow = true;
    DapFixture g(stuck);
    g.Send({0x02, 0x01});
    EXPECT_EQ(g.Send({0x10, 0x80, 0x80, 0, 0, 0, 0}), (Bytes{0x10, 0x2F}));
    TargetConfig allLow = SmallChip(LinkState::Swd);
    allLow.pinsStuckLow = 0xFF;
    DapFixture h(allLow);
    EXPECT_EQ(h.Send({0x10, 0x80, 0x80, 0, 0, 0, 0}), (Bytes{0x10, 0x00}));
}

TEST(DapSwjTest, PinsResetTheTapAndTheChipAndClockTheLine) {
    DapFixture f(SmallChip(LinkState::Jtag));
    f.Send({0x02, 0x02});
    f.Send({0x14, 0x01, 0x03, 0x00});  // three TCKs with TMS low: Run-Test/Idle
    ASSERT_EQ(f.Target().Chain().State(), TapState::RunTestIdle);
    f.Send({0x10, 0x00, 0x20, 0, 0, 0, 0});  // nTRST low
    EXPECT_EQ(f.Target().Chain().State(), TapState::TestLogicReset);
    int resets = 0;
    // The counter is installed after the nTRST step, so it sees only the nRESET writes below. Low,
    // low again and high make one pulse and must count as one reset.
    f.Link().onSystemReset = [&resets] { ++resets; };
    f.Send({0x10, 0x00, 0x80, 0, 0, 0, 0});
    f.Send({0x10, 0x00, 0x80, 0, 0, 0, 0});  // already low: no second reset
    f.Send({0x10, 0x80, 0x80, 0, 0, 0, 0});
    EXPECT_EQ(resets, 1);
    // A line reset bit-banged: SWCLK low then high, SWDIO high 50 times, then low twice.
    DapFixture g(SmallChip(LinkState::Swd));
    g.Send({0x02, 0x01});
    // Each pass clocks one bit by hand. Mask 0x03 selects SWCLK and SWDIO together; the first
    // packet sets the data with the clock low, the second raises the clock with the data
    // unchanged.
    for (int i = 0; i < 52; ++i) {
        const uint8_t swdio = i < 50 ? 0x02 : 0x00;
        g.Send({0x10, swdio, 0x03, 0, 0, 0, 0});
        g.Send({0x10, static_cast<uint8_t>(swdio | 0x01), 0x03, 0, 0, 0, 0});
    }
    EXPECT_EQ(g.Send(kReadIdcode), Cat({0x05, 0x01, 0x01}, Le(0x2BA01477)));
}

TEST(DapSwjTest, ClockZeroIsRefused) {
    DapFixture f(SmallChip(LinkState::Swd));
    EXPECT_EQ(f.Send(Cat({0x11}, Le(4000000))), (Bytes{0x11, 0x00}));
    EXPECT_EQ(f.Send(Cat({0x11}, Le(0))), (Bytes{0x11, 0xFF}));
    EXPECT_EQ(f.Send({0x13, 0x00}), (Bytes{0x13, 0x00}));
}

TEST(DapTransferConfigureTest, StoresSettingsOrIsRefusedByTheScenario) {
    DapFixture f(SmallChip(LinkState::Swd));
    EXPECT_EQ(f.Send({0x04, 5, 0x20, 0x4E, 100, 0}), (Bytes{0x04, 0x00}));
    // The retry counts are 16 bits with the low byte first: 0x20, 0x4E is 0x4E20, or 20000. The 5
    // before them is the number of idle cycles.
    EXPECT_EQ(f.Link().transfer.waitRetry, 20000);
    EXPECT_EQ(f.Link().transfer.matchRetry, 100);
    TargetConfig refusing = SmallChip(LinkState::Swd);
    refusing.transferConfigureRefused = true;
    DapFixture g(refusing);
    EXPECT_EQ(g.Send({0x04, 5, 0x20, 0x4E, 0, 0}), (Bytes{0x04, 0xFF}));
}

TEST(DapTransferTest, MemoryRoundTripWithPostedApReads) {
    DapFixture f(SmallChip(LinkState::Jtag));
    PowerUp(f);
    // Request 0x08 writes SELECT, 0x01 CSW, 0x05 TAR and 0x0D DRW. CSW 0x23000012 chooses word
    // size with single auto-increment, so the second DRW write lands at 0x20000104.
    const Bytes writes = Cat({0x05, 0x00, 0x05}, {0x08}, Le(0), {0x01}, Le(0x23000012), {0x05},
                             Le(0x20000100), {0x0D}, Le(0x11223344), {0x0D}, Le(0x55667788));
    EXPECT_EQ(f.Send(writes), (Bytes{0x05, 0x05, 0x01}));
    // TAR write, two DRW reads, a DP CTRL/STAT read between AP reads, an AP read last.
    const Bytes reads = Cat({0x05, 0x00, 0x05}, {0x05}, Le(0x20000100), {0x0F, 0x0F, 0x06, 0x03});
    // Data comes back in request order although AP reads are posted. CTRL/STAT shows the four
    // power bits plus 0x40, READOK from the DRW reads before it. CSW reads as the written
    // 0x23000012 with the device-enable bit 0x40 added, 0x23000052.
    EXPECT_EQ(f.Send(reads),
              Cat({0x05, 0x05, 0x01}, Le(0x11223344), Le(0x55667788), Le(0xF0000040), Le(0x23000052)));
}

TEST(DapTransferTest, WaitIsRetriedUpToTheWaitRetry) {
    TargetConfig chip = SmallChip(LinkState::Swd);
    // The rule makes the first three reads of CTRL/STAT answer WAIT. PowerUp only writes that
    // register, so it uses none of them up.
    chip.transferFaults = {FaultRule{FaultKind::Wait, 1, 3, false, true, kDpCtrlStat}};
    DapFixture f(chip);
    PowerUp(f);
    f.Send({0x04, 0, 2, 0, 0, 0});  // two retries: three attempts, all WAIT
    // The IDCODE read completed before the WAIT, so its word stays in the reply and the count is
    // 1.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x02, 0x02, 0x06}), Cat({0x05, 0x01, 0x02}, Le(0x2BA01477)));
    // The fourth attempt is past the injected WAITs.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x06}), Cat({0x05, 0x01, 0x01}, Le(0xF0000000)));
}

TEST(DapTransferTest, CountExcludesTheFailingTransferAndItsPendingRead) {
    TargetConfig chip = SmallChip(LinkState::Swd);
    chip.transferFaults = {FaultRule{FaultKind::Fault, 2, 1, true, true, std::nullopt}};
    DapFixture f(chip);
    PowerUp(f);
    // CSW write, then two AP reads: the second fails, and with it the first one's data.
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x03, 0x01}, Le(0x23000002), {0x03, 0x03})), (Bytes{0x05, 0x01, 0x04}));
    // The sticky error faults every AP access until ABORT clears it.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x03}), (Bytes{0x05, 0x00, 0x04}));
    // Command 0x08 writes ABORT. 0x0C includes bit 2, which clears the sticky error, so the next
    // CSW read succeeds.
    EXPECT_EQ(f.Send(Cat({0x08, 0x00}, Le(0x0C))), (Bytes{0x08, 0x00}));
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x03}), Cat({0x05, 0x01, 0x01}, Le(0x23000042)));
}

// Request 0x20 stores the match mask, and bit 4 of a read request compares the masked value with
// the word that follows. Neither adds a data word to the reply.
TEST(DapTransferTest, ValueMatchWithMaskAndMismatch) {
    DapFixture f(SmallChip(LinkState::Swd));
    PowerUp(f);
    f.Send({0x04, 0, 0, 0, 3, 0});  // match retry 3
    // Mask 0xA0000000 on CTRL/STAT: both acknowledges set.
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x02, 0x20}, Le(0xA0000000), {0x16}, Le(0xA0000000))),
              (Bytes{0x05, 0x02, 0x01}));
    // The mask from the previous packet still applies: 0xF0000000 masked is 0xA0000000, not 1.
    // After the retries the answer is 0x11, OK plus the mismatch bit, and the trailing CTRL/STAT
    // read is not run.
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x02, 0x16}, Le(0x00000001), {0x06})), (Bytes{0x05, 0x00, 0x11}));
    // AP value match: CSW reads back through RDBUFF.
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x03, 0x20}, Le(0xFFFFFFFF), {0x13}, Le(0x03000040), {0x03})),
              Cat({0x05, 0x03, 0x01}, Le(0x03000040)));
}

TEST(DapTransferTest, LyingProbeClaimsMoreTransfersThanItsData) {
    TargetConfig chip = SmallChip(LinkState::Swd);
    chip.transferCountExcess = 1;
    DapFixture f(chip);
    f.Send({0x02, 0x01});
    // Six bytes and the low half of 0x0F give 52 ones; the remaining eight of the 60 bits are
    // zeros, the idle cycles.
    f.Send(Bytes{0x12, 60, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00});  // line reset, idle
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x02}), Cat({0x05, 0x02, 0x01}, Le(0x2BA01477)));
}

TEST(DapTransferTest, ReadsBeyondTheReplyAreRefused) {
    DapFixture f(SmallChip(LinkState::Swd));  // 64-byte replies: 15 words
    PowerUp(f);
    // Seventeen CSW reads are asked for. Three header bytes leave 61 of 64, room for 15 words, so
    // the reply stops at 0x0F transfers with error 0x08 and is 63 bytes long.
    const Bytes reply = f.Send(Cat({0x05, 0x00, 0x11}, Bytes(17, 0x03)));
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0x05, 0x0F, 0x08}));
    EXPECT_EQ(reply.size(), 3u + 60u);
}

TEST(DapTransferTest, TimestampBitIsIgnored) {
    DapFixture f(SmallChip(LinkState::Swd));
    PowerUp(f);
    // 0x82 is the same read as 0x02 with bit 7 set. The reply holds just the two data words and no
    // timestamp.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x02, 0x02, 0x82}),
              Cat({0x05, 0x02, 0x01}, Le(0x2BA01477), Le(0x2BA01477)));
}

TEST(DapTransferTest, TruncatedRequestStopsAtTheMissingBytes) {
    DapFixture f(SmallChip(LinkState::Swd));
    PowerUp(f);
    // The SELECT write has one of its four data bytes. The read before it is kept, so the reply
    // has count 1, error 0x08 and the IDCODE.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x03, 0x02, 0x08, 0x00}), Cat({0x05, 0x01, 0x08}, Le(0x2BA01477)));
}

// The failed read is collected with RDBUFF before the CTRL/STAT read, and RDBUFF faults: the
// command stops with the two writes done and no data word.
TEST(DapTransferTest, BusFaultStopsTheCommandAtTheRdbuffThatCollectsTheRead) {
    DapFixture f(SmallChip(LinkState::Swd));
    PowerUp(f);
    const Bytes read = Cat({0x05, 0x00, 0x04, 0x01}, Le(0x23000002), {0x05}, Le(0x40000000), {0x0F, 0x06});
    EXPECT_EQ(f.Send(read), (Bytes{0x05, 0x02, 0x04}));
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x0F}), (Bytes{0x05, 0x00, 0x04}));
    // CTRL/STAT stays readable while the sticky error, 0x20, blocks AP accesses.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x06}), Cat({0x05, 0x01, 0x01}, Le(0xF0000020)));
}

TEST(DapTransferBlockTest, WritesAndReadsWordsWithAutoIncrement) {
    DapFixture f(SmallChip(LinkState::Swd), 512);
    PowerUp(f);
    // Starting at 0x200003F8, words 0 and 1 fill the last eight bytes of the kilobyte, and word 2
    // wraps to its start.
    f.Send(Cat({0x05, 0x00, 0x02, 0x01}, Le(0x23000012), {0x05}, Le(0x200003F8)));
    Bytes block = {0x06, 0x00, 0x10, 0x00, 0x0D};
    Bytes expected = {0x06, 0x0F, 0x00, 0x01};
    for (uint32_t i = 0; i < 16; ++i) {
        const Bytes w = Le(0xA5000000 + i);
        block.insert(block.end(), w.begin(), w.end());
        if (i < 15) {
            expected.insert(expected.end(), w.begin(), w.end());
        }
    }
    EXPECT_EQ(f.Send(block), (Bytes{0x06, 0x10, 0x00, 0x01}));
    // TAR wrapped inside its kilobyte: the third word went to 0x20000000.
    uint32_t wrapped = 0;
    // Reads the bus directly, so the wrap is checked without relying on the debug port's own
    // addressing.
    f.Target().Bus().Read(0x20000000, 4, wrapped);
    EXPECT_EQ(wrapped, 0xA5000002u);
    // The block write moved TAR, so it is set again; the read then wraps in the same place and
    // returns the words in order.
    f.Send(Cat({0x05, 0x00, 0x01, 0x05}, Le(0x200003F8)));
    EXPECT_EQ(f.Send({0x06, 0x00, 0x0F, 0x00, 0x0F}), expected);
}

TEST(DapTransferBlockTest, WaitStoppedBlockReportsWordsDone) {
    TargetConfig chip = SmallChip(LinkState::Swd);
    // The count of 0 makes the WAIT permanent from the fourth AP read on. The CSW and TAR writes
    // are not reads and do not advance it.
    chip.transferFaults = {FaultRule{FaultKind::Wait, 4, 0, true, true, std::nullopt}};
    DapFixture f(chip);
    PowerUp(f);
    f.Send({0x04, 0, 3, 0, 0, 0});
    f.Send(Cat({0x05, 0x00, 0x02, 0x01}, Le(0x23000012), {0x05}, Le(0x20000000)));
    // Three AP reads pass, the fourth waits for good: two words arrived.
    const Bytes reply = f.Send({0x06, 0x00, 0x08, 0x00, 0x0F});
    // The first read only posts, and reads two and three each deliver the word before them. The
    // count is therefore 2 with acknowledge 2, WAIT.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x06, 0x02, 0x00, 0x02}));
    EXPECT_EQ(reply.size(), 4u + 8u);
    EXPECT_EQ(f.Send({0x06, 0x00, 0xFF, 0x00, 0x0F}),
              (Bytes{0x06, 0x00, 0x00, 0x08}));  // too long for 64 bytes
}

TEST(DapTransferAbortTest, HasNoReply) {
    DapFixture f(SmallChip(LinkState::Swd));
    EXPECT_TRUE(f.Send({0x07}).empty());
}

}  // namespace
}  // namespace qz::sim

namespace qz::sim {
namespace {

// Stands in for the core's debug registers (DHCSR, DCRSR, DCRDR at 0xE000EDF0) so that the
// banked-register and value-match paths can be shown without the emulated core.
class CoreRegistersStandIn : public BusDevice {
public:
    // Offset 0 is DHCSR, where bit 16 is S_REGRDY and follows regReady, while bit 17, S_HALT, is
    // set either way. Offset 8 returns DCRDR and other offsets read as zero.
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        if (size != 4) {
            return BusStatus::Fault;
        }
        value = offset == 0x0 ? (regReady ? 0x00030000u : 0x00020000u) : offset == 0x8 ? dcrdr : 0;
        return BusStatus::Ok;
    }
    // A write to DCRSR at offset 4 starts the move: bit 16 set copies DCRDR into the chosen
    // register, clear copies the register into DCRDR. A register write must therefore fill DCRDR
    // first.
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        if (size != 4) {
            return BusStatus::Fault;
        }
        if (offset == 0x4) {
            // The mask limits the index to 0..127, which matches the size of registers.
            const uint32_t reg = value & 0x7F;
            if (value & 0x10000) {
                registers[reg] = dcrdr;
            } else {
                dcrdr = registers[reg];
            }
        } else if (offset == 0x8) {
            dcrdr = value;
        }
        return BusStatus::Ok;
    }
    bool regReady = true;
    uint32_t dcrdr = 0;
    uint32_t registers[128] = {};
};

TEST(DapTransferTest, CoreRegistersThroughBankedRegistersWithValueMatch) {
    auto core = std::make_shared<CoreRegistersStandIn>();
    core->registers[0] = 0x11111111;
    core->registers[1] = 0x22222222;
    core->registers[15] = 0x08000101;
    DapFixture f(SmallChip(LinkState::Swd));
    f.Target().Bus().Map(0xE000EDF0, 0x10, core);
    PowerUp(f);
    EXPECT_EQ(f.Send({0x04, 5, 0x20, 0x4E, 100, 0}), (Bytes{0x04, 0x00}));
    // TAR must be written before SELECT. With SELECT at 0x10 the AP addresses become banked
    // windows on TAR: address 0 is DHCSR, 4 is DCRSR and 8 is DCRDR, so request 0x05 no longer
    // reaches TAR.
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x03, 0x20}, Le(0x00010000), {0x05}, Le(0xE000EDF0), {0x08}, Le(0x10))),
              (Bytes{0x05, 0x03, 0x01}));
    Bytes read = {0x05, 0x00, 0x09};
    // Each register takes three transfers, nine in all: write its number to DCRSR, wait for
    // S_REGRDY by value match, then read DCRDR.
    for (uint32_t reg : {0u, 1u, 15u}) {
        read = Cat(read, {0x05}, Le(reg), {0x13}, Le(0x00010000), {0x0B});
    }
    EXPECT_EQ(f.Send(read), Cat({0x05, 0x09, 0x01}, Le(0x11111111), Le(0x22222222), Le(0x08000101)));
    const Bytes write =
        Cat({0x05, 0x00, 0x03, 0x09}, Le(0xCAFE0000), {0x05}, Le(0x10002), {0x13}, Le(0x00010000));
    EXPECT_EQ(f.Send(write), (Bytes{0x05, 0x03, 0x01}));
    EXPECT_EQ(core->registers[2], 0xCAFE0000u);
    // S_REGRDY never set: the value match gives up after match retry + 1 reads.
    core->regReady = false;
    // Only the first DCRSR write completes, hence count 1, and the remaining registers are not
    // attempted.
    EXPECT_EQ(f.Send(read), (Bytes{0x05, 0x01, 0x11}));
}

}  // namespace
}  // namespace qz::sim
