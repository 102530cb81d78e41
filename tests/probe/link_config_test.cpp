/*
 * Follows a link from its configuration text to an identified target: the text for a wire number,
 * its parsing into a session's link record, the set-up commands, the wire switching sequences and
 * the identification itself. Tests that send traffic point the session or a DapCommands at a
 * RecordingExchange and compare the recorded requests byte for byte. The exchange's responder
 * supplies the replies; some tests write their own, others take the one in place after FakeProbe
 * is built and wrap it to inject a refusal or count requests.
 */
#include "probe/link_config.h"

#include <gtest/gtest.h>

#include "fake_probe.h"
#include "probe/dap_result.h"

namespace qz::probe {
namespace {

using test::Bytes;
using test::FakeProbe;
using test::RecordingExchange;

TEST(LinkConfigText, EachWireHasItsText) {
    // The SWD text alone carries IdleCycles; the JTAG and CJTAG texts leave it out.
    EXPECT_EQ(LinkConfigText(1, 4000000), "Port=SW;SWJ=Y;Clock=4000000;IdleCycles=5;WaitRetry=20000;");
    EXPECT_EQ(LinkConfigText(0, 1000), "Port=JTAG;SWJ=Y;Clock=1000;WaitRetry=20000;");
    EXPECT_EQ(LinkConfigText(2, 1000), "Port=CJTAG;SWJ=Y;Clock=1000;WaitRetry=20000;");
    EXPECT_EQ(LinkConfigText(3, 1000), "");
    EXPECT_EQ(LinkConfigText(-1, 1000), "");
}

TEST(ParseLinkConfig, KeysAndValuesIgnoreCaseAndMissingKeysKeepOrDefault) {
    DebugSession session;
    // Leading blanks, upper-case keys and a missing final semicolon are all accepted, and SWD
    // means the same as SW.
    ParseLinkConfig(session, 3, "  PORT=SWD;CLOCK=1000000");
    // A reference into the session, so it shows the effect of each later parse of link 3.
    const LinkRecord& link = session.links[3];
    EXPECT_EQ(link.wire, Wire::Swd);
    EXPECT_EQ(link.clock, 1000000);
    EXPECT_EQ(link.waitRetry, 100);
    EXPECT_EQ(session.wireKind, kWireKindSwd);

    // Sets IdleCycles to 5 so that the JTAG text after it, which lacks the key, can show that the
    // value stays. The clock of 1000000 survives both texts in the same way.
    ParseLinkConfig(session, 3, "Port=SW;IdleCycles=5;WaitRetry=20000;");
    ParseLinkConfig(session, 3, "Port=JTAG;WaitRetry=20000;");
    EXPECT_EQ(link.wire, Wire::Jtag);
    EXPECT_EQ(link.idleCycles, 5);  // kept from the SWD text
    EXPECT_EQ(link.clock, 1000000);
    EXPECT_EQ(session.wireKind, kWireKindJtag);

    // The port value must match as a whole: jtag2 is not taken as JTAG but turns the link off.
    ParseLinkConfig(session, 3, "Port=jtag2;");
    EXPECT_EQ(link.wire, Wire::Off);
    EXPECT_EQ(session.wireKind, kWireKindJtag);  // off leaves it

    ParseLinkConfig(session, 3, "Port=CJTAG;");
    EXPECT_EQ(link.wire, Wire::Cjtag);
    EXPECT_EQ(session.wireKind, kWireKindCjtag);

    ParseLinkConfig(session, 3, "");
    EXPECT_EQ(link.wire, Wire::Swd);
}

TEST(ConfigureLink, SwdSendsConnectClockTransferConfigureAndSwdConfigure) {
    RecordingExchange exchange(false);
    FakeProbe probe(exchange);
    DebugSession session;
    session.exchange = &exchange;
    ASSERT_EQ(ConfigureLink(session, LinkConfigText(1, 4000000)), 0u);
    // The clock 4000000 is 0x003D0900 and goes out low byte first as 00 09 3D 00. Command 0x04
    // carries 5 idle cycles and then the wait retries, 20000 or 0x4E20, as 20 4E.
    const std::vector<Bytes> expected{
        {0x02, 0x01}, {0x11, 0x00, 0x09, 0x3D, 0x00}, {0x04, 5, 0x20, 0x4E, 0, 0}, {0x13, 0x00}};
    EXPECT_EQ(exchange.requests, expected);
}

TEST(ConfigureLink, JtagSkipsSwdConfigureAndRefusalGives1017) {
    RecordingExchange exchange(true);
    // Connect answers the port it connected; every other command status 0, but the refusal.
    exchange.responder = [](const Bytes& r) {
        return r[0] == 0x04 ? Bytes{0x04, 0xFF} : Bytes{r[0], static_cast<uint8_t>(r[0] == 0x02 ? r[1] : 0)};
    };
    DebugSession session;
    session.exchange = &exchange;
    // The word 0x1017 comes from the 0xFF status of command 0x04, not from the status value
    // itself.
    EXPECT_EQ(ConfigureLink(session, LinkConfigText(0, 1000000)), 0x1017u);
    // Connect, clock and the refused transfer configuration; the set-up stops there.
    EXPECT_EQ(exchange.requests.size(), 3u);
    // The text's wire number 0 becomes connect port 2 for JTAG, while wire 1 becomes port 1 for
    // SWD.
    EXPECT_EQ(exchange.requests[0], (Bytes{0x02, 0x02}));
}

// Connect answering port 0 (not connected), and SWJ_Clock or SWD_Configure answering status 0xFF,
// end the set-up with their word at that command.
TEST(ConfigureLink, RefusedConnectClockOrSwdConfigureEndsTheSetUp) {
    struct Case {
        const char* name;
        uint8_t command;
        Bytes refusal;  // its reply
        // What ConfigureLink returns. A clock or SWD configuration refusal passes its status 0xFF
        // through, while a connect failure has words of its own.
        uint32_t word;
        size_t sent;  // requests sent up to and including the refused one
    };
    // The sent column follows the command order 0x02, 0x11, 0x04, 0x13, so a refusal of 0x13 comes
    // after 4 requests.
    const Case cases[] = {
        {"connect port 0", 0x02, {0x02, 0x00}, 0x1002, 1},
        {"clock refused", 0x11, {0x11, 0xFF}, 0xFF, 2},
        {"swd configure refused", 0x13, {0x13, 0xFF}, 0xFF, 4},
        {"connect without its echo", 0x02, {0x00, 0x01}, 0x300, 1},
    };
    for (const auto& c : cases) {
        RecordingExchange exchange(false);
        FakeProbe probe(exchange);
        // A copy of the fake probe's responder, taken before it is replaced; the new one falls
        // back to it for commands the case does not refuse.
        auto answer = exchange.responder;
        exchange.responder = [&](const Bytes& r) { return r[0] == c.command ? c.refusal : answer(r); };
        DebugSession session;
        session.exchange = &exchange;
        EXPECT_EQ(ConfigureLink(session, LinkConfigText(1, 4000000)), c.word) << c.name;
        EXPECT_EQ(exchange.requests.size(), c.sent) << c.name;
    }
}

TEST(SwitchingSequences, JtagToSwdSendsLineResetSelectLineResetAndIdle) {
    RecordingExchange exchange(false);
    FakeProbe probe(exchange);
    DapCommands dap(exchange);
    ASSERT_EQ(JtagToSwd(dap), 0u);
    // 51 clocks with the line high, in 7 bytes; an SWD line reset needs at least 50. It comes
    // before and after the select word, which is 0xE79E sent low byte first.
    const Bytes ones{0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<Bytes> expected{ones, {0x12, 16, 0x9E, 0xE7}, ones, {0x12, 8, 0x00}};
    EXPECT_EQ(exchange.requests, expected);
}

TEST(SwitchingSequences, SecondAttemptThenFailureGives100) {
    RecordingExchange exchange(false);
    int sent = 0;
    exchange.responder = [&](const Bytes&) {
        // The counter makes request 1 alone fail, which is the select of the first attempt.
        return Bytes{0x12, static_cast<uint8_t>(sent++ == 1 ? 0xFF : 0)};
    };
    DapCommands dap(exchange);
    ASSERT_EQ(SwdToJtag(dap), 0u);  // attempt 1 fails at the select, attempt 2 passes
    EXPECT_EQ(exchange.requests[1], (Bytes{0x12, 16, 0x3C, 0xE7}));
    // Attempt 1 ends at request 1, so attempt 2 starts at request 2 and its select is request 3.
    // It uses another select word than the first attempt did.
    EXPECT_EQ(exchange.requests[3], (Bytes{0x12, 16, 0xAE, 0xAE}));

    // With each request refused the second attempt fails too, and the result is 0x100.
    exchange.responder = [](const Bytes&) { return Bytes{0x12, 0xFF}; };
    EXPECT_EQ(DormantWakeup(dap), 0x100u);
}

TEST(IdentifyTarget, CjtagAnswersItsIdentityWithoutTraffic) {
    RecordingExchange exchange(false);
    DebugSession session;
    session.exchange = &exchange;
    session.Link().wire = Wire::Cjtag;
    uint32_t ids[256] = {};
    int count = 0;
    ASSERT_EQ(IdentifyTarget(session, ids, count), 0u);
    EXPECT_EQ(ids[0], 0x10307A6Du);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(exchange.requests.empty());

    // A link that is off counts as success but must leave the caller's count alone; 42 is a value
    // the identification would not write.
    session.Link().wire = Wire::Off;
    count = 42;
    EXPECT_EQ(IdentifyTarget(session, ids, count), 0u);
    EXPECT_EQ(count, 42);
    EXPECT_TRUE(exchange.requests.empty());
}

TEST(IdentifyTarget, DormantSwdTargetIsFoundOnTheThirdRead) {
    RecordingExchange exchange(true);
    FakeProbe probe(exchange);
    probe.targetAnswers = false;
    auto model = exchange.responder;
    int idcodeReads = 0;
    exchange.responder = [&](const Bytes& r) {
        // The second data byte and the bit count pick the wake-up sequence out of the other 0x12
        // requests. Until it is seen the target stays silent, so earlier reads fail.
        if (r[0] == 0x12 && r[1] == 188 && r[3] == 0xBA) {
            probe.targetAnswers = true;  // selection alert and SWD activation seen
        }
        // Adds 1 for each transfer request (0x05), which here are the IDCODE reads.
        idcodeReads += r[0] == 0x05;
        return model(r);
    };
    DebugSession session;
    session.exchange = &exchange;
    session.Link().wire = Wire::Swd;
    uint32_t ids[256] = {};
    int count = 0;
    ASSERT_EQ(IdentifyTarget(session, ids, count), 0u);
    EXPECT_EQ(ids[0], probe.dpidr);
    EXPECT_EQ(count, 1);
    // Two reads go unanswered before the wake-up; the third one succeeds.
    EXPECT_EQ(idcodeReads, 3);
}

TEST(IdentifyTarget, SilentSwdTargetGivesNoAcknowledge) {
    RecordingExchange exchange(false);
    FakeProbe probe(exchange);
    probe.targetAnswers = false;
    DebugSession session;
    session.exchange = &exchange;
    session.Link().wire = Wire::Swd;
    uint32_t ids[1] = {};
    int count = 0;
    EXPECT_EQ(IdentifyTarget(session, ids, count), 7u);
    // A plain 7 is combined with 0x20000000, while 0x100 also gains 0x00070000.
    EXPECT_EQ(ComposeIdentifyFailure(7), 0x20000007u);
    EXPECT_EQ(ComposeIdentifyFailure(0x100), 0x20070100u);
}

TEST(ReadIdcode, RefusesAReplyThatCountsMoreTransfersThanAskedFor) {
    RecordingExchange exchange(false);
    // The reply claims 3 transfers where one was asked for. Its first word, 0x2BA01477, looks like
    // a valid IDCODE, so only the count gives it away.
    exchange.responder = [](const Bytes&) { return Bytes{0x05, 3, 1, 0x77, 0x14, 0xA0, 0x2B, 9, 9, 9, 9}; };
    DapCommands dap(exchange);
    // The second slot is a guard: it would change if the extra words of the reply were copied.
    uint32_t ids[2] = {0, 0xCAFE};
    EXPECT_EQ(ReadIdcode(dap, ids), 0x300u) << "another request's reply";
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 0xCAFEu);
    EXPECT_EQ(exchange.requests.back(), (Bytes{0x05, 0, 1, 0x02}));
}

}  // namespace
}  // namespace qz::probe
