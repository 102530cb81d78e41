// The debug exports end to end against the simulated probe and target: link set-up,
// identification on every start state, JTAG chains, the whole Arm memory flow over HID and bulk
// on SWD and JTAG, and the result words of injected faults.
#include <cstring>

#include "probe/dap_result.h"
#include "probe/probe_session.h"
#include "tests/support/probe_test_support.h"

namespace qz::probe::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The same target identifies itself with one value on SWD and another on JTAG, so the expected ID
// depends on the wire.
constexpr uint32_t kDpidr = 0x2BA01477;
constexpr uint32_t kJtagDpIdcode = 0x4BA00477;
constexpr uint32_t kRam = 0x20000000;

// The RAM ends at 0x20003FFF and a region that fails every access follows directly, so a transfer
// running over the end gives a bus error at a known address. The region at 0x40000000 is for
// failing accesses on their own.
const char* const kMemory = R"("memory": [{"kind": "ram", "base": "0x20000000", "size": "0x4000"},
                                         {"kind": "flash", "base": "0x08000000", "size": "0x1000"},
                                         {"kind": "error", "base": "0x40000000", "size": "0x1000"},
                                         {"kind": "error", "base": "0x20004000", "size": "0x1000"}])";

// keys is a JSON fragment without a leading comma; the comma is added here, and left out when
// there are no keys.
std::string Target(const std::string& keys) {
    return std::string(R"("target": {)") + kMemory + (keys.empty() ? "" : ", " + keys) + "}";
}

constexpr int kSwd = 1;
constexpr int kJtag = 0;
// Not a wire number that Configure accepts: it makes Start leave Configure to the test, for tests
// that check its result.
constexpr int kNoWire = -1;

class DebugSimTest : public ProbeLibraryTest {
protected:
    // Opens the probe of a one-probe scenario and configures the wire (none for kNoWire).
    void Start(const std::string& transport, const std::string& targetKeys, int wire = kSwd) {
        // Lets a test start a second scenario. The device is closed while its simulator still
        // exists, and the old simulator is destroyed before the next is built; the assignment
        // below alone would build the new one first.
        if (sim_) {
            HIDDev_Close();
            sim_.reset();
        }
        sim_ = std::make_unique<SimFixture>(ScenarioOf({Probe(transport, "D1", Target(targetKeys))}));
        OpenProbe("D1");
        if (wire != kNoWire) {
            // A failed assertion leaves only this helper; the calling test carries on.
            ASSERT_EQ(HIDDev_DAP_Configure(wire, 4000000), 0u);
        }
    }
    // Configure done: identify, power up, and make MEM-AP 0 ready for 32-bit accesses.
    void Attach() {
        uint32_t ids[256] = {};
        int32_t count = 0;
        ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
        ASSERT_EQ(QZDAP_DebugInit(0), 0u);
        // InitAP works on the selected access port, so the selection has to come first.
        ASSERT_EQ(QZDAP_SelectAP(0), 0u);
        ASSERT_EQ(QZDAP_InitAP(), 0u);
    }
    // Closes the library's device first, for the same reason as in Start. A test may have closed
    // it already; the result is not looked at.
    void TearDown() override {
        HIDDev_Close();
        ProbeLibraryTest::TearDown();
        sim_.reset();
    }
    // FaultCase is defined further down, next to the tests that use it, so it is only named here
    // and the body follows later.
    void CheckFault(const struct FaultCase& c);
    std::unique_ptr<SimFixture> sim_;
};

// A HID write is 65 bytes: report number 0, then the command padded to 64. The insertion makes 66
// bytes and the last resize cuts one padding byte off, so a request must not be longer than 64
// bytes. {0x13, 0x00} becomes 0, 0x13 and 63 zeros.
Bytes HidReport(Bytes request) {
    request.resize(65, 0);
    request.insert(request.begin(), 0);
    request.resize(65);
    return request;
}

