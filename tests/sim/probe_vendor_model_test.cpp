// The simulated probe's vendor commands: its answers, the requests it refuses, its storage
// geometry and the `vendorCommands` scenario object.
#include <gtest/gtest.h>

#include "sim/firmware/probe_firmware.h"
#include "sim/firmware/probe_vendor_model.h"
#include "sim/scenario/scenario.h"

namespace qz::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// The check must be a non-fatal EXPECT because the function returns a value. After a parse error
// the test goes on with a default spec, so look at this failure first. Malformed JSON text throws
// from parse before that.
ProbeSpec SpecOf(const std::string& probeJson) {
    std::string error;
    auto spec = ParseProbe(nlohmann::json::parse(probeJson), &error);
    EXPECT_TRUE(spec) << error;
    return spec ? *spec : ProbeSpec{};
}

// A request as the host sends it: 64 bytes, fields little-endian.
Bytes Request(uint8_t command, uint32_t address = 0, uint16_t length = 0, const Bytes& data = {}) {
    // Bytes not written below stay 0xFF. The data starts at byte 7, so at most 57 bytes fit and
    // the rest is dropped. The length field is independent of the data given, which lets a case
    // announce more than it carries.
    Bytes r(64, 0xFF);
    r[0] = command;
    for (size_t i = 0; i < 4; ++i)
        r[1 + i] = static_cast<uint8_t>(address >> (8 * i));
    r[5] = static_cast<uint8_t>(length);
    r[6] = static_cast<uint8_t>(length >> 8);
    for (size_t i = 0; i < data.size() && 7 + i < r.size(); ++i)
        r[7 + i] = data[i];
    return r;
}

// A reply without a status byte gives 0xEE, a value that none of the checks here expect, so a
// short reply fails the comparison instead of reading out of range.
uint8_t StatusOf(const Bytes& reply) {
    return reply.size() > 1 ? reply[1] : 0xEE;
}

TEST(ProbeVendorModelTest, AnswersTheQueriesFromTheScenario) {
    ProbeFirmware fw(SpecOf(R"({"vendorCommands": {"state": 9, "firmwareVersion": "0x0A0B0C0D",
                                 "uid": [1, 2, 3, "0xFFFFFFFF"]}})"),
                     64);
    EXPECT_EQ(fw.Execute(Request(0xDB)), (Bytes{0xDB, 0x00, 0x09}));
    // Numbers come back low byte first, so 0x0A0B0C0D is sent as 0D 0C 0B 0A. The uid follows the
    // same rule as four 32-bit words, 16 bytes in all.
    EXPECT_EQ(fw.Execute(Request(0xE6)), (Bytes{0xE6, 0x00, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(fw.Execute(Request(0xE8)),
              (Bytes{0xE8, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ProbeVendorModelTest, EachBankErasesInItsOwnUnit) {
    ProbeFirmware fw(SpecOf(R"({"vendorCommands": {"memory": [
        {"address": "0x0807F7FC", "bytes": "00 00 00 00 11 11 11 11"},
        {"address": "0x0808FFFC", "bytes": "22 22 22 22 33 33 33 33"}]}})"),
                     64);
    // Element 2 exists only when the read succeeds, since a refusal ends after the status byte;
    // use this with readable addresses.
    auto byteAt = [&](uint32_t a) { return fw.Execute(Request(0xD6, a, 1))[2]; };
    // The first memory block straddles 0x0807F800. A 2 KB erase from 0x0807F000 ends just before
    // it, so the lower four bytes become 0xFF and the upper four stay 0x11.
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD3, 0x0807F000))), 0);
    EXPECT_EQ(byteAt(0x0807F7FC), 0xFF) << "bank 0: the 2 KB unit from 0x0807F000";
    EXPECT_EQ(byteAt(0x0807F800), 0x11) << "the next 2 KB unit keeps its bytes";
    // An erase may name any byte of its unit. This is the last byte of the 4 KB unit, and
    // 0x08090000 already belongs to the next one.
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD3, 0x0808FFFF))), 0);
    EXPECT_EQ(byteAt(0x0808FFFC), 0xFF) << "bank 1: the 4 KB unit from 0x0808F000";
    EXPECT_EQ(byteAt(0x08090000), 0x33);
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD3, 0x08100000))), kVendorStatusBadRequest) << "past the flash";
}

