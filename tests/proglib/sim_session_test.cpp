// The set-up exports against the simulated probes: initialisation, the probe list, selection,
// the chip list and release.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QZDap.h"
#include "Zorlib.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"
#include "targets/target_globals.h"

namespace {

// The tests expect the probes in the order written here: index 0 is AB12 and index 1 is CD34. The
// serials share no prefix, so a selection by serial can match only one of them.
constexpr const char* kTwoProbes = R"({"probes": [
    {"transport": "hid", "serial": "AB12", "target": {"part": "QZ3201C064", "wire": "swd"}},
    {"transport": "bulk", "serial": "CD34", "target": {"part": "QZ3201C064", "wire": "swd"}}]})";

// With a single probe, index "0" and serial "ZV1" name the same device. Tests that look the device
// up on the simulated bus, or remove it, use this serial, so the two must stay in step.
constexpr const char* kOneProbe = R"({"probes": [
    {"transport": "bulk", "serial": "ZV1", "target": {"part": "QZ3201C064", "wire": "swd"}}]})";

constexpr const char* kCoreNeverHalts = R"({"probes": [
    {"transport": "bulk", "serial": "ZV1",
     "target": {"part": "QZ3201C064", "wire": "swd", "faults": {"neverHalts": true}}}]})";

// The part for the sector test. Its flash is erased by sector, and the addresses in that test
// assume that sector 2 starts at 0x08008000.
constexpr const char* kSectorPart = R"({"probes": [
    {"transport": "bulk", "serial": "ZV1", "target": {"part": "QZ3215V1024", "wire": "swd"}}]})";

// Zorlib_Init and Zorlib_Connect on the scenario's first probe.
void InitAndConnect() {
    // A failed ASSERT returns from this helper only. The calling test goes on, and its own checks
    // then fail as well.
    ASSERT_EQ(Zorlib_Init(), 1);
    // A single digit is taken as an index into the probe list, not as a serial.
    ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
    ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
}

// The library keeps its target object and the selected port in process-wide state, so each test
// has to leave that state as it found it. A test builds its SimFixture as a local in the body,
// which means the simulated probes are already gone when TearDown releases the library.
class ZorlibSimSessionTest : public ::testing::Test {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        // This also covers a test that stopped at a failed ASSERT with a connection open. A test
        // that has already released the library does no harm, because a repeated Zorlib_UnInit
        // still returns 1.
        Zorlib_UnInit();
        SelectedAP = -1;  // a port chosen by a test would steer the next connection
        qz::platform::SetSleepScale(1.0);
    }
};

TEST_F(ZorlibSimSessionTest, InitListsTheProbesAndSelectsByIndexOrSerialPrefix) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Zorvek initial successful.");
    EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
    EXPECT_EQ(Zorlib_GetCurrentOperation(), nullptr) << "not connected";
    // The array starts as all nulls, so the check on entry 2 shows that nothing was listed beyond
    // the two probes counted.
    const char* serials[20] = {};
    ASSERT_EQ(Zorlib_GetDeviceCount(serials), 2);
    EXPECT_STREQ(serials[0], "AB12");
    EXPECT_STREQ(serials[1], "CD34");
    EXPECT_EQ(serials[2], nullptr);

    EXPECT_EQ(Zorlib_SelectUSBDevice("1"), 1);
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "CD34");
    // The comparison ignores case and asks whether the probe's serial is a prefix of the given
    // text, not the reverse. "ab12xyz" starts with AB12 and matches, while the shorter "AB1" in
    // the loop below does not.
    EXPECT_EQ(Zorlib_SelectUSBDevice("ab12xyz"), 1);
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "AB12");
    EXPECT_EQ(Zorlib_SelectUSBDevice("cd34"), 1);
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "CD34");
    // "5" is an index past the two probes, "x" and "-" are single characters that are no digit,
    // "ZZ99" is an unknown serial and "AB1" is only part of one.
    for (const char* nothing : {"5", "x", "-", "", "ZZ99", "AB1"}) {
        EXPECT_EQ(Zorlib_SelectUSBDevice(nothing), 0) << nothing;
    }
    // A refused selection leaves the last good one in place, here the "cd34" from before the loop.
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "CD34");

    EXPECT_EQ(Zorlib_UnInit(), 1);
    // The connect state has three values in these tests: -1 without a target object, 0 with an
    // object but no connection, and 1 when connected. Release therefore goes to -1, while a plain
    // disconnect stops at 0.
    EXPECT_EQ(Zorlib_GetTargetConnectState(), -1);
    EXPECT_EQ(Zorlib_GetLastOperationState(), nullptr);
}