TEST_F(DebugSimTest, SwdConfigureSendsExactlyConnectClockTransferConfigureAndSwdConfigure) {
    const std::vector<Bytes> commands{
        {0x02, 0x01}, {0x11, 0x00, 0x09, 0x3D, 0x00}, {0x04, 5, 0x20, 0x4E, 0, 0}, {0x13, 0x00}};
    for (const std::string transport : {"hid", "bulk"}) {
        SCOPED_TRACE(transport);
        SimFixture sim(ScenarioOf({Probe(transport, "D1", Target(""))}));
        OpenProbe("D1");
        // Opening the probe may leave traffic in the trace; clearing it leaves only what Configure
        // sends.
        sim.ClearTrace();
        ASSERT_EQ(HIDDev_DAP_Configure(1, 4000000), 0u);
        std::vector<Bytes> expected = commands;
        // Bulk writes are the bare commands, while HID writes are wrapped in whole reports.
        if (transport == "hid") {
            for (auto& c : expected)
                c = HidReport(c);
        }
        EXPECT_EQ(sim.Writes("D1"), expected);
        // Closed within the loop, before the local simulator of this round goes out of scope.
        HIDDev_Close();
    }
}

TEST_F(DebugSimTest, RefusedTransferConfigureGives1017) {
    // Configure is left to the next line, because its result is what is tested.
    Start("bulk", R"("faults": {"transferConfigureRefused": true})", kNoWire);
    EXPECT_EQ(HIDDev_DAP_Configure(1, 4000000), 0x1017u);
}

TEST_F(DebugSimTest, SwdIdentificationFindsTheDpidrFromEveryStartState) {
    // Only the simulated target knows its start state. The library is not told, so the same List
    // call has to bring all three to SWD.
    for (const std::string state : {"jtag", "swd", "dormant"}) {
        SCOPED_TRACE(state);
        SimFixture sim(ScenarioOf({Probe("hid", "D1", Target(R"("startState": ")" + state + "\""))}));
        OpenProbe("D1");
        ASSERT_EQ(HIDDev_DAP_Configure(kSwd, 1000000), 0u);
        uint32_t ids[256] = {};
        int32_t count = 0;
        ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(ids[0], kDpidr);
        HIDDev_Close();
    }
}

TEST_F(DebugSimTest, JtagChainsGiveIdcodesIrLengthsAndLayout) {
    struct Case {
        const char* chain;
        std::vector<uint32_t> ids;
        std::vector<uint8_t> irLengths;
    };
    // The Arm debug port has a 4-bit instruction register. The last two rows put it first and last
    // in the chain, so that bits before and bits after it both occur.
    const Case cases[] = {
        {R"([{"armDp": true}])", {kJtagDpIdcode}, {4}},
        {R"([{"armDp": true}, {"irLength": 5, "idcode": "0x06413041"}])",
         {kJtagDpIdcode, 0x06413041},
         {4, 5}},
        {R"([{"irLength": 7, "idcode": "0x0BA02477"}, {"armDp": true}])",
         {0x0BA02477, kJtagDpIdcode},
         {7, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        SimFixture sim(ScenarioOf({Probe("bulk", "D1", Target(std::string(R"("jtagChain": )") + c.chain))}));
        OpenProbe("D1");
        ASSERT_EQ(HIDDev_DAP_Configure(kJtag, 1000000), 0u);
        uint32_t ids[256] = {};
        int32_t count = 0;
        ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
        // Stops the test on a wrong count, since count is used below as a length and, less one, as
        // an index.
        ASSERT_EQ(count, static_cast<int32_t>(c.ids.size()));
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), c.ids);
        uint32_t idcodes[10] = {};
        uint8_t lengths[10] = {};
        ASSERT_EQ(QZDAP_GetJtagDeviceInfo(idcodes, lengths), count);
        EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + count), c.irLengths);
        // Shifting to one device means passing the instruction bits of the others, so the record
        // keeps how many lie on each side. For lengths 7 and 4 the bits before are 0 and 7, the
        // bits after 4 and 0.
        const LinkRecord& link = Session().debug.Link();
        uint16_t before = 0;
        for (int32_t d = 0; d < count; ++d) {
            EXPECT_EQ(link.irBitsBefore[d], before) << d;
            before = static_cast<uint16_t>(before + c.irLengths[d]);
        }
        // After the loop before holds the length of the whole chain, 11 in the last case; less the
        // first device's 7 this leaves 4.
        EXPECT_EQ(link.irBitsAfter[0], before - c.irLengths[0]);
        EXPECT_EQ(link.irBitsAfter[count - 1], 0);
        HIDDev_Close();
    }
}

