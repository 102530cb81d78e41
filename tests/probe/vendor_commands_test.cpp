// The probe's vendor commands against a recording exchange: the exact requests, the result rule,
// and that replies are read no further than received nor copied past the caller's buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "QZDap.h"
#include "probe/vendor/vendor_commands.h"
#include "probe/vendor/vendor_packet.h"

namespace {

using namespace qz::probe;

using Bytes = std::vector<uint8_t>;

// What the recording exchange answers, and what it saw.
struct Script {
    // Returned by the exchange itself, separate from the status byte inside the reply.
    uint32_t word = 0;
    Bytes reply;                    // copied into the caller's reply buffer
    // Setting it apart from the reply's size lets a test claim more or fewer bytes than were
    // really copied.
    std::optional<int32_t> length;  // reply length output; the reply's size when empty
    bool touchReply = true;         // false: as without an open probe, nothing is written
    // Full copies taken during the call, so the checks do not depend on the command's own buffer
    // still existing.
    std::vector<Bytes> requests;
    std::vector<int32_t> requestLengths;
};

// The exchange is a plain function pointer without a context argument, so the script has to be
// reachable globally. The fixture resets it before each test.
Script g_script;

// Stores each request first and then plays back the scripted reply. No buffer capacity is passed
// in, so a scripted reply has to fit the reply buffer the command supplies.
uint32_t Recorder(int32_t count, uint8_t** requests, int32_t* requestLengths, uint8_t** replies,
                  int32_t* replyLengths) {
    for (int32_t i = 0; i < count; ++i) {
        g_script.requests.emplace_back(requests[i], requests[i] + requestLengths[i]);
        g_script.requestLengths.push_back(requestLengths[i]);
        if (g_script.touchReply) {
            // An empty vector may hand out a null pointer, which memcpy must not be given even for
            // zero bytes.
            if (!g_script.reply.empty())
                std::memcpy(replies[i], g_script.reply.data(), g_script.reply.size());
            replyLengths[i] = g_script.length.value_or(static_cast<int32_t>(g_script.reply.size()));
        }
    }
    return g_script.word;
}

class ProbeVendorCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = Script{};
        // The earlier exchange is kept and put back in TearDown, so the recorder does not stay
        // installed for tests outside this fixture.
        previous_ = SetProbeVendorExchange(&Recorder);
    }
    void TearDown() override { SetProbeVendorExchange(previous_); }

    // Replaces only the word and the reply. The length override, touchReply and the requests
    // recorded so far stay as they are, so a test may call it repeatedly between commands.
    static void Answer(uint32_t word, Bytes reply = {}) {
        g_script.word = word;
        g_script.reply = std::move(reply);
    }
    // Needs at least one recorded request, because a failed EXPECT does not stop the call to
    // back(). A test unsure of that asserts the count first, as ExactRequestTest does.
    static const Bytes& Sent() {
        EXPECT_EQ(g_script.requests.size(), 1u);
        return g_script.requests.back();
    }

private:
    ProbeVendorExchange previous_ = nullptr;
};

// A 64-byte request: `head`, then `fill` to the end.
Bytes Request(Bytes head, uint8_t fill = 0x00) {
    // A head longer than the packet would be cut here, so it must stay within
    // kProbeVendorPacketSize.
    head.resize(kProbeVendorPacketSize, fill);
    return head;
}

struct RequestCase {
    const char* name;
    std::function<int32_t()> call;
    Bytes expected;
};