TEST_F(ZorlibSimSessionTest, InitWithoutAProbeLeavesNoTargetObject) {
    qz::sim::testing::SimFixture sim(R"({"probes": []})");
    EXPECT_EQ(Zorlib_Init(), 0);
    EXPECT_EQ(Zorlib_GetTargetConnectState(), -1);
    EXPECT_EQ(Zorlib_GetLastOperationState(), nullptr);
    // A connect after a failed Init must find that there is no target object and return 0.
    EXPECT_EQ(Zorlib_Connect(), 0);
}

// No simulated probe and no target object exist here. TearDown relies on this result, since it
// releases after every test, whatever state the test ended in.
TEST_F(ZorlibSimSessionTest, UnInitWithoutInitStillReleases) {
    EXPECT_EQ(Zorlib_UnInit(), 1);
    EXPECT_EQ(Zorlib_UnInit(), 1);
}

TEST_F(ZorlibSimSessionTest, ChipListIsAPlainMallocArrayOfTheKnownPartNumbers) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    const int32_t count = Zorlib_GetMCUMapSize();
    ASSERT_GT(count, 0);
    // The caller owns the returned array and gives it back with one free. The strings in it are
    // not freed.
    const char** list = Zorlib_GetChipNoList();
    ASSERT_NE(list, nullptr);
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_NE(list[i], nullptr);
        found = found || strcmp(list[i], "QZ3201C064") == 0;
    }
    // The array holds one entry more than the count, a closing null, so a host can walk it without
    // asking for the size.
    EXPECT_EQ(list[count], nullptr);
    EXPECT_TRUE(found);
    free(list);
    // The lookup ignores case, and any result other than 0 means the part number is known.
    EXPECT_NE(Zorlib_CheckByPartNo("qz3201c064"), 0);
    EXPECT_EQ(Zorlib_CheckByPartNo("QZ0000X000"), 0);
}

TEST_F(ZorlibSimSessionTest, FailedPortSelectionKeepsThePortAndAsksTheProbeAgain) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    // No debug connection: the probe library refuses the selection.
    EXPECT_EQ(Zorlib_SelectAP(2), 0);
    // The global takes the requested port although the export returned 0. SelectedAP alone
    // therefore does not prove that the probe accepted the port, and the second call must not be
    // answered from it.
    EXPECT_EQ(SelectedAP, 2);
    EXPECT_EQ(Zorlib_SelectAP(2), 0) << "a failed selection is not taken as done";
    EXPECT_EQ(SelectedAP, 2);
}

TEST_F(ZorlibSimSessionTest, APortOutsideZeroTo255IsRefusedWithoutAProbeExchange) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    ASSERT_EQ(Zorlib_SelectAP(0), 1);
    // -1 and 256 sit just outside the range. A port cut down to eight bits would turn 256 into 0,
    // which is a valid port, so the range check has to see the full value.
    for (const int32_t port : {-1, 256, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(port);
        // Counted before both calls, so one comparison at the end of the round covers the export
        // and the probe library's own function.
        const size_t written = sim.Writes().size();
        EXPECT_EQ(Zorlib_SelectAP(port), 0);
        EXPECT_EQ(SelectedAP, 0) << "the selection stays as it was";
        // The two functions report in opposite ways: the probe library answers nonzero for a
        // failure, the export answers 0.
        EXPECT_NE(QZDAP_SelectAP(port), 0u);
        EXPECT_EQ(sim.Writes().size(), written);
    }
    uint32_t word = 0;
    EXPECT_EQ(Zorlib_ReadD32(0x08000000, &word), 0u) << "port 0 still serves the reads";
}