// A line stuck high looks like a chain without end and is an error. A line stuck low looks like a
// chain without devices, which is a success with a count of 0.
TEST_F(DebugSimTest, JtagWithTdoStuckHighFailsAndStuckLowFindsNoDevice) {
    Start("hid", R"("faults": {"tdoStuck": 1})", kJtag);
    uint32_t ids[256] = {};
    int32_t count = 0;
    EXPECT_EQ(HIDDev_DAP_List(ids, &count), 0x20070100u);
    Start("hid", R"("faults": {"tdoStuck": 0})", kJtag);
    EXPECT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_EQ(count, 0);
}

TEST_F(DebugSimTest, CjtagAnswersItsIdentityWithoutTraffic) {
    Start("bulk", R"("cjtag": true)", 2);
    // Drops the traffic of Configure, so that an empty trace speaks for List alone.
    sim_->ClearTrace();
    uint32_t ids[256] = {};
    int32_t count = 0;
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_EQ(ids[0], 0x10307A6Du);
    EXPECT_TRUE(sim_->Writes("D1").empty());
}

TEST_F(DebugSimTest, NResetStuckLowFailsThePinCheck) {
    Start("hid", R"("faults": {"nResetStuckLow": true})");
    // A pin stuck low agrees with the request for low, so only the request for high can reveal it.
    EXPECT_EQ(HIDDev_SWJ_Pins(0), 0u);
    EXPECT_NE(HIDDev_SWJ_Pins(1), 0u);
    // 255 holds all eight pins low. The pins byte is then 0 and cannot serve as the failure word,
    // as 0 means success.
    Start("bulk", R"("faults": {"pinsStuckLow": 255})");
    EXPECT_EQ(HIDDev_SWJ_Pins(1), 0x20000000u) << "every pin reading 0 is still a wrong read-back";
}

// The fault never ends and hits reads of the access port's 0xC register. The access after it is
// therefore a write, which shows that the link recovered although the fault is still in force.
TEST_F(DebugSimTest, PersistentWaitIsAbandonedAndTheNextAccessWorks) {
    Start(
        "bulk",
        R"("faults": {"transfers": [{"kind": "wait", "ap": true, "read": true, "address": "0xC", "times": 0}]})");
    Attach();
    uint32_t value = 0;
    // The low digit is the acknowledge, 2 for WAIT.
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0x20000002u);
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x600DF00D), 0u);
}

// Such a reply may belong to another request, so its data may not be used even though echo and
// acknowledge are right. The exact word is left open.
TEST_F(DebugSimTest, AReplyThatCountsMoreTransfersThanAskedForIsNeverTaken) {
    Start("hid", R"("faults": {"transferCountExcess": 3})");
    uint32_t ids[256] = {};
    int32_t count = 0;
    EXPECT_NE(HIDDev_DAP_List(ids, &count), 0u) << "no reply of this probe's transfers is this request's";
}

