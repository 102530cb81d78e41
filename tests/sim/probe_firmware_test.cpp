// The simulated probe firmware: dispatch by command byte and the built-in command groups.
#include <gtest/gtest.h>

#include "sim/firmware/probe_firmware.h"

#include <string>
#include <vector>

namespace qz::sim {
namespace {

using Bytes = std::vector<uint8_t>;

ProbeSpec Spec() {
    ProbeSpec spec;
    spec.serial = "SER1";
    spec.info.vendor = "Zorvek";
    spec.info.product = "Probe";
    spec.info.packetCount = 3;
    spec.vendorStatus = 0;
    spec.vendorStatusByCommand[0xD7] = 5;
    return spec;
}

// Builds the expected reply to a text query. The length is passed by hand and includes the closing
// zero: "Zorvek" has 6 characters and is announced as 7.
Bytes Text(uint8_t length, const std::string& s) {
    Bytes b;
    b.push_back(0x00);
    b.push_back(length);
    for (char c : s)
        b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    return b;
}

struct InfoCase {
    uint16_t packetSize;
    Bytes request;
    Bytes reply;
};

class DapInfoTest : public ::testing::TestWithParam<InfoCase> {};

// The packet size is answered as two bytes, low byte first, so 512 becomes 00 02, while the packet
// count takes one byte. An unknown id, or a request without an id, gets length 0 and not an error.
TEST_P(DapInfoTest, AnswersAsCmsisDapDefines) {
    ProbeFirmware fw(Spec(), GetParam().packetSize);
    EXPECT_EQ(fw.Execute(GetParam().request), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Ids, DapInfoTest,
                         ::testing::Values(InfoCase{64, {0x00, 0x01}, Text(7, "Zorvek")},
                                           InfoCase{64, {0x00, 0x02}, Text(6, "Probe")},
                                           InfoCase{64, {0x00, 0x03}, Text(5, "SER1")},
                                           InfoCase{64, {0x00, 0xFF}, {0x00, 2, 64, 0}},
                                           InfoCase{512, {0x00, 0xFF}, {0x00, 2, 0x00, 0x02}},
                                           InfoCase{64, {0x00, 0xFE}, {0x00, 1, 3}},
                                           InfoCase{64, {0x00, 0x42}, {0x00, 0}},
                                           InfoCase{512, {0x00}, {0x00, 0}}));

TEST(ProbeFirmwareTest, AnUnknownCommandAnswersDapInvalid) {
    ProbeFirmware fw(Spec(), 64);
    EXPECT_EQ(fw.Execute(Bytes{0x7A, 1, 2}), Bytes{0xFF});
    // With no command byte to echo or look up, an empty request gets the same single byte as an
    // unknown command.
    EXPECT_EQ(fw.Execute(Bytes{}), Bytes{0xFF});
}

// The second byte picks the indicator, 0 for connect and 1 for running, and the third switches it
// on or off. Another indicator is refused with 0xFF in the status byte.
TEST(ProbeFirmwareTest, HostStatusSetsTheIndicatorsAndDisconnectClearsThePort) {
    ProbeFirmware fw(Spec(), 64);
    EXPECT_EQ(fw.Execute(Bytes{0x01, 0x00, 0x01}), (Bytes{0x01, 0x00}));
    EXPECT_TRUE(fw.ConnectIndicator());
    EXPECT_EQ(fw.Execute(Bytes{0x01, 0x01, 0x01}), (Bytes{0x01, 0x00}));
    EXPECT_TRUE(fw.RunningIndicator());
    EXPECT_EQ(fw.Execute(Bytes{0x01, 0x00, 0x00}), (Bytes{0x01, 0x00}));
    EXPECT_FALSE(fw.ConnectIndicator());
    EXPECT_EQ(fw.Execute(Bytes{0x01, 0x07, 0x01}), (Bytes{0x01, 0xFF})) << "no such indicator";
    // The port is set directly to a nonzero value so that the disconnect command has something to
    // clear.
    fw.SetConnectedPort(1);
    EXPECT_EQ(fw.Execute(Bytes{0x03}), (Bytes{0x03, 0x00}));
    EXPECT_EQ(fw.ConnectedPort(), 0);
}

// The status goes in after the command byte and pushes the payload back by one: D2 11 22 is
// answered as D2 00 11 22. A command with no entry in vendorStatusByCommand gets the general
// vendorStatus, 0 here.
TEST(ProbeFirmwareTest, UnmodelledVendorCommandsEchoWithTheScenariosStatus) {
    ProbeSpec spec = Spec();
    spec.vendorStatusByCommand[0xD4] = 5;
    ProbeFirmware fw(spec, 64);
    EXPECT_EQ(fw.Execute(Bytes{0xD2, 0x11, 0x22}), (Bytes{0xD2, 0x00, 0x11, 0x22}));
    EXPECT_EQ(fw.Execute(Bytes{0xD4}), (Bytes{0xD4, 0x05}));
    EXPECT_EQ(fw.Execute(Bytes{0x80, 0x33}), (Bytes{0x80, 0x00, 0x33}));
}

TEST(ProbeFirmwareTest, RepliesNeverExceedThePacket) {
    ProbeFirmware fw(Spec(), 64);
    // Echoed with its status byte, this request would make 201 bytes, so the reply has to be cut
    // to the packet size of 64.
    Bytes request(200, 0xAB);
    request[0] = 0xD2;
    EXPECT_EQ(fw.Execute(request).size(), 64u);
}

TEST(ProbeFirmwareTest, ALaterGroupRegistersItsCommandWithoutTouchingTheDispatcher) {
    ProbeFirmware fw(Spec(), 64);
    struct Counter {
        int calls = 0;
    };
    // The handler sees the whole request, command byte included, and writes the echoed command
    // byte itself. State<Counter>() returns the same object on later calls, which is how the test
    // reads the count afterwards.
    fw.Commands().Register(0x02, [](ProbeFirmware& f, std::span<const uint8_t> request, DapReply& reply) {
        ++f.State<Counter>().calls;
        f.SetConnectedPort(request.size() > 1 ? request[1] : 0);
        reply.Put8(0x02);
        reply.Put8(f.ConnectedPort());
    });
    EXPECT_EQ(fw.Execute(Bytes{0x02, 0x01}), (Bytes{0x02, 0x01}));
    EXPECT_EQ(fw.State<Counter>().calls, 1);
    EXPECT_EQ(fw.ConnectedPort(), 1);
}

// DAP_ExecuteCommands runs the commands of one packet in order and answers them in one reply;
// the lengths of the commands inside come from their own fields.
TEST(ProbeFirmwareTest, ExecuteCommandsAnswersEachCommandInOrder) {
    // One firmware runs the cases in turn, so state such as the connect indicator carries over
    // from one to the next.
    ProbeFirmware fw(Spec(), 64);
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    } const cases[] = {
        {"delay, host status, info",
         {0x7F, 3, 0x09, 0x10, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFE},
         {0x7F, 3, 0x09, 0x00, 0x01, 0x00, 0x00, 1, 3}},
        // Without a chip on the wire a DP read gets no acknowledge; the write's data is skipped.
        {"transfers",
         {0x7F, 2, 0x05, 0x00, 0x02, 0x08, 1, 2, 3, 4, 0x02, 0x0A},
         {0x7F, 2, 0x05, 0x00, 0x00, 0x0A, 0x00, 0x00}},
        {"unknown and nested commands take one byte",
         {0x7F, 3, 0x7A, 0x7F, 0x09, 0x00, 0x00},
         {0x7F, 3, 0xFF, 0xFF, 0x09, 0x00}},
        {"a command cut off stops the batch",
         {0x7F, 2, 0x09, 0x00, 0x00, 0x12, 0x40, 0xFF},
         {0x7F, 1, 0x09, 0x00}},
        {"no count", {0x7F}, {0x7F, 0}},
    };
    // The count in the reply is the number of commands answered. In the cut-off case, 0x12
    // announces 0x40 bits, or 8 bytes, but carries one, so the count drops from 2 to 1. In the
    // transfers case, 0x0A is found only if the four data bytes of the write are skipped.
    for (const Case& c : cases) {
        EXPECT_EQ(fw.Execute(c.request), c.reply) << c.name;
    }
}

TEST(ProbeFirmwareTest, QueuedCommandsWaitForAPacketOfAnotherCommand) {
    ProbeFirmware fw(Spec(), 64);  // packet count 3
    // An empty result means that the packet was queued and nothing was answered. Two packets stay
    // below the packet count of 3, so they wait.
    EXPECT_TRUE(fw.Receive(Bytes{0x7E, 1, 0x09, 0x01, 0x00}).empty());
    EXPECT_TRUE(fw.Receive(Bytes{0x7E, 2, 0x01, 0x00, 0x01, 0x0A}).empty());
    EXPECT_FALSE(fw.ConnectIndicator()) << "nothing ran yet";
    EXPECT_TRUE(fw.Receive(Bytes{0x07}).empty()) << "DAP_TransferAbort leaves the queue waiting";
    // The queue runs first and then the packet that released it, giving three replies in order of
    // arrival. Queued batches are answered with 0x7F as their first byte, although they were sent
    // with 0x7E.
    const std::vector<Bytes> replies = fw.Receive(Bytes{0x00, 0xFE});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], (Bytes{0x7F, 1, 0x09, 0x00}));
    EXPECT_EQ(replies[1], (Bytes{0x7F, 2, 0x01, 0x00, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(replies[2], (Bytes{0x00, 1, 3}));
    EXPECT_TRUE(fw.ConnectIndicator());
    // A queue as long as the probe's packet count runs at once.
    EXPECT_TRUE(fw.Receive(Bytes{0x7E, 1, 0x09, 0x01, 0x00}).empty());
    EXPECT_TRUE(fw.Receive(Bytes{0x7E, 1, 0x09, 0x01, 0x00}).empty());
    // The third packet fills the queue and brings back the replies of all three. The single reply
    // on the next line shows that the queue was emptied.
    EXPECT_EQ(fw.Receive(Bytes{0x7E, 1, 0x09, 0x01, 0x00}).size(), 3u);
    EXPECT_EQ(fw.Receive(Bytes{0x00, 0xFE}).size(), 1u);
}

}  // namespace
}  // namespace qz::sim