class ExactRequestTest : public ProbeVendorCommandsTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ExactRequestTest, SendsOneRequestOfSixtyFourBytes) {
    // Eighteen zeros cover the longest fixed reply, two header bytes and a 16-byte uid. The echo
    // is wrong for GetState, which is why the results are ignored here and only the request is
    // compared.
    Answer(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    GetParam().call();
    ASSERT_EQ(g_script.requests.size(), 1u);
    EXPECT_EQ(g_script.requestLengths[0], 64);
    EXPECT_EQ(Sent(), GetParam().expected);
}

const uint8_t kThree[] = {0xA1, 0xA2, 0xA3};
// These targets are globals because the lambdas in the case table capture nothing. 64 bytes leave
// room for the 62 that the ReadMemory case asks for.
uint8_t g_out[64];
int32_t g_state;
uint32_t g_version;
uint32_t g_uid[4];

// Addresses and lengths travel low byte first: 0x0807E010 is sent as 10 E0 07 08. The three-byte
// write announces 4, and its missing fourth byte is the first of the 0xFF fill; the other commands
// fill with zeros. A read sends its length of 62 without rounding. The case names become part of
// the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExactRequestTest,
    ::testing::Values(
        RequestCase{"BeginFileUpdate", [] { return ProbeCmdBeginFileUpdate(); }, Request({0xD1})},
        RequestCase{"EraseStorage", [] { return ProbeCmdEraseStorage(0x08040800); },
                    Request({0xD3, 0x00, 0x08, 0x04, 0x08})},
        RequestCase{"WriteStorageOfThreeBytesPadsTheWordWithFF",
                    [] { return ProbeCmdWriteStorage(0x0807E010, 3, kThree); },
                    Request({0xD5, 0x10, 0xE0, 0x07, 0x08, 0x04, 0x00, 0xA1, 0xA2, 0xA3}, 0xFF)},
        RequestCase{"ReadMemory", [] { return ProbeCmdReadMemory(0x0800901C, 62, g_out); },
                    Request({0xD6, 0x1C, 0x90, 0x00, 0x08, 62, 0x00})},
        RequestCase{"Reset", [] { return ProbeCmdReset(); }, Request({0xD7})},
        RequestCase{"SetDownloadLimit", [] { return ProbeCmdSetDownloadLimit(0x12345678); },
                    Request({0xD8, 0x78, 0x56, 0x34, 0x12})},
        RequestCase{"SetKey", [] { return ProbeCmdSetKey(); }, Request({0xD9})},
        RequestCase{"SetUpgradeMode", [] { return ProbeCmdSetUpgradeMode(); }, Request({0xDA})},
        RequestCase{"SetUpgradeModeBulk", [] { return ProbeCmdSetUpgradeModeBulk(); }, Request({0xDA})},
        RequestCase{"GetState", [] { return ProbeCmdGetState(g_state); }, Request({0xDB})},
        RequestCase{"ProbeGetState", [] { return ProbeGetState(g_state); }, Request({0xDB})},
        RequestCase{"GetFirmwareVersion", [] { return ProbeCmdGetFirmwareVersion(g_version); },
                    Request({0xE6})},
        RequestCase{"GetUid", [] { return ProbeCmdGetUid(g_uid); }, Request({0xE8})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeVendorCommandsTest, AStorageWriteOfFiftySixBytesFillsTheRequest) {
    Bytes data(56);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    Answer(0, {0xD5, 0x00});
    ASSERT_EQ(ProbeCmdWriteStorage(0x08040000, 56, data.data()), 0);
    // One id byte, four address bytes, two length bytes and 56 data bytes make 63, so a single
    // 0xFF still follows the data.
    Bytes expected = {0xD5, 0x00, 0x00, 0x04, 0x08, 56, 0x00};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(Sent(), Request(expected, 0xFF));
}

// A length is raised to the next multiple of four: 5 gives 8 and 53 gives 56. The largest write,
// 56, is already a multiple, so rounding cannot push an accepted length past the request, and 0
// stays 0.
TEST_F(ProbeVendorCommandsTest, TheLengthFieldRoundsUpToWholeWords) {
    for (const auto& [length, field] : {std::pair{1, 4}, std::pair{4, 4}, std::pair{5, 8}, std::pair{8, 8},
                                        std::pair{53, 56}, std::pair{56, 56}, std::pair{0, 0}}) {
        EXPECT_EQ(StorageWriteLengthField(length), field) << length;
    }
}

// A write has 7 header bytes, and 57 would round up to 60, giving 67 of 64 bytes. A read reply has
// 2 header bytes, so 63 would need 65. The arguments are checked before the exchange is called,
// hence no request is recorded even for a null buffer.
TEST_F(ProbeVendorCommandsTest, LengthsBeyondOneRequestAreRefusedAndNothingIsSent) {
    const Bytes data(64, 0x11);
    uint8_t out[64] = {};
    EXPECT_EQ(ProbeCmdWriteStorage(0x08040000, 57, data.data()), kProbeCmdBadArgument);
    EXPECT_EQ(ProbeCmdReadMemory(0x08000000, 63, out), kProbeCmdBadArgument);
    EXPECT_EQ(ProbeCmdWriteStorage(0x08040000, 4, nullptr), kProbeCmdBadArgument);
    EXPECT_EQ(ProbeCmdReadMemory(0x08000000, 4, nullptr), kProbeCmdBadArgument);
    EXPECT_TRUE(g_script.requests.empty());
}

struct RuleCase {
    const char* name;
    uint32_t word;
    uint8_t status;  // in the reply (only seen when the word is 0)
    int32_t plain;   // a command under the family rule
    // Reset ignores the status byte and also takes the word 0x300 as success.
    int32_t reset;
    // Ignores the status byte like reset, but still reports the word 0x300 as a failure.
    int32_t beginFileUpdate;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultRuleTest : public ProbeVendorCommandsTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ResultRuleTest, FollowsTheFamilyRuleWithItsExceptions) {
    const RuleCase& c = GetParam();
    // The echo 0xD3 belongs to EraseStorage alone, yet all six commands are run against it: none
    // of them compares the echo.
    Answer(c.word, {0xD3, c.status});
    EXPECT_EQ(ProbeCmdEraseStorage(0), c.plain);
    EXPECT_EQ(ProbeCmdSetDownloadLimit(5), c.plain);
    EXPECT_EQ(ProbeCmdSetKey(), c.plain);
    EXPECT_EQ(ProbeCmdSetUpgradeModeBulk(), c.plain);
    EXPECT_EQ(ProbeCmdReset(), c.reset);
    EXPECT_EQ(ProbeCmdBeginFileUpdate(), c.beginFileUpdate);
}

// A nonzero word is returned with 0x20000000 added, so 0x400 becomes 0x20000400, and the status
// byte then plays no part. With word 0, a status of 5 turns into the plain result 1, not into 5.
INSTANTIATE_TEST_SUITE_P(
    Words, ResultRuleTest,
    ::testing::Values(RuleCase{"Success", 0, 0, 0, 0, 0}, RuleCase{"StatusNotZero", 0, 5, 1, 0, 0},
                      RuleCase{"NoReply", 0x300, 0, 0x20000300, 0, 0x20000300},
                      RuleCase{"WriteFailed", 0x400, 0, 0x20000400, 0x20000400, 0x20000400},
                      RuleCase{"ProbeStatusFromTheExchange", 3, 0, 0x20000003, 0x20000003, 0x20000003},
                      RuleCase{"NoOpenProbe", 1, 0, 0x20000001, 0x20000001, 0x20000001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeVendorCommandsTest, GetStateNeedsTheEchoTheStatusAndTheStateByte) {
    int32_t state = -1;
    Answer(0, {0xDB, 0x00, 0x07});
    EXPECT_EQ(ProbeCmdGetState(state), 0);
    EXPECT_EQ(state, 7);

    // Set back to -1 so that the 7 from the previous call cannot pass for a new result.
    state = -1;
    Answer(0, {0xDB, 0x00, 0xFF});
    EXPECT_EQ(ProbeGetState(state), 0);
    EXPECT_EQ(state, 255) << "the state byte is unsigned";

    // In turn: a foreign echo, a nonzero status, and a reply that ends before the state byte. Each
    // one gives 1 and leaves the output untouched.
    for (const Bytes& bad : {Bytes{0xD6, 0x00, 0x07}, Bytes{0xDB, 0x04, 0x07}, Bytes{0xDB, 0x00}}) {
        state = -1;
        Answer(0, bad);
        EXPECT_EQ(ProbeCmdGetState(state), 1);
        EXPECT_EQ(state, -1);
    }
    // The reply is well formed here, but the nonzero word decides first.
    Answer(0x300, {0xDB, 0x00, 0x07});
    EXPECT_EQ(ProbeCmdGetState(state), 0x20000300);
    EXPECT_EQ(state, -1);
}

// The value is taken from reply bytes 2 to 5, behind the echo and the status.
TEST_F(ProbeVendorCommandsTest, TheFirmwareVersionIsALittleEndianWord) {
    uint32_t version = 0;
    Answer(0, {0xE6, 0x00, 0x0A, 0x00, 0x00, 0x00});
    EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), 0);
    EXPECT_EQ(version, 10u);
    Answer(0, {0xE6, 0x00, 0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), 0);
    EXPECT_EQ(version, 0x12345678u);
}

// The 16 bytes start at reply offset 2, so uid[0] is built from 10 11 12 13 and uid[3] from the
// last four, 1C to 1F.
TEST_F(ProbeVendorCommandsTest, TheUidIsFourLittleEndianWords) {
    uint32_t uid[4] = {};
    Bytes reply = {0xE8, 0x00};
    for (uint8_t i = 0; i < 16; ++i)
        reply.push_back(static_cast<uint8_t>(0x10 + i));
    Answer(0, reply);
    EXPECT_EQ(ProbeCmdGetUid(uid), 0);
    EXPECT_EQ(uid[0], 0x13121110u);
    EXPECT_EQ(uid[3], 0x1F1E1D1Cu);
}

// The reply carries 62 data bytes although 4 were requested. The 0xEE marks behind the fourth byte
// show that the copy is limited by the requested length, not by what was received.
TEST_F(ProbeVendorCommandsTest, AMemoryReadCopiesExactlyTheBytesAskedFor) {
    Bytes reply = {0xD6, 0x00};
    for (int i = 0; i < 62; ++i)
        reply.push_back(static_cast<uint8_t>(0x40 + i));
    Answer(0, reply);
    std::array<uint8_t, 8> out;
    out.fill(0xEE);
    ASSERT_EQ(ProbeCmdReadMemory(0x08004034, 4, out.data()), 0);
    EXPECT_EQ(out, (std::array<uint8_t, 8>{0x40, 0x41, 0x42, 0x43, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Reading commands hand out only what the probe sent: a short reply, a refusal or a failed
// exchange leaves the caller's buffer as it was.
TEST_F(ProbeVendorCommandsTest, ReadingCommandsWriteNothingUnlessTheReplyCarriesTheData) {
    struct Case {
        uint32_t word;
        Bytes reply;
        int32_t result;
    };
    // Four bytes need a reply of 2 + 4 = 6. The first case is one byte short, the second has the
    // full size but status 9, and the third is complete but comes with a failed word.
    for (const Case& c : {Case{0, {0xD6, 0x00, 1, 2, 3}, 1}, Case{0, {0xD6, 0x09, 1, 2, 3, 4}, 1},
                          Case{0x400, {0xD6, 0x00, 1, 2, 3, 4}, 0x20000400}}) {
        std::array<uint8_t, 4> out;
        out.fill(0xEE);
        Answer(c.word, c.reply);
        EXPECT_EQ(ProbeCmdReadMemory(0x08000000, 4, out.data()), c.result);
        EXPECT_EQ(out, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
        uint32_t version = 77;
        // Takes over the status of the current case. Three of the four version bytes are sent, and
        // below 15 of the 16 uid bytes, so both replies are short by one in every case.
        Answer(c.word, {0xE6, c.reply[1], 1, 2, 3});
        EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), c.result);
        EXPECT_EQ(version, 77u);
        uint32_t uid[4] = {9, 9, 9, 9};
        Answer(c.word, {0xE8, c.reply[1], 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        EXPECT_EQ(ProbeCmdGetUid(uid), c.result);
        EXPECT_EQ(uid[0], 9u);
    }
}

// As the raw exchange behaves without an open probe on some builds of the probe library: it
// returns 0 and leaves the zeroed reply as it is. Only the commands that read no reply succeed.
TEST_F(ProbeVendorCommandsTest, AnUntouchedZeroedReplyIsSuccessOnlyForCommandsThatReadNothing) {
    // The recorder then leaves the reply length alone too, so the commands see whatever they set
    // before the call. Answer does not change this flag.
    g_script.touchReply = false;
    Answer(0);
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 1) << "no status was received";
    EXPECT_EQ(ProbeCmdSetDownloadLimit(3), 1);
    EXPECT_EQ(ProbeCmdReset(), 0);
    EXPECT_EQ(ProbeCmdBeginFileUpdate(), 0);
    int32_t state = -1;
    EXPECT_EQ(ProbeCmdGetState(state), 1) << "the echo is missing";
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ProbeCmdReadMemory(0x08000000, 4, out), 1) << "zeros that were never received are no data";
    EXPECT_EQ(out[0], 0xEE);
}

// A bulk probe may answer with the echo alone; the status it did not send is not 0.
TEST_F(ProbeVendorCommandsTest, AReplyWithoutItsStatusByteFails) {
    const uint8_t word[4] = {1, 2, 3, 4};
    // The captured word lives in this test body, and the commands run within it, so capturing by
    // reference is enough.
    const std::vector<std::pair<uint8_t, std::function<int32_t()>>> commands = {
        {0xD3, [] { return ProbeCmdEraseStorage(0x08040000); }},
        {0xD5, [&] { return ProbeCmdWriteStorage(0x08040000, 4, word); }},
        {0xD8, [] { return ProbeCmdSetDownloadLimit(7); }},
        {0xD9, [] { return ProbeCmdSetKey(); }},
        {0xDA, [] { return ProbeCmdSetUpgradeMode(); }},
        {0xDA, [] { return ProbeCmdSetUpgradeModeBulk(); }}};
    for (const auto& [id, call] : commands) {
        // The same command runs twice, and the only difference is one received zero byte. A zeroed
        // buffer looks alike both times, so only the received length can separate failure from
        // success.
        Answer(0, {id});
        EXPECT_EQ(call(), 1) << std::hex << int(id);
        Answer(0, {id, 0x00});
        EXPECT_EQ(call(), 0) << std::hex << int(id);
    }
}

// The probe library copies up to QZDAP_MAX_REPLY bytes of a bulk reply.
TEST_F(ProbeVendorCommandsTest, TheLongestReplyOfATransportFitsEveryReplyBuffer) {
    Bytes reply(QZDAP_MAX_REPLY, 0x5A);
    // The echo fits GetState alone. The other commands still succeed with it, because they go by
    // the word, the status and the length.
    reply[0] = 0xDB;
    reply[1] = 0x00;
    Answer(0, reply);
    int32_t state = 0;
    uint32_t version = 0;
    uint32_t uid[4] = {};
    uint8_t out[62] = {};
    EXPECT_EQ(ProbeCmdGetState(state), 0);
    EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), 0);
    EXPECT_EQ(ProbeCmdGetUid(uid), 0);
    EXPECT_EQ(ProbeCmdReadMemory(0, 62, out), 0);
    EXPECT_EQ(ProbeCmdReset(), 0);
    EXPECT_EQ(ProbeCmdSetUpgradeMode(), 0);
    // The last byte asked for comes from reply offset 2 + 61 = 63, the final byte of a 64-byte
    // packet.
    EXPECT_EQ(out[61], 0x5A);
}

TEST_F(ProbeVendorCommandsTest, AReplyLengthBeyondTheBufferIsBounded) {
    // Claims about a million bytes while six are copied. The command must cap the count at its own
    // buffer, and the version in bytes 2 to 5 is still read.
    g_script.length = 1 << 20;
    Answer(0, {0xE6, 0x00, 0x02, 0x00, 0x00, 0x00});
    uint32_t version = 0;
    EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), 0);
    EXPECT_EQ(version, 2u);
    // A negative length counts as nothing received. The same valid bytes are copied again, yet the
    // command fails with 1.
    g_script.length = -5;
    EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), 1);
}

}  // namespace