// The whole Arm flow: HID and bulk, SWD and JTAG.
class ArmFlowTest : public DebugSimTest,
                    public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(ArmFlowTest, ConfigureListScanAccessPortsAndMemory) {
    const auto [transport, wire] = GetParam();
    // The second access port is not a memory port; it is there so that the scan finds more than
    // one.
    Start(transport, R"("aps": [{"index": 0}, {"index": 1, "kind": "other", "idr": "0x14770015"}])", wire);
    uint32_t ids[256] = {};
    int32_t count = 0;
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_EQ(ids[0], wire == kSwd ? kDpidr : kJtagDpIdcode);
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 1u) << "no memory before the debug back end";
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);

    // Access-port scan through SELECT: the IDR of each AP until one reads 0.
    std::vector<uint32_t> idrs;
    // The port number is 8 bits wide, hence 256. Ports 0 and 1 exist, port 2 reads 0 and ends the
    // scan.
    for (uint32_t ap = 0; ap < 256; ++ap) {
        // The port goes into the top byte; 0xF0 selects the last register bank, without which
        // address 0xFC would not reach the IDR.
        ASSERT_EQ(QZDAP_WriteDP(0x8, (ap << 24) | 0xF0), 0u);
        uint32_t idr = 0;
        ASSERT_EQ(QZDAP_ReadAP(0xFC, &idr), 0u);
        if (idr == 0)
            break;
        idrs.push_back(idr);
    }
    EXPECT_EQ(idrs, (std::vector<uint32_t>{0x24770011, 0x14770015}));
    // The scan left the missing port 2 selected, so memory access has to select port 0 again.
    ASSERT_EQ(QZDAP_SelectAP(0), 0u);
    ASSERT_EQ(QZDAP_InitAP(), 0u);

    // 8, 16 and 32-bit accesses.
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x44332211), 0u);
    // From 0x44332211 the byte at offset 1 becomes 0xAA and the half word at offset 2 becomes
    // 0xCCBB, which gives 0xCCBBAA11. An access of the wrong size would damage the neighbours.
    ASSERT_EQ(QZDAP_WriteD8(kRam + 1, 0xAA), 0u);
    ASSERT_EQ(QZDAP_WriteD16(kRam + 2, 0xCCBB), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0xCCBBAA11u);
    uint16_t half = 0;
    ASSERT_EQ(QZDAP_ReadD16(kRam + 2, &half), 0u);
    EXPECT_EQ(half, 0xCCBB);
    uint8_t byte = 0;
    ASSERT_EQ(QZDAP_ReadD8(kRam + 1, &byte), 0u);
    EXPECT_EQ(byte, 0xAA);
    // Flash that was not programmed reads as all ones.
    ASSERT_EQ(QZDAP_ReadD32(0x08000000, &value), 0u);
    EXPECT_EQ(value, 0xFFFFFFFFu);

    // Word blocks and byte-exact memory across 1 KB boundaries.
    Bytes block(2048 + 64);
    // i * 13 alone repeats every 256 bytes. The i >> 7 makes bytes 1 KB apart differ by 8, so a
    // block written to or read from the wrong kilobyte is noticed.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
    // 2112 bytes from offset 0x3C0 end at 0xC00 and cross the boundaries at 0x400 and 0x800.
    ASSERT_EQ(QZDAP_WriteBlock(kRam + 0x3C0, block.data(), static_cast<uint32_t>(block.size())), 0u);
    Bytes back(block.size());
    ASSERT_EQ(QZDAP_ReadBlock(kRam + 0x3C0, back.data(), static_cast<uint32_t>(back.size())), 0u);
    EXPECT_EQ(back, block);

    Bytes bytes(1031);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    // An odd start three bytes before a 1 KB boundary. The 1031 bytes fall into 3, then 1024, then
    // 4, so a head and a tail that are not whole kilobytes are both covered.
    uint32_t address = kRam + 0x1BFD;
    ASSERT_EQ(QZDAP_WriteMem(&address, bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 0u);
    // The address is passed by pointer and moves on by the number of bytes written.
    EXPECT_EQ(address, kRam + 0x1BFD + 1031);
    // Reads one byte more on either side, from the aligned 0x1BFC, so the read is split
    // differently from the write and cannot hide the same mistake.
    Bytes bytesBack(bytes.size() + 2);
    address = kRam + 0x1BFC;
    ASSERT_EQ(QZDAP_ReadMem(&address, bytesBack.data(), static_cast<uint32_t>(bytesBack.size())), 0u);
    EXPECT_EQ(Bytes(bytesBack.begin() + 1, bytesBack.end() - 1), bytes);

    ASSERT_EQ(QZDAP_DebugDeInit(), 0u);
    EXPECT_EQ(HIDDev_Close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HidBulkSwdJtag, ArmFlowTest,
                         ::testing::Combine(::testing::Values("hid", "bulk"), ::testing::Values(kSwd, kJtag)),
                         [](const auto& info) {
                             // The parameter is a const char*, so it has to become a string before
                             // anything can be added to it.
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == kSwd ? "Swd" : "Jtag");
                         });