TEST_F(ZorlibSimSessionTest, AConnectWithAClockOrWireTheProbeCannotUseNamesIt) {
    // Both setters have the same signature, so one loop can drive them through a function pointer.
    // The last field is the fragment that the state text must contain after the failed connect.
    struct Case {
        int32_t (*set)(int32_t);
        int32_t value;
        const char* named;
    };
    const Case cases[] = {
        {Zorlib_SetSpeed, -1, "The debug clock of -1 kHz cannot be used"},
        {Zorlib_SetSpeed, 0, "The debug clock of 0 kHz cannot be used"},
        {Zorlib_SetSpeed, INT_MAX, "kHz cannot be used"},
        {Zorlib_SetInterface, 99, "The debug interface 99 cannot be used"},
        {Zorlib_SetInterface, -1, "The debug interface -1 cannot be used"},
        {Zorlib_SetInterface, 3, "The debug interface 3 cannot be used"},
    };
    qz::sim::testing::SimFixture sim(kOneProbe);
    ASSERT_EQ(Zorlib_Init(), 1);
    ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(c.set(c.value), 1) << "the setter still takes it";
        // The value is judged at connect time, not in the setter. The state text must then carry
        // both the general failure and the setting at fault.
        EXPECT_EQ(Zorlib_Connect(), 0);
        const std::string state = Zorlib_GetLastOperationState();
        EXPECT_NE(state.find("Connection failed."), std::string::npos) << state;
        EXPECT_NE(state.find(c.named), std::string::npos) << state;
        // Settings outlast a failed connect, so both go back to usable values here. Otherwise an
        // interface of 99 would still be set in the next round, and the connect below could not
        // show that the library recovers.
        EXPECT_EQ(Zorlib_SetSpeed(500), 1);
        EXPECT_EQ(Zorlib_SetInterface(1), 1);
        EXPECT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
        // The next round has to begin without a connection, or its connect would not start from
        // the same state as the first.
        EXPECT_EQ(Zorlib_DisconnectMCU(), 1);
    }
}

// The console's Ctrl-C calls Zorlib_RequestStop from its signal handler: the probe library (a
// library of its own) ends the wait for a reply at once.
TEST_F(ZorlibSimSessionTest, TheStopRequestEndsTheProbesWaitForAReply) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    constexpr uint32_t kSilentReads = 200;  // more than one reply's whole wait
    // Holds the number of the read during which the stop was requested; 0 means the callback never
    // got that far.
    std::atomic<uint32_t> stoppedAt{0};
    sim.Sim().WithBus([&](qz::sim::UsbBus& bus) {
        qz::sim::SimUsbDevice* probe = bus.FindBySerial("ZV1");
        // Every queued read times out, so without the stop request the wait would go on well past
        // the third read.
        probe->ForceNextReads(std::vector<qz::sim::ReadOutcome>(kSilentReads, qz::sim::ReadOutcome::Timeout));
        // The connection has already used up some reads, so the trigger is relative to the count
        // at this point. If 40 reads were done before, the stop comes at read 43.
        const uint32_t from = probe->ReadCount();
        probe->OnRead([&stoppedAt, from](uint32_t n) {
            if (n == from + 3) {
                Zorlib_RequestStop();
                stoppedAt = n;
            }
        });
    });
    uint32_t word = 0;
    EXPECT_NE(Zorlib_ReadD32(0x20000000, &word), 0u);
    const uint32_t reads = sim.Sim().WithBus([](qz::sim::UsbBus& bus) {
        qz::sim::SimUsbDevice* probe = bus.FindBySerial("ZV1");
        // The callback refers to the local stoppedAt, which is destroyed before the fixture
        // because it was declared later. Taking the callback off here keeps it from running on a
        // dead variable.
        probe->OnRead(nullptr);
        return probe->ReadCount();
    });
    // This separates a request that was never made from one that was made but did not end the
    // wait.
    ASSERT_NE(stoppedAt.load(), 0u);
    EXPECT_EQ(reads, stoppedAt.load()) << "no read after the stop request";
}