// The offline image writes its part-number fields back to back: a write may start inside the
// 0xFF padding of the last one.
TEST(ProbeVendorModelTest, AWriteMayStartInThePaddingOfTheLastOne) {
    ProbeFirmware fw(ProbeSpec{}, 64);
    ASSERT_EQ(StatusOf(fw.Execute(Request(0xD5, 0x08040010, 4, {'A', 'B', 0xFF, 0xFF}))), 0);
    // This write covers 0x12 to 0x15 and so begins on the two 0xFF bytes left by the first. Its
    // length is a multiple of 4, but its start address is not.
    ASSERT_EQ(StatusOf(fw.Execute(Request(0xD5, 0x08040012, 4, {'C', 'D', 'E', 0xFF}))), 0);
    EXPECT_EQ(fw.Execute(Request(0xD6, 0x08040010, 6)), (Bytes{0xD6, 0x00, 'A', 'B', 'C', 'D', 'E', 0xFF}));
    // Here 'a' falls on the stored 'A', which is no longer erased, so the whole request is
    // refused.
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD5, 0x08040010, 4, {'a', 0xFF, 0xFF, 0xFF}))),
              kVendorStatusNotErased);
    EXPECT_EQ(fw.Execute(Request(0xD6, 0x08040010, 1)), (Bytes{0xD6, 0x00, 'A'}))
        << "a refused write stores nothing";
}

// The probe's own firmware lies below the offline image: its erase units and words are never
// erased or written, whatever the host sends.
TEST(ProbeVendorModelTest, TheFirmwareAreaRefusesEraseAndWrite) {
    ProbeFirmware fw(
        SpecOf(R"({"vendorCommands": {"memory": [{"address": "0x0803FFFC", "bytes": "12 34 56 78"}]}})"), 64);
    // The list reaches from the first byte of the protected area to its last one, 0x0803FFFF. The
    // next address, 0x08040000, is accepted below.
    for (uint32_t address : {0x08000000u, 0x08009000u, 0x0803F800u, 0x0803FFFFu})
        EXPECT_EQ(StatusOf(fw.Execute(Request(0xD3, address))), kVendorStatusProtected)
            << std::hex << address;
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD5, 0x0803FFFC, 4, {0, 0, 0, 0}))), kVendorStatusProtected);
    EXPECT_EQ(fw.Execute(Request(0xD6, 0x0803FFFC, 4)), (Bytes{0xD6, 0x00, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD3, 0x08040000))), 0) << "the offline image's first unit";
    EXPECT_EQ(StatusOf(fw.Execute(Request(0xD5, 0x08040000, 4, {1, 2, 3, 4}))), 0);

    // With a firmware size of 0 the protected range is empty, so even the first flash address can
    // be erased.
    ProbeFirmware open(SpecOf(R"({"vendorCommands": {"flash": {"firmwareSize": 0}}})"), 64);
    EXPECT_EQ(StatusOf(open.Execute(Request(0xD3, 0x08000000))), 0) << "a probe without a firmware area";
}