// Each injected fault gives its result word and the next operation works.
struct FaultCase {
    const char* name;
    // One JSON object. It must end in its closing brace, as the JTAG test cuts off the last
    // character to add a key.
    const char* faults;
    bool write;         // the faulted operation writes
    uint32_t word;      // on SWD
    uint32_t jtagWord;  // the same fault on JTAG
};

class FaultTest : public DebugSimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, FaultGivesItsWordAndTheNextAccessWorks) {
    const FaultCase& c = GetParam();
    Start("bulk", std::string(R"("faults": {"transfers": [)") + c.faults + "]}");
    CheckFault(c);
}

TEST_P(FaultTest, FaultOnJtagGivesItsWordAndTheNextAccessWorks) {
    // A copy, because word is replaced by the JTAG word before the shared check.
    FaultCase c = GetParam();
    // On JTAG only the AP filter applies: the access's DRW transfer is the fifth AP transfer
    // (InitAP's CSW read, write and read; then TAR and DRW, CSW being known).
    const std::string rule =
        std::string(c.faults).substr(0, std::string(c.faults).size() - 1) + R"(, "nth": 5})";
    Start("hid", std::string(R"("faults": {"transfers": [)") + rule + "]}", kJtag);
    c.word = c.jtagWord;
    CheckFault(c);
}

// Expects Start to have been called with the fault rule in place. The rules must let Attach pass,
// hit the first access after it and be used up by then, since the write and read that follow have
// to work.
void DebugSimTest::CheckFault(const FaultCase& c) {
    Attach();
    uint32_t value = 0;
    const uint32_t w = c.write ? QZDAP_WriteD32(kRam, 0x12345678) : QZDAP_ReadD32(kRam, &value);
    EXPECT_EQ(w, c.word);
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0xCAFEF00D), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    // Different from the 0x12345678 of the faulted write, so a value left over from that one does
    // not pass.
    EXPECT_EQ(value, 0xCAFEF00Du);
}

// The four rules name the access port's 0xC register, DRW, where the data of a memory access
// passes. The 20001 WAITs are one more than the 20000 retries set by Configure: the first try and
// its retries use them up, the access fails, and the next one finds the target ready.
INSTANTIATE_TEST_SUITE_P(
    InjectedFaults, FaultTest,
    ::testing::Values(
        FaultCase{"Wait", R"({"kind": "wait", "ap": true, "read": true, "address": "0xC", "times": 20001})",
                  false, 0x20000002, 0x20000002},
        FaultCase{"Fault", R"({"kind": "fault", "ap": true, "read": true, "address": "0xC"})", false,
                  0x20050004, 0xF0050000},  // a JTAG-DP has no FAULT acknowledge: STICKYERR tells
        FaultCase{"NoAck", R"({"kind": "noack", "ap": true, "read": true, "address": "0xC"})", false,
                  0x20050007, 0x20050007},
        // The probe's RDBUFF read after the last write faults on WDATAERR; JTAG has no write
        // parity: the write goes through.
        FaultCase{"WDataErr", R"({"kind": "wdataerr", "ap": true, "read": false, "address": "0xC"})", true,
                  0x20050004, 0}),
    [](const auto& info) { return info.param.name; });