TEST_F(ZorlibSimSessionTest, ConnectThenDisconnectKeepsTheObjectAndItsTexts) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Connection successful.");
    EXPECT_EQ(Zorlib_GetTargetConnectState(), 1);
    // Connected and idle gives an empty name, while no connection gives null, as the end of this
    // test checks.
    EXPECT_STREQ(Zorlib_GetCurrentOperation(), "") << "empty between operations";
    const int32_t* accessPorts = static_cast<const int32_t*>(Zorlib_GetDAP());
    ASSERT_NE(accessPorts, nullptr);
    EXPECT_GE(accessPorts[0], 1) << "the scan found the memory access port";

    // Recognition replaces the object by the chip's series class; its option-byte step decides
    // the result.
    const int32_t recognised = Zorlib_RecognizeTarget();
    // These checks hold whatever recognition returned, because the part is identified before the
    // option bytes decide the result.
    EXPECT_STREQ(Zorlib_GetMCUPartNo(), "QZ3201C064");
    EXPECT_EQ(Zorlib_GetFlashSize(), 64);
    EXPECT_EQ(Zorlib_GetFlashBaseAddress(), 0x08000000u);
    if (!recognised) {
        EXPECT_STREQ(Zorlib_GetLastOperationState(), "Getting option bytes failed!");
    }

    EXPECT_EQ(Zorlib_DisConnect(), 1);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Disconnection successful.");
    // The object stays, so the state is 0 and not -1, but what was learned about the chip is
    // dropped: the flash size is 0 and the ID and part number are null again.
    EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
    EXPECT_EQ(Zorlib_GetFlashSize(), 0);
    EXPECT_EQ(Zorlib_GetMCUID(), nullptr);
    EXPECT_EQ(Zorlib_GetMCUPartNo(), nullptr);
    EXPECT_EQ(Zorlib_GetCurrentOperation(), nullptr);
}

TEST_F(ZorlibSimSessionTest, ConnectByUnknownPartNumberClosesTheProbe) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    ASSERT_EQ(Zorlib_Init(), 1);
    // Connecting by part number needs no Zorlib_SelectUSBDevice first; Init is enough with this
    // scenario.
    EXPECT_EQ(Zorlib_ConnectByPartNo("QZ0000X000"), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Can not match the MCU Part No.");
    EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
    // The failure path must close any probe it opened, or a handle would stay open after the
    // export returned 0.
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

// A chip of a series no class serves: the host is told so, the probe is closed, nothing runs on
// the chip and a later connect can start afresh.
TEST_F(ZorlibSimSessionTest, AChipOfAnUnsupportedSeriesIsNamedAndLetGo) {
    qz::sim::testing::SimFixture sim(R"({"probes": [
        {"transport": "bulk", "serial": "ZV1", "target": {"part": "QZ32100C128", "wire": "swd"}}]})");
    const auto byIdentity = [] {
        InitAndConnect();
        return Zorlib_RecognizeTarget();
    };
    // EXPECT is used here because an ASSERT expands to a plain return, which does not compile in a
    // lambda that returns a value.
    const auto byPartNumber = [] {
        EXPECT_EQ(Zorlib_Init(), 1);
        return Zorlib_ConnectByPartNo("QZ32100C128");
    };
    // The unary plus turns each lambda, which captures nothing, into a function pointer. The
    // braced list needs that, since two lambdas never share a type.
    for (const auto& connect : {+byIdentity, +byPartNumber}) {
        EXPECT_EQ(connect(), 0);
        ASSERT_NE(Zorlib_GetLastOperationState(), nullptr);
        EXPECT_STREQ(Zorlib_GetLastOperationState(), "The series of QZ32100C128 is not supported.");
        EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_EQ(Zorlib_Erasechip(), 0);
        EXPECT_EQ(Zorlib_Connect(), 1) << "the library can connect again";
        // The second way of connecting must start from a fresh Init, not from the object the first
        // one left behind.
        Zorlib_UnInit();
    }
}