// Occurrences are counted separately for each command code, so the order and number of calls below
// are part of the test. One more 0xD6 read before the four-byte read, for example, would move the
// shortened reply to another call.
TEST(ProbeVendorModelTest, FaultsHitOnlyTheirOccurrenceOfTheCommand) {
    ProbeFirmware fw(SpecOf(R"({"vendorCommands": {"faults": [
        {"command": "0xD3", "nth": 2, "status": 5},
        {"command": "0xD5", "nth": 1, "echo": "0xD4"},
        {"command": "0xD3", "nth": 3, "replyBytes": 1},
        {"command": "0xD6", "nth": 2, "replyBytes": 4}]}})"),
                     64);
    const auto byteAt = [&](uint32_t a) { return fw.Execute(Request(0xD6, a, 1)); };
    EXPECT_EQ(fw.Execute(Request(0xD3, 0x08040000)), (Bytes{0xD3, 0x00}));
    EXPECT_EQ(fw.Execute(Request(0xD5, 0x08040000, 4, {1, 2, 3, 4})), (Bytes{0xD4, 0x00}))
        << "another echo; the write is done";
    EXPECT_EQ(byteAt(0x08040000), (Bytes{0xD6, 0x00, 0x01}));
    EXPECT_EQ(fw.Execute(Request(0xD6, 0x08040000, 4)), (Bytes{0xD6, 0x00, 0x01, 0x02})) << "cut short";
    // An injected status replaces the work of the command, so the bytes written before are still
    // there. Changing the echo or the reply length alters only the answer: the write and the third
    // erase take effect.
    EXPECT_EQ(fw.Execute(Request(0xD3, 0x08040000)), (Bytes{0xD3, 0x05})) << "the second erase only";
    EXPECT_EQ(byteAt(0x08040000), (Bytes{0xD6, 0x00, 0x01})) << "and it erased nothing";
    EXPECT_EQ(fw.Execute(Request(0xD3, 0x08040000)), (Bytes{0xD3})) << "the third: one byte, erased";
    EXPECT_EQ(byteAt(0x08040000), (Bytes{0xD6, 0x00, 0xFF}));
    EXPECT_EQ(fw.Execute(Request(0xD3, 0x08040000)), (Bytes{0xD3, 0x00}));
    EXPECT_EQ(fw.Execute(Request(0xD5, 0x08040000, 4, {1, 2, 3, 4})), (Bytes{0xD5, 0x00}));
    // Four erases were sent, and those hit by a fault count as well.
    EXPECT_EQ(fw.State<ProbeVendorModel>().commandsTaken[0xD3], 4u);
}

// The name becomes part of the test name, so it may hold only letters, digits and underscores and
// must be unique in the list.
struct RefusedCase {
    const char* name;
    uint16_t packetSize;
    Bytes request;
};

class RefusedRequestTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequestTest, IsAnsweredWithBadRequestAndChangesNothing) {
    ProbeFirmware fw(ProbeSpec{}, GetParam().packetSize);
    const Bytes reply = fw.Execute(GetParam().request);
    // A refusal is exactly two bytes, the echoed command and the status. The request must not be
    // empty, because its first byte is used here.
    EXPECT_EQ(reply, (Bytes{GetParam().request[0], kVendorStatusBadRequest}));
    // A default probe starts with this area erased, so any byte other than 0xFF would show that a
    // refused request had written something.
    EXPECT_EQ(fw.Execute(Request(0xD6, 0x08040000, 4)), (Bytes{0xD6, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Several cases miss a limit narrowly. With its 7 header bytes, a write of 60 needs 67 of the 64
// bytes sent; a read of 63 needs 65 with its command and status bytes; and 8 bytes from 0x080FFFFC
// run past the flash end at 0x08100000.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequestTest,
    ::testing::Values(RefusedCase{"WriteOfPartOfAWord", 64, Request(0xD5, 0x08040000, 3, {1, 2, 3})},
                      RefusedCase{"WriteLongerThanTheRequest", 64, Request(0xD5, 0x08040000, 60)},
                      RefusedCase{"WriteAcrossTheFlashEnd", 64,
                                  Request(0xD5, 0x080FFFFC, 8, {0, 0, 0, 0, 0})},
                      RefusedCase{"WriteOfAShortRequest", 512, Bytes{0xD5, 0x00, 0x00, 0x04}},
                      RefusedCase{"ReadBeyondTheReply", 64, Request(0xD6, 0x08040000, 63)},
                      RefusedCase{"ReadOfUnmappedMemory", 512, Request(0xD6, 0x40000000, 4)},
                      RefusedCase{"ReadOfAShortRequest", 512, Bytes{0xD6, 0x00, 0x00, 0x04, 0x08}},
                      RefusedCase{"EraseOutsideEveryStorage", 64, Request(0xD3, 0x00200000)},
                      RefusedCase{"LimitWithoutItsValue", 512, Bytes{0xD8, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeVendorModelTest, AnInjectedStatusAnswersInsteadAndTheCommandDoesNothing) {
    ProbeFirmware fw(SpecOf(R"({"vendorStatusByCommand": {"0xD8": 4, "0xD7": 6}})"), 64);
    // The new limit, 77, travels in the address field of the request. The limit must still be 0
    // afterwards, because the injected status is answered without running the command.
    EXPECT_EQ(fw.Execute(Request(0xD8, 77)), (Bytes{0xD8, 0x04}));
    EXPECT_EQ(fw.State<ProbeVendorModel>().downloadLimit, 0u);
    EXPECT_EQ(fw.Execute(Request(0xD7)), (Bytes{0xD7, 0x06}));
    EXPECT_FALSE(fw.RestartRequested());
}

TEST(ProbeVendorModelTest, ResetAnswersNothingAndRestartsAsTheScenarioSays) {
    ProbeFirmware fw(SpecOf(R"({"vendorCommands": {"restartAs": {"serial": "AGAIN"},
                                 "upgradeRestartAs": {"transport": "hid", "serial": "BOOT"}}})"),
                     64);
    // This command has to come before the reset: it sets the upgrade mode, which makes the restart
    // use upgradeRestartAs instead of restartAs.
    EXPECT_EQ(fw.Execute(Request(0xDA)), (Bytes{0xDA, 0x00}));
    // The reset sends no reply at all, so the restart is visible only through the firmware object.
    EXPECT_TRUE(fw.Execute(Request(0xD7)).empty());
    ASSERT_TRUE(fw.RestartRequested());
    // Stops the test before the result is dereferenced on the next line.
    ASSERT_TRUE(fw.RestartAs());
    EXPECT_EQ(fw.RestartAs()->serial, "BOOT") << "the upgrade mode was set";
}

// The text in mentions is matched as a plain substring of the error message.
struct BadVendorCase {
    const char* json;
    const char* mentions;
};

class BadVendorScenarioTest : public ::testing::TestWithParam<BadVendorCase> {};

TEST_P(BadVendorScenarioTest, FailsTheScenarioNamingTheKey) {
    std::string error;
    // The fragment becomes the vendor object of the first and only probe, which is why the error
    // must also name probes[0].vendorCommands.
    const std::string scenario = std::string(R"({"probes": [{"vendorCommands": )") + GetParam().json + "}]}";
    EXPECT_FALSE(ParseScenario(scenario, &error));
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
    EXPECT_NE(error.find("probes[0].vendorCommands"), std::string::npos) << error;
}

// The cases cover misspelt keys, wrong types, missing fields and values out of range. "0A0" has
// half a byte left over, and two bytes at 0xFFFFFFFF would run past the 32-bit address space. For
// faults, nth counts from 1, a status of 0 would mean success, the command must fit in one byte,
// and an entry without any effect is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadVendorScenarioTest,
    ::testing::Values(
        BadVendorCase{R"({"stat": 1})", "stat"}, BadVendorCase{R"({"state": 256})", "state"},
        BadVendorCase{R"({"uid": [1, 2, 3]})", "uid"},
        BadVendorCase{R"({"memory": [{"address": 0, "bytes": "0A0"}]})", "memory[0].bytes"},
        BadVendorCase{R"({"memory": [{"address": "0xFFFFFFFF", "bytes": "01 02"}]})", "memory[0]"},
        BadVendorCase{R"({"memory": [{"bytes": "01"}]})", "memory[0]"},
        BadVendorCase{R"({"flash": {"unit": 3000}})", "flash.unit"},
        BadVendorCase{R"({"flash": {"sise": 4096}})", "sise"},
        BadVendorCase{R"({"flash": {"bank1Start": "0x09000000"}})", "flash.bank1Start"},
        BadVendorCase{R"({"storage": {"size": "0x10000000"}})", "storage"},
        BadVendorCase{R"({"restartAs": {"transport": "usb"}})", "restartAs"},
        BadVendorCase{R"({"flash": {"firmwareSize": "0x200000"}})", "flash.firmwareSize"},
        BadVendorCase{R"({"faults": {"command": "0xD3"}})", "faults"},
        BadVendorCase{R"({"faults": [{"command": "0xD3", "status": 1}]})", "faults[0]"},
        BadVendorCase{R"({"faults": [{"command": "0xD3", "nth": 0, "status": 1}]})", "faults[0].nth"},
        BadVendorCase{R"({"faults": [{"command": "0xD3", "nth": 1, "status": 0}]})", "faults[0].status"},
        BadVendorCase{R"({"faults": [{"command": "0xD3", "nth": 1}]})", "faults[0]"},
        BadVendorCase{R"({"faults": [{"command": "0x1D3", "nth": 1, "echo": 1}]})", "faults[0].command"}));

}  // namespace
}  // namespace qz::sim
