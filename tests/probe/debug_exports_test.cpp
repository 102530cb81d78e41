/*
 * Runs the exported debug functions against a simulated probe behind a RecordingExchange. The
 * exports share one global session, so the fixture resets it around each test and installs its own
 * exchange in place of a device. Calls build on each other: Configure sets up the link, List
 * identifies the target, DebugInit creates the back end that memory accesses need, and InitAP
 * prepares the access port. The tests look at the result words, at the exact requests sent and at
 * the state left in the session.
 */
#include <gtest/gtest.h>

#include "QZDap.h"
#include "fake_probe.h"
#include "platform/sleep.h"
#include "probe/debug_binding.h"
#include "probe/probe_session.h"

namespace qz::probe {
namespace {

using test::Bytes;
using test::FakeProbe;
using test::RecordingExchange;
using test::TapChain;

class DebugExportsTest : public ::testing::Test {
protected:
    // The session outlives a single test, so a back end, link state or mode left by an earlier one
    // is cleared before the exchange is installed.
    DebugExportsTest() {
        platform::SetSleepScale(0);
        Session().DeleteBackEnd();
        Session().debug = DebugSession{};
        Session().debugMode = 0;
        SetDebugExchangeOverride(&exchange);
    }
    // The destructor body runs before the members are destroyed, so the override is withdrawn
    // while the exchange it points to still exists.
    ~DebugExportsTest() override {
        SetDebugExchangeOverride(nullptr);
        Session().DeleteBackEnd();
        Session().debug = DebugSession{};
    }
    RecordingExchange exchange{false};
    FakeProbe probe{exchange};
};

// The wire number is checked first: a bad one neither sends a command nor creates a back end.
TEST_F(DebugExportsTest, ConfigureWithUnknownWireFailsBeforeDoingAnything) {
    EXPECT_EQ(HIDDev_DAP_Configure(3, 4000000), 0x20020000u);
    EXPECT_EQ(HIDDev_DAP_Configure(-1, 4000000), 0x20020000u);
    EXPECT_TRUE(exchange.requests.empty());
    EXPECT_EQ(Session().backEnd, nullptr);
}

TEST_F(DebugExportsTest, ListBeforeConfigureAnswersAResultWord) {
    uint32_t ids[256] = {};
    int count = 0;
    // Any failure word will do here; what matters is that nothing is sent over a link that was not
    // set up.
    EXPECT_NE(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_TRUE(exchange.requests.empty());
}

TEST_F(DebugExportsTest, SwdConfigureSendsExactlyFourCommands) {
    ASSERT_EQ(HIDDev_DAP_Configure(1, 4000000), 0u);
    // Connect, clock, transfer configure, SWD configure, in this order. The third carries 5 idle
    // cycles, 20000 WAIT retries (0x20, 0x4E) and 0 match retries.
    const std::vector<Bytes> expected{
        {0x02, 0x01}, {0x11, 0x00, 0x09, 0x3D, 0x00}, {0x04, 5, 0x20, 0x4E, 0, 0}, {0x13, 0x00}};
    EXPECT_EQ(exchange.requests, expected);
}

TEST_F(DebugExportsTest, MemoryAnswersOneUntilDebugInitWhileDebugPortWorks) {
    ASSERT_EQ(HIDDev_DAP_Configure(1, 1000000), 0u);
    uint32_t ids[256] = {};
    int count = 0;
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_EQ(ids[0], probe.dpidr);
    uint32_t value = 0;
    // Memory needs the back end that DebugInit creates; without it the word is 1. The debug port
    // read below needs only the link.
    EXPECT_EQ(QZDAP_ReadD32(0x20000000, &value), 1u);
    EXPECT_EQ(QZDAP_ReadDP(0x0, &value), 0u);
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);
    // Put straight into the simulated memory, so that the value can reach the caller only through
    // a real read.
    probe.WriteWord(0x20000000, 0x12345678);
    ASSERT_EQ(QZDAP_InitAP(), 0u);
    EXPECT_EQ(QZDAP_ReadD32(0x20000000, &value), 0u);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(QZDAP_DebugDeInit(), 0u);
}

TEST_F(DebugExportsTest, ResetAndReconnectMakeTheNextAccessReadCswAgain) {
    ASSERT_EQ(HIDDev_DAP_Configure(1, 1000000), 0u);
    uint32_t ids[256] = {};
    int count = 0;
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);
    ASSERT_EQ(QZDAP_InitAP(), 0u);
    // A single transfer with request byte 0x03: access port, read, address 0, which is CSW.
    const Bytes cswRead{0x05, 0, 1, 0x03};
    uint32_t value = 0;
    // Tells whether the cached CSW was dropped. The read it makes fills the cache again, so a
    // second call right after it must answer false.
    auto nextAccessReadsCsw = [&] {
        exchange.requests.clear();
        EXPECT_EQ(QZDAP_ReadD32(0x20000000, &value), 0u);
        return !exchange.requests.empty() && exchange.requests.front() == cswRead;
    };
    // InitAP has already read CSW, so this access can start without it.
    EXPECT_FALSE(nextAccessReadsCsw());

    // Reset pulled low and released; the target may have lost its CSW, so the cached copy no
    // longer counts.
    ASSERT_EQ(HIDDev_SWJ_Pins(0), 0u);
    ASSERT_EQ(HIDDev_SWJ_Pins(1), 0u);
    EXPECT_TRUE(nextAccessReadsCsw()) << "after a reset";
    EXPECT_FALSE(nextAccessReadsCsw());

    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_TRUE(nextAccessReadsCsw()) << "after the target was identified again";
    // InitAP is left out after the reconnect, so the memory read itself has to fetch CSW.
    ASSERT_EQ(HIDDev_DAP_Configure(1, 1000000), 0u);
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);
    EXPECT_TRUE(nextAccessReadsCsw()) << "after a reconnect";
}