TEST_F(ZorlibSimSessionTest, ConnectByPartNumberBuildsTheSeriesObject) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    ASSERT_EQ(Zorlib_Init(), 1);
    const int32_t connected = Zorlib_ConnectByPartNo("qz3201c064");
    // Null and empty are both accepted, because the name is null if the connection was dropped and
    // empty if it was kept.
    EXPECT_STREQ(Zorlib_GetCurrentOperation() ? Zorlib_GetCurrentOperation() : "", "");
    if (connected) {
        EXPECT_STREQ(Zorlib_GetLastOperationState(), "Connection successful.");
        // Page size times page count must give the whole flash of this part, 65536 bytes.
        EXPECT_EQ(Zorlib_GetPageSize() * Zorlib_GetPageNumber(), 64 * 1024);
    } else {
        // The option bytes are read last; the connection state says the chip is not usable.
        EXPECT_STREQ(Zorlib_GetLastOperationState(), "Fail to get option bytes.");
        EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
    }
}

TEST_F(ZorlibSimSessionTest, MemoryWordsAndCoreRegistersRoundTrip) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    // Return values differ between these exports: word access and Zorlib_ReadRegister give 0 for
    // success, while Zorlib_WriteRegister and the CPU control calls give 1.
    EXPECT_EQ(Zorlib_WriteD32(0x20001000, 0xC0FFEE11u), 0u);
    uint32_t word = 0;
    EXPECT_EQ(Zorlib_ReadD32(0x20001000, &word), 0u);
    EXPECT_EQ(word, 0xC0FFEE11u);

    ASSERT_EQ(Zorlib_HaltCPU(), 1);
    EXPECT_EQ(Zorlib_IsHaltCPU(), 1);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "CPU is halted.");
    EXPECT_EQ(Zorlib_WriteRegister(0x12345678u, 1), 1);
    uint32_t value = 0;
    EXPECT_EQ(Zorlib_ReadRegister(&value, 1), 0);
    EXPECT_EQ(value, 0x12345678u);
    char dump[16];
    // The length goes in as the buffer's capacity and comes back as the number of bytes used. The
    // dump fills all 16 bytes here and must not report more than that.
    int32_t length = sizeof dump;
    EXPECT_EQ(Zorlib_GetRegister(dump, &length), 1);
    EXPECT_EQ(length, int32_t(sizeof dump));
    EXPECT_EQ(Zorlib_StepCPU(), 1);
    EXPECT_EQ(Zorlib_RunCPU(), 1);
    EXPECT_EQ(Zorlib_ResetAndHaltCPU(), 1);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Reset And Halt CPU successfully.");
}

// The buffers are exactly as large as the header asks, on the heap, so that an overrun shows
// under the address sanitizer.
TEST_F(ZorlibSimSessionTest, RegisterBlocksUseTheHeadersLayoutAndRefuseRegistersPastNineteen) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    ASSERT_EQ(Zorlib_HaltCPU(), 1);

    // Indexed by register number: R5 comes from word 5 of a six-word buffer.
    std::vector<uint32_t> byNumber(6, 0);
    byNumber[5] = 0xA5A50005u;
    // The last argument selects registers with one bit per register number, so 1 << 5 is R5 alone.
    // A write takes words by register number, whereas a read counts from the first register, so
    // the same register sits at different words in the two buffers.
    ASSERT_EQ(Zorlib_WriteRegisters(byNumber.data(), 5, 1u << 5), 1);
    uint32_t value = 0;
    ASSERT_EQ(Zorlib_ReadRegister(&value, 5), 0);
    EXPECT_EQ(value, 0xA5A50005u);

    // Registers `first` to 16, one word each: 14 words from register 3, R5 at word 2.
    std::vector<uint32_t> fromThree(17 - 3, 0);
    ASSERT_EQ(Zorlib_ReadRegisters(fromThree.data(), 3, 1u << 3 | 1u << 5), 1);
    EXPECT_EQ(fromThree[2], 0xA5A50005u);
    // Register 16 is the last of a block, so a read that starts there needs 17 - 16 = 1 word.
    std::vector<uint32_t> xpsrOnly(1, 0);
    EXPECT_EQ(Zorlib_ReadRegisters(xpsrOnly.data(), 16, 1u << 16), 1);

    struct Case {
        uint32_t first;
        uint32_t selection;
    };
    // The second case mixes the valid R5 with bit 20. The whole call must be refused, not just the
    // bad bit, or R5 would take the filler value 0x5A5A5A5A.
    const Case refused[] = {{0, 1u << 20}, {5, 1u << 5 | 1u << 20}, {0, 1u << 31}, {0, 0xFFFFFFFFu}};
    // 32 words give every selectable bit a word of its own, so a refusal cannot be put down to a
    // short buffer.
    std::vector<uint32_t> whole(32, 0x5A5A5A5Au);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.selection);
        EXPECT_EQ(Zorlib_WriteRegisters(whole.data(), c.first, c.selection), 0);
        EXPECT_EQ(Zorlib_ReadRegisters(whole.data(), c.first, c.selection), 0);
        ASSERT_EQ(Zorlib_ReadRegister(&value, 5), 0);
        EXPECT_EQ(value, 0xA5A50005u) << "nothing written";
    }
}