// The fault hits the second read of debug port register 0. Unlike the access port faults above it
// does not reach the caller, who gets word 0 and the right ID.
TEST_F(DebugSimTest, FaultOnADebugPortReadIsClearedAndRepeated) {
    Start(
        "hid",
        R"("faults": {"transfers": [{"kind": "fault", "ap": false, "read": true, "address": "0x0", "nth": 2}]})");
    Attach();
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadDP(0x0, &value), 0u);
    EXPECT_EQ(value, kDpidr);
}

// On SWD the RDBUFF read that collects the failed read, or checks the failed write, answers
// FAULT: the error is cleared by ABORT.
TEST_F(DebugSimTest, BusErrorIsAFaultClearedByAbortAndTheNextAccessWorks) {
    Start("hid", "");
    Attach();
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(0x40000000, &value), 0x20050004u);
    EXPECT_EQ(QZDAP_WriteD32(0x08000000, 0), 0x20050004u) << "flash refuses writes";
    // An error flag still set would make the debug port refuse this access too, so success shows
    // that it was cleared after the failed write.
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
}

// A JTAG-DP has no FAULT acknowledge: the sticky flag is found in CTRL/STAT after the access.
TEST_F(DebugSimTest, BusErrorOnJtagReportsTheStickyFlagAndTheNextAccessWorks) {
    Start("hid", "", kJtag);
    Attach();
    uint32_t value = 0;
    // The low digits are 0 because no acknowledge reported the error; the SWD word ends in 4, the
    // FAULT acknowledge.
    EXPECT_EQ(QZDAP_ReadD32(0x40000000, &value), 0xF0050000u);
    EXPECT_EQ(QZDAP_WriteD32(0x08000000, 0), 0xF0050000u) << "flash refuses writes";
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
}

TEST_F(DebugSimTest, ABlockReadWithCswAlreadySetLeavesTheCachedCswAloneForAByteWrite) {
    // The second read finds CSW already right and reads none back; a byte write after it must
    // still change CSW to byte size, or it writes the whole word.
    Start("hid", "");
    Attach();
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x11223344), 0u);
    uint8_t bytes[8] = {};
    for (int i = 0; i < 2; ++i) {
        // Set again for each round, because ReadMem moves the address forward.
        uint32_t at = kRam;
        ASSERT_EQ(QZDAP_ReadMem(&at, bytes, sizeof(bytes)), 0u);
    }
    ASSERT_EQ(QZDAP_WriteD8(kRam + 1, 0xAA), 0u);
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    // Only 0x33, the byte at offset 1, has changed. With CSW still at word size the other three
    // would have been overwritten as well.
    EXPECT_EQ(value, 0x1122AA44u);
}

TEST_F(DebugSimTest, MemoryReadFailingPartWayLeavesTheAddressAtTheFirstByteNotRead) {
    Start("hid", "");
    Attach();
    uint8_t bytes[8] = {};
    uint32_t address = kRam + 0x3FFE;  // two bytes of RAM, then a region that fails every access
    // Only the class of the word is compared, without the acknowledge in its low digits.
    EXPECT_EQ(ResultClass(QZDAP_ReadMem(&address, bytes, sizeof bytes)), 0x20050000u);
    // Two bytes were read, so the address moved from 0x3FFE to 0x4000 and a caller can tell how
    // many bytes are good.
    EXPECT_EQ(address, kRam + 0x4000);
    // For the write the first word fits exactly into the RAM and the second one fails, so the
    // address again stops at 0x4000.
    address = kRam + 0x3FFC;
    EXPECT_NE(QZDAP_WriteMem(&address, bytes, sizeof bytes, 0), 0u);
    EXPECT_EQ(address, kRam + 0x4000);
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
}

TEST_F(DebugSimTest, PowerUpNeverAcknowledgedTimesOut) {
    Start("bulk", R"("faults": {"powerUpNeverAcks": true})");
    uint32_t ids[256] = {};
    int32_t count = 0;
    // Reading the ID needs no power-up, so List still succeeds and the time-out appears in
    // DebugInit.
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_EQ(QZDAP_DebugInit(0), 0x20030000u);
}

}  // namespace
}  // namespace qz::probe::testing