TEST_F(DebugExportsTest, AccessListsAreRefusedWholeOrAnsweredInTheCallersStructs) {
    // The last field of an entry is its result. It is set to 0x55 beforehand, so an entry that was
    // not touched can be told from one that was run.
    uint8_t bytes[4] = {};
    using Kind = QZDAP_Access::Kind;
    // A list with an unknown kind or a missing buffer is refused before anything is touched.
    QZDAP_Access unknown[] = {{Kind::WriteWord, 0x20000000, 1, nullptr, 0, 0x55},
                              {Kind(7), 0, 0, nullptr, 0, 0x55}};
    QZDAP_Access noBuffer[] = {{Kind::ReadBlock, 0x20000000, 0, nullptr, 4, 0x55}};
    EXPECT_EQ(QZDAP_RunAccesses(unknown, 2), -1);
    EXPECT_EQ(QZDAP_RunAccesses(noBuffer, 1), -1);
    EXPECT_EQ(QZDAP_RunAccesses(nullptr, 1), -1);
    // This entry is valid by itself and stands before the bad one. That it keeps 0x55 shows that
    // the whole list is checked before the first access is made.
    EXPECT_EQ(unknown[0].result, 0x55u);
    EXPECT_EQ(noBuffer[0].result, 0x55u);
    // Without a back end the first access fails with the missing-object word, the rest not run.
    QZDAP_Access list[] = {{Kind::ReadBlock, 0x20000000, 0, bytes, 4, 0x55},
                           {Kind::ReadWord, 0x20000004, 9, nullptr, 0, 0x55}};
    // An accepted list whose first entry fails answers 0 and not -1; the reason is in the entry's
    // result.
    EXPECT_EQ(QZDAP_RunAccesses(list, 2), 0);
    EXPECT_EQ(list[0].result, 1u);
    EXPECT_EQ(list[1].result, QZDAP_ACCESS_NOT_RUN);
    // An entry that was not run keeps the caller's value too.
    EXPECT_EQ(list[1].value, 9u);
    EXPECT_TRUE(exchange.requests.empty());
}

TEST_F(DebugExportsTest, RiscvModeWithoutItsBackEndMakesArmExportsAnswerOne) {
    // Mode 2 has no back end to create here and answers the missing-object word 1; the debug port
    // and memory reads after it answer the same.
    EXPECT_EQ(QZDAP_DebugInit(2), 1u);
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadDP(0x0, &value), 1u);
    EXPECT_EQ(QZDAP_ReadD32(0, &value), 1u);
}

TEST_F(DebugExportsTest, SelectWriteTakesTheAccessPortFromBits31To24) {
    ASSERT_EQ(HIDDev_DAP_Configure(1, 1000000), 0u);
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);
    // Address 0x8 of the debug port is SELECT. Its top byte, 0x15, is the access port and has to
    // be taken over into the session, as later accesses rely on it; the 0xF0 is the register bank.
    ASSERT_EQ(QZDAP_WriteDP(0x8, 0x150000F0), 0u);
    EXPECT_EQ(Session().debug.currentAp, 0x15u);
    ASSERT_EQ(QZDAP_SelectAP(1), 0u);
    // Port 1 goes into bits 31 to 24, with the bank bits back at 0.
    EXPECT_EQ(probe.select, 0x01000000u);
    EXPECT_EQ(Session().debug.currentAp, 1u);
}

TEST_F(DebugExportsTest, SwjPinsFailsWhenNResetStaysLow) {
    EXPECT_EQ(HIDDev_SWJ_Pins(0), 0u);
    // Replaces the answers of the simulated probe: all pins now read low, whatever level is asked
    // for.
    exchange.responder = [](const Bytes&) { return Bytes{0x10, 0x00}; };
    EXPECT_NE(HIDDev_SWJ_Pins(1), 0u);
}

TEST_F(DebugExportsTest, WriteDrCapturesEveryBitThroughTheLastDevice) {
    TapChain chain({{4, 0x4BA00477}});
    // Set before List, which finds the devices by shifting through the chain.
    probe.chain = &chain;
    ASSERT_EQ(HIDDev_DAP_Configure(0, 1000000), 0u);
    uint32_t ids[256] = {};
    int count = 0;
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    ASSERT_EQ(count, 1);
    uint32_t idcodes[10] = {};
    uint8_t lengths[10] = {};
    EXPECT_EQ(QZDAP_GetJtagDeviceInfo(idcodes, lengths), 1);
    EXPECT_EQ(lengths[0], 4);
    // The chain has one device, so 0 is the only valid index.
    EXPECT_EQ(QZDAP_SelectJtagDevice(1), 1u);
    ASSERT_EQ(QZDAP_SelectJtagDevice(0), 0u);
    ASSERT_EQ(QZDAP_WriteIR(0x0A), 0u);
    uint8_t tdi[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t tdo[4] = {};
    ASSERT_EQ(QZDAP_WriteDR(tdi, tdo, 32), 0u);
    uint8_t tdi2[4] = {0, 0, 0, 0};
    // Zeros are shifted in this time, so the ones found in tdo cannot be the bits of this call's
    // own input. tdo[3] holds bits 24 to 31, and the last of them moves on the clock that also
    // leaves the shift state.
    ASSERT_EQ(QZDAP_WriteDR(tdi2, tdo, 32), 0u);
    EXPECT_EQ(tdo[3], 0xFF) << "bit 31 is captured too";
}

}  // namespace
}  // namespace qz::probe