TEST_F(ZorlibSimSessionTest, PauseAndResumeAnswerTheObjectsConnectionState) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    // Nothing on this path moves the object's connection state to 2, so both leave it at 0.
    EXPECT_EQ(Zorlib_AutoDisConnect_MCU(), 0);
    EXPECT_EQ(Zorlib_AutoConnect_MCU(), 0);
    uint32_t word = 0;
    EXPECT_EQ(Zorlib_ReadD32(0x08000000, &word), 0u) << "the connection is untouched";
    EXPECT_EQ(Zorlib_DisconnectMCU(), 1);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(ZorlibSimSessionTest, RepeatedSelectionOfASelectedPortSkipsTheProbe) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    EXPECT_EQ(Zorlib_SelectAP(0), 1);
    EXPECT_EQ(SelectedAP, 0);
    // Counted after the first selection, which may still have to go to the probe. The repeat must
    // be answered from the selection already made.
    const size_t written = sim.Writes().size();
    EXPECT_EQ(Zorlib_SelectAP(0), 1);
    EXPECT_EQ(sim.Writes().size(), written);
}

TEST_F(ZorlibSimSessionTest, DebugPortAndJtagExportsRefuseTheWrongConnection) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    uint32_t value = 0;
    EXPECT_EQ(Zorlib_ReadDP(0, &value), 1);
    EXPECT_NE(value, 0u) << "DPIDR";
    // The later ReadDP has to raise this count. That shows the counter does move for a port read,
    // which gives the unchanged count for RISC-V its meaning.
    const size_t written = sim.Writes().size();
    EXPECT_EQ(Zorlib_WriteIR(0xE), 0) << "an SWD connection has no JTAG chain";
    EXPECT_EQ(Zorlib_ReadDP(0, &value), 1);
    EXPECT_GT(sim.Writes().size(), written);
    // The field is set by hand, so the export sees a RISC-V target while the simulated chip stays
    // the same.
    CurrentTarget->CoreKind = 1;
    const size_t beforeRiscV = sim.Writes().size();
    EXPECT_EQ(Zorlib_ReadDP(0, &value), 0);
    EXPECT_EQ(sim.Writes().size(), beforeRiscV) << "no probe call for a RISC-V target";
}