namespace qz::probe::testing {
namespace {

// The Arm core registers through the debug registers of the emulated core of a chip of the table.
class CoreRegisterSimTest : public DebugSimTest,
                            public ::testing::WithParamInterface<std::tuple<std::string, int>> {
protected:
    // extraKeys is put behind the part name and has to bring its own leading comma, unlike the
    // keys of Target. The part name takes the place of the memory list.
    void StartOnChip(const std::string& extraKeys) {
        const auto& [transport, wire] = GetParam();
        sim_ = std::make_unique<SimFixture>(
            ScenarioOf({Probe(transport, "D1", R"("target": {"part": "QZ3201C064")" + extraKeys + "}")}));
        OpenProbe("D1");
        ASSERT_EQ(HIDDev_DAP_Configure(wire, 4000000), 0u);
        Attach();
        // The upper half 0xA05F is the key without which the register ignores the write. The halt
        // is needed because core registers can be transferred only while the core stands still.
        ASSERT_EQ(QZDAP_WriteD32(0xE000EDF0, 0xA05F0003), 0u);  // DHCSR: debug enable and halt
    }
};

TEST_P(CoreRegisterSimTest, RegistersByMaskReadBackWhatWasWritten) {
    StartOnChip("");
    uint32_t regs[32] = {};
    uint32_t fp[32] = {};
    regs[0] = 0x11111111;
    regs[5] = 0x55555555;
    regs[12] = 0xCCCCCCCC;
    fp[3] = 0x3F800000;
    // Bits 0 to 31 choose core registers and bit 32 + n chooses fp[n], so bit 35 is fp[3]. The
    // 64-bit type is needed there, as a shift by 35 does not fit a 32-bit number.
    const uint64_t mask = (1u << 0) | (1u << 5) | (1u << 12) | (uint64_t{1} << 35);
    ASSERT_EQ(QZDAP_SetARMRegs(regs, fp, mask), 0u);
    // Fresh zeroed arrays, so that matching values can only come from the target and an unread
    // register stays 0.
    uint32_t back[32] = {};
    uint32_t fpBack[32] = {};
    ASSERT_EQ(QZDAP_GetARMRegs(back, fpBack, mask), 0u);
    EXPECT_EQ(back[0], 0x11111111u);
    EXPECT_EQ(back[5], 0x55555555u);
    EXPECT_EQ(back[12], 0xCCCCCCCCu);
    EXPECT_EQ(fpBack[3], 0x3F800000u);
    EXPECT_EQ(back[1], 0u) << "registers outside the mask are not read";
}

TEST_P(CoreRegisterSimTest, RegisterReadyNeverSetGivesTheValueMismatchWordAndMemoryStillWorks) {
    StartOnChip(R"(, "faults": {"regReadyNeverSet": true})");
    uint32_t regs[32] = {};
    // No floating-point register is in the mask, so their array may be null. The low digits
    // combine the OK acknowledge, 1, with the mismatch bit, 0x10.
    EXPECT_EQ(QZDAP_GetARMRegs(regs, nullptr, 1u << 15), 0x20000011u);  // OK ack with value mismatch
    uint32_t value = 0;
    // The failed wait for the ready flag must not disturb later transfers, which this write and
    // the read after it show.
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0xCAFEF00D), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0xCAFEF00Du);
}

INSTANTIATE_TEST_SUITE_P(TransportsAndWires, CoreRegisterSimTest,
                         ::testing::Combine(::testing::Values("hid", "bulk"), ::testing::Values(kSwd, kJtag)),
                         [](const auto& info) {
                             // The transport is a std::string in this suite, so the names, such as
                             // hidSwd, can be joined without a conversion.
                             return std::get<0>(info.param) +
                                    (std::get<1>(info.param) == kSwd ? "Swd" : "Jtag");
                         });

}  // namespace
}  // namespace qz::probe::testing