TEST_F(ZorlibSimSessionTest, ACoreThatNeverHaltsFailsEachOperationWithItsText) {
    qz::sim::testing::SimFixture sim(kCoreNeverHalts);
    ASSERT_EQ(Zorlib_Init(), 1);
    ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
    // The result is left open on purpose: the test needs only a target object to work on, which
    // the next check makes sure of.
    Zorlib_Connect();
    ASSERT_NE(Zorlib_GetTargetConnectState(), -1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(Zorlib_HaltCPU(), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Halt CPU failed.");
    EXPECT_EQ(Zorlib_Erasechip(), 0);
    // The halt export ends its text with a full stop, erase and download with an exclamation mark.
    // Hosts may compare whole texts, so the two forms must stay distinct.
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Halt CPU failed!");
    const char data[256] = {};
    EXPECT_EQ(Zorlib_Download(data, 0x08000000, sizeof data, 1), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Halt CPU failed!");
    // The operation name must be cleared on the failure path too.
    EXPECT_STREQ(Zorlib_GetCurrentOperation() ? Zorlib_GetCurrentOperation() : "", "");
}

// A part with the second-generation flash controller: the whole road of a download through its
// series object, with its own programming routine and checks.
TEST_F(ZorlibSimSessionTest, ASecondGenerationPartDownloadsReadsBackAndErases) {
    qz::sim::testing::SimFixture sim(R"({"probes": [
        {"transport": "bulk", "serial": "ZV1", "target": {"part": "QZ32305C064", "wire": "swd"}}]})");
    InitAndConnect();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    EXPECT_STREQ(Zorlib_GetMCUPartNo(), "QZ32305C064");
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // The factor 13 is odd, so the pattern repeats only after 256 bytes, and data shifted by a
        // few bytes cannot compare equal. Byte 20 is 261, stored as 5.
        data[i] = static_cast<char>(i * 13 + 1);
    }
    ASSERT_EQ(Zorlib_Download(data.data(), 0x08001000, int32_t(data.size()), 1), 1)
        << Zorlib_GetLastOperationState();
    std::string back(data.size(), '\0');
    int32_t length = int32_t(back.size());
    ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(back.data()), 0x08001000, &length), 1);
    EXPECT_EQ(back, data);
    ASSERT_EQ(Zorlib_Erasechip(), 1) << Zorlib_GetLastOperationState();
    length = 16;
    ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(back.data()), 0x08001000, &length), 1);
    // Erased flash reads as 0xFF, so old data left at the address would show.
    EXPECT_EQ(back.substr(0, 16), std::string(16, '\xFF'));
}

TEST_F(ZorlibSimSessionTest, ASectorPartIsProgrammedReadAndErasedByItsSectors) {
    qz::sim::testing::SimFixture sim(kSectorPart);
    InitAndConnect();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = char(i * 13 + 5);
    }
    // Two bytes go to sector 1 and the other 2998 to sector 2, ending before 0x08008BB6. The
    // download must split the data at 0x08008000 and cope with a start that is not word-aligned.
    const uint32_t address = 0x08007FFE;  // across the end of sector 1
    ASSERT_EQ(Zorlib_Download(data.data(), address, int32_t(data.size()), 1), 1)
        << Zorlib_GetLastOperationState();
    std::string read(data.size(), '\0');
    int32_t length = int32_t(read.size());
    ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(read.data()), address, &length), 1);
    EXPECT_EQ(read, data);
    ASSERT_EQ(Zorlib_Erasesector(0x08008000), 1) << Zorlib_GetLastOperationState();
    uint32_t word = 0;
    EXPECT_EQ(Zorlib_ReadD32(0x08008000, &word), 0u);
    EXPECT_EQ(word, 0xFFFFFFFFu) << "sector 2 erased";
    EXPECT_EQ(Zorlib_ReadD32(0x08007FFC, &word), 0u);
    // The first two data bytes, 0x05 and 0x12, lie in the upper half of this little-endian word,
    // so the expected value is 0x1205. Erasing sector 2 must not reach back to them.
    EXPECT_EQ(word >> 16, uint32_t(uint8_t(data[0])) | uint32_t(uint8_t(data[1])) << 8) << "sector 1 kept";
}

// A probe that restarts leaves the bus and returns with its serial as a new device: the running
// program reaches it again by its list index or its serial, without a new start.
TEST_F(ZorlibSimSessionTest, AProbeThatRestartedIsConnectedAgainByIndexOrSerial) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    // The new device is built from the same scenario and so has the same serial, but it is not the
    // device the library opened. The library is not told and still holds its old connection at
    // that moment.
    const auto restart = [&] {
        sim.Sim().WithBus([](qz::sim::UsbBus& bus) {
            std::string error;
            const auto scenario = qz::sim::ParseScenario(kOneProbe, &error);
            ASSERT_TRUE(scenario) << error;
            ASSERT_TRUE(bus.RemoveProbe("ZV1"));
            bus.AddProbe(scenario->probes[0]);
        });
    };
    // Each form of selection gets a restart of its own, so the second cannot profit from the first
    // having found the new device.
    for (const char* selection : {"0", "ZV1"}) {
        SCOPED_TRACE(selection);
        restart();
        ASSERT_EQ(Zorlib_SelectUSBDevice(selection), 1);
        EXPECT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
        EXPECT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    }
}

// After a reset whose vector word is even (a zero-filled image) the core comes out of reset with
// xPSR 0; every routine start must still run in Thumb state.
TEST_F(ZorlibSimSessionTest, ProgrammingWorksAfterAResetWhoseVectorIsEven) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    // An image of zeros puts an even word, 0, in the reset vector, which is the condition this
    // test needs before the reset.
    const std::string zeros(1024, '\0');
    ASSERT_EQ(Zorlib_Download(zeros.data(), 0x08000000, 1024, 1), 1) << Zorlib_GetLastOperationState();
    ASSERT_EQ(Zorlib_ResetAndHaltCPU(), 1);
    std::string second(1024, '\0');
    for (size_t i = 0; i < second.size(); ++i) {
        second[i] = char(i * 7 + 3);
    }
    // The second download goes to the next kilobyte, so the zero image stays in place and the
    // second reset meets the same even vector.
    ASSERT_EQ(Zorlib_Download(second.data(), 0x08000400, 1024, 1), 1) << Zorlib_GetLastOperationState();

    // A 4-byte write into the programmed page rewrites the page and keeps its other bytes.
    ASSERT_EQ(Zorlib_ResetAndHaltCPU(), 1);
    const char word[4] = {0x11, 0x22, 0x33, 0x44};
    int32_t length = 4;
    // The expected result is 2 here, not the 1 that a download gives.
    EXPECT_EQ(Zorlib_Write(word, 0x08000010, &length, 0), 2);
    // The filler 0x55 differs from the zero image, so bytes the read did not deliver would show in
    // the first half.
    std::string page(2048, '\x55');
    length = 2048;
    ASSERT_EQ(Zorlib_Read(reinterpret_cast<uint8_t*>(page.data()), 0x08000000, &length), 1);
    // 1024 zeros and the 1024 pattern bytes, with only bytes 0x10 to 0x13 replaced by the small
    // write.
    std::string expected = zeros + second;
    expected.replace(0x10, 4, word, 4);
    EXPECT_EQ(page, expected);
}

TEST_F(ZorlibSimSessionTest, AStopRequestEndsEveryRoutineWaitUntilTheNextInit) {
    qz::sim::testing::SimFixture sim(kOneProbe);
    InitAndConnect();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    const std::string data(1024, '\x42');
    // The request is made while no operation runs. It must be remembered and end the next wait,
    // and a failed download must not use it up.
    EXPECT_EQ(Zorlib_RequestStop(), 1);
    EXPECT_EQ(Zorlib_Download(data.data(), 0x08000000, 1024, 1), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Programming Data failed.");
    EXPECT_EQ(Zorlib_Download(data.data(), 0x08000000, 1024, 1), 0) << "the request holds";

    // Release and a new Init are what clear the request, as the successful download at the end
    // shows.
    ASSERT_EQ(Zorlib_UnInit(), 1);
    InitAndConnect();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(Zorlib_Download(data.data(), 0x08000000, 1024, 1), 1) << Zorlib_GetLastOperationState();
}

// A page that keeps its bytes through a mass erase, without an error flag: the erase is not
// reported as done.
TEST_F(ZorlibSimSessionTest, ChipEraseThatLeavesAPageProgrammedFails) {
    qz::sim::testing::SimFixture sim(R"({"probes": [{"transport": "bulk", "serial": "ZV1", "target":
        {"part": "QZ3201C064", "wire": "swd", "flashFaults": {"pageWillNotErase": "0x08000400"}}}]})");
    InitAndConnect();
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    const std::string data(2048, '\x3C');
    // 2048 bytes reach from 0x08000000 to 0x080007FF and so fill the faulty page at 0x08000400. If
    // that page were blank, the erase would look complete despite the fault.
    ASSERT_EQ(Zorlib_Download(data.data(), 0x08000000, 2048, 0), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(Zorlib_Erasechip(), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Chip erasing failed.");
    uint32_t word = 0;
    EXPECT_EQ(Zorlib_ReadD32(0x08000400, &word), 0u);
    EXPECT_EQ(word, 0x3C3C3C3Cu) << "the fault kept the page";
}

}  // namespace
