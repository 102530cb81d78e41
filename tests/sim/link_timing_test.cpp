/*
 * Checks a timing model that turns a recorded packet trace between host and probe into
 * microseconds. SwdCycles counts the wire clock cycles of one DAP request and also updates the
 * SwdSettings passed to it, so requests have to be fed in the order they were sent. ModelTrace
 * joins such cycle counts with the packet slots of a chosen USB link, while CountTrace totals
 * packets and bytes. Out, In and BlockWrite build the traced records, and expected times are
 * written as arithmetic so that the assumed slots and cycles stay visible.
 */
#include "sim/timing/link_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qz::sim;
using namespace qz::sim::timing;

// A HID record is 65 bytes long, a report id and a zero-padded 64-byte report, so {0x00, 0x04}
// becomes 00 00 04 and 62 zeros. A bulk record keeps its exact length.
TraceRecord Out(ProbeTransport transport, std::vector<uint8_t> dap) {
    TraceRecord record;
    record.transport = transport;
    record.direction = TraceDirection::HostToProbe;
    if (transport == ProbeTransport::Hid) {
        dap.insert(dap.begin(), 0x00);  // report id
        dap.resize(65, 0);
    }
    record.bytes = std::move(dap);
    return record;
}

// HID data is padded to the 64 bytes of a report, with no report id in front. With another outcome
// the bytes stay as given, so a poll that found nothing does not look like a report full of zeros.
TraceRecord In(ProbeTransport transport, std::vector<uint8_t> dap, ReadOutcome outcome = ReadOutcome::Data) {
    TraceRecord record;
    record.transport = transport;
    record.direction = TraceDirection::ProbeToHost;
    record.outcome = outcome;
    if (transport == ProbeTransport::Hid && outcome == ReadOutcome::Data) {
        dap.resize(64, 0);
    }
    record.bytes = std::move(dap);
    return record;
}

// Five header bytes, with the word count low byte first, and then four bytes per word: 14 words
// give 61 bytes, 125 give 505 and 126 give 509.
std::vector<uint8_t> BlockWrite(uint16_t words) {
    std::vector<uint8_t> request{0x06, 0x00, static_cast<uint8_t>(words), static_cast<uint8_t>(words >> 8),
                                 0x0C};
    request.resize(request.size() + 4u * words, 0xA5);
    return request;
}

struct CyclesCase {
    const char* name;
    std::vector<uint8_t> request;
    uint32_t idle;
    uint64_t cycles;
};

// An SWD transfer costs 46 cycles: 8 request bits, a turnaround, 3 acknowledge bits, a turnaround
// and 33 bits of data with parity. AP reads are posted, so one more transfer fetches the last
// value; that is why a block read of 15 words counts 16.
TEST(SwdCyclesTest, CountsTransfersIdleAndPostedReadsPerCommand) {
    const std::vector<CyclesCase> cases = {
        {"two DP writes", {0x05, 0, 2, 0x08, 1, 2, 3, 4, 0x04, 1, 2, 3, 4}, 0, 92},
        {"DP write with 5 idle cycles", {0x05, 0, 1, 0x08, 1, 2, 3, 4}, 5, 51},
        {"AP read adds its RDBUFF read", {0x05, 0, 2, 0x08, 0, 0, 0, 0, 0x0F}, 0, 3 * 46},
        {"DP read is not posted", {0x05, 0, 1, 0x02}, 0, 46},
        {"block write of 14 words", BlockWrite(14), 0, 14 * 46},
        {"block read of 15 words", {0x06, 0, 15, 0, 0x0F}, 0, 16 * 46},
        {"SWJ sequence of 51 bits", {0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, 0, 51},
        {"SWJ sequence count 0 is 256 bits", {0x12, 0}, 0, 256},
        {"SWD sequence: output 8 then input 64", {0x1D, 2, 0x08, 0xAA, 0x80}, 0, 72},
        {"a command off the wire", {0x00, 0x04}, 0, 0},
        {"a cut request counts what it carries", {0x05, 0, 5, 0x08, 1, 2, 3, 4}, 0, 46},
        {"command list: a block write of 2 words and a DP read",
         {0x7F, 2, 0x06, 0, 2, 0, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 0x05, 0, 1, 0x02},
         0,
         3 * 46},
        {"command list: idle cycles set inside apply to what follows",
         {0x7F, 2, 0x04, 2, 0, 0, 0, 0, 0x05, 0, 1, 0x08, 1, 2, 3, 4},
         0,
         48},
        {"command list stops at a command of unknown length", {0x7F, 2, 0x09, 0x05, 0, 1, 0x02}, 0, 0},
        // The bulk probe's RISC-V vendor commands: DMI scans of 7 + 34 bits, 6 cycles of walk and idle.
        {"DMI access: the access and its result scan", {0xEC, 0x11, 0, 1, 4, 0}, 0, 2 * 47},
        {"DMI block of 3 words: one scan more than words", {0xED, 0x04, 0, 2, 12, 0}, 0, 4 * 47},
        {"DTM instruction scan", {0xEF, 0x11, 0, 0, 0}, 0, 12},
        {"DTM data scan of 32 bits", {0xF0, 0x01, 32, 0, 0, 0, 0}, 0, 38},
        {"command list of a DMI write and a DMI read",
         {0x7F, 2, 0xEC, 0x11, 0, 2, 4, 0, 1, 2, 3, 4, 0xEC, 0x11, 0, 1, 4, 0},
         0,
         4 * 47},
    };
    for (const CyclesCase& c : cases) {
        // SwdCycles writes to the settings it is given, so each case starts from a fresh object
        // and inherits nothing from the case before.
        SwdSettings swd;
        swd.idleCycles = c.idle;
        EXPECT_EQ(SwdCycles(c.request, swd), c.cycles) << c.name;
    }
}

TEST(SwdCyclesTest, ClockAndIdleCyclesComeFromTheirCommands) {
    SwdSettings swd;
    const std::vector<uint8_t> clock{0x11, 0x00, 0x09, 0x3D, 0x00};  // 4 000 000 Hz
    const std::vector<uint8_t> configure{0x04, 5, 0x50, 0, 0, 0};
    // These two calls matter for their effect on swd, and their cycle counts are dropped. The
    // clock bytes are little-endian: 00 09 3D 00 is 0x003D0900.
    SwdCycles(clock, swd);
    SwdCycles(configure, swd);
    EXPECT_EQ(swd.clockHz, 4'000'000u);
    EXPECT_EQ(swd.idleCycles, 5u);
    // A word of 4 bytes costs 46 cycles plus the 5 idle ones, so 4 MHz carries at most about
    // 313,725 bytes per second.
    EXPECT_DOUBLE_EQ(SwdCeilingBytesPerSecond(swd), 4.0 * 4'000'000 / 51);
    // The DTM set-up gives the DMI's address width: a DMI access then scans 10 + 34 bits.
    const std::vector<uint8_t> dtmConfig{0xEE, 0x11, 0x00, 0x00, 0x00, 10};
    SwdCycles(dtmConfig, swd);
    // Both scans grow from 47 to 50 cycles, 100 in total, so the address width has to survive in
    // swd between the calls.
    EXPECT_EQ(SwdCycles(std::vector<uint8_t>{0xEC, 0x11, 0, 1, 4, 0}, swd), 2u * (10 + 34 + 6));
}

TEST(ModelTraceTest, HidSendsOneReportPerFrameEachWaySoAnExchangeTakesTwoFrames) {
    const std::vector<TraceRecord> trace = {
        Out(ProbeTransport::Hid, {0x00, 0x04}),
        In(ProbeTransport::Hid, {0x00, 0x02, 0x40, 0x00}),
        In(ProbeTransport::Hid, {}, ReadOutcome::Timeout),  // a poll that found nothing costs nothing
        Out(ProbeTransport::Hid, {0x00, 0x04}),
        In(ProbeTransport::Hid, {0x00, 0x02, 0x40, 0x00}),
    };
    const auto time = ModelTrace(trace, Link(LinkKind::HidFullSpeed));
    ASSERT_TRUE(time.has_value());
    // 64 data bytes and 13 more at 12 bits per microsecond take about 51.3 us. The four reports
    // start at 0, 1000, 2000 and 3000 us, so the trace ends one packet time into the fourth frame.
    const double packetUs = (64 + 13) * 8 / 12.0;
    EXPECT_DOUBLE_EQ(time->totalUs, 3000.0 + packetUs);
    EXPECT_DOUBLE_EQ(time->swdUs, 0.0);
    EXPECT_EQ(time->usbOutPackets, 2u);
    EXPECT_EQ(time->usbInPackets, 2u);
}

TEST(ModelTraceTest, SwdTimeFollowsTheTracedClockAndDelaysTheReply) {
    const std::vector<TraceRecord> trace = {
        Out(ProbeTransport::Bulk, {0x11, 0x00, 0x09, 0x3D, 0x00}),
        In(ProbeTransport::Bulk, {0x11, 0x00}),
        Out(ProbeTransport::Bulk, BlockWrite(125)),
        In(ProbeTransport::Bulk, {0x06, 125, 0, 1}),
    };
    const auto time = ModelTrace(trace, Link(LinkKind::BulkHighSpeed));
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->swdCycles, 125u * 46);
    // 5750 cycles at 4 per microsecond make 1437.5 us; the 4 MHz come from the first request of
    // the trace.
    EXPECT_DOUBLE_EQ(time->swdUs, 125.0 * 46 / 4.0);
    // 13 bulk packets share a 125 us microframe, about 9.6 us each. The wire time is added on top
    // of the four slots because the reply cannot leave before the transfers are done.
    const double slotUs = 125.0 / 13;
    EXPECT_NEAR(time->usbUs, 4 * slotUs, 1e-9);  // each message fits one 512-byte packet
    EXPECT_NEAR(time->totalUs, time->usbUs + time->swdUs, 1e-9);
    EXPECT_EQ(time->swdAfter.clockHz, 4'000'000u);
}

TEST(ModelTraceTest, BulkPacketsSplitIntoTheLinksPacketSizeAndNeverFitHid) {
    const std::vector<TraceRecord> trace = {Out(ProbeTransport::Bulk, BlockWrite(126)),
                                            In(ProbeTransport::Bulk, {0x06, 126, 0, 1})};
    EXPECT_FALSE(ModelTrace(trace, Link(LinkKind::HidFullSpeed)).has_value());
    const auto fullSpeed = ModelTrace(trace, Link(LinkKind::BulkFullSpeed));
    ASSERT_TRUE(fullSpeed.has_value());
    EXPECT_EQ(fullSpeed->usbOutPackets, 8u);  // 509 bytes in 64-byte packets
    EXPECT_EQ(fullSpeed->usbInPackets, 1u);
    // Seven full packets and one of 61 bytes go out and one comes back. At 19 slots per 1 ms
    // frame, the nine take about 473.7 us.
    EXPECT_DOUBLE_EQ(fullSpeed->usbUs, 9 * 1000.0 / 19);
}

TEST(CountTraceTest, CountsDapPacketsWithoutReportIdsAndSkipsEmptyReadsAndNotes) {
    std::vector<TraceRecord> trace = {
        Out(ProbeTransport::Hid, {0x00, 0x04}), In(ProbeTransport::Hid, {}, ReadOutcome::Nothing),
        In(ProbeTransport::Hid, {0x00, 0x02, 0x40, 0x00}), Out(ProbeTransport::Bulk, {0x00, 0x04}),
        In(ProbeTransport::Bulk, {0x00, 0x02, 0x00, 0x02})};
    TraceRecord note;
    note.direction = TraceDirection::Note;  // the simulator's remark is no reply
    note.note = "page erased";
    // The note lands between the HID reply and the bulk request. The HID request counts as 64
    // bytes, not its recorded 65, because the report id is left out.
    trace.insert(trace.begin() + 3, note);
    const TraceTotals totals = CountTrace(trace);
    EXPECT_EQ(totals.outPackets, 2u);
    EXPECT_EQ(totals.outBytes, 64u + 2);
    EXPECT_EQ(totals.inPackets, 2u);
    EXPECT_EQ(totals.inBytes, 64u + 4);
}

struct CeilingCase {
    LinkKind link;
    uint32_t packet;
    bool write;
    double bytesPerSecond;
};

TEST(CeilingTest, PayloadCeilingPerLinkAndPacketSize) {
    // A block write spends 5 bytes on its header and a block read reply 4, so (64 - 5) / 4 rounds
    // down to 14 words while (64 - 4) / 4 gives 15.
    EXPECT_EQ(BlockWriteWordsPerPacket(64), 14u);
    EXPECT_EQ(BlockWriteWordsPerPacket(512), 126u);
    EXPECT_EQ(BlockReadWordsPerPacket(64), 15u);
    EXPECT_EQ(BlockReadWordsPerPacket(512), 127u);
    const std::vector<CeilingCase> cases = {
        {LinkKind::HidFullSpeed, 64, true, 56'000.0},
        {LinkKind::HidFullSpeed, 64, false, 60'000.0},
        {LinkKind::HidFullSpeed, 512, true, 0.0},
        {LinkKind::BulkFullSpeed, 64, true, 56.0 * 19 * 1000},
        {LinkKind::BulkFullSpeed, 512, false, 508.0 * 19 / 8 * 1000},
        {LinkKind::BulkHighSpeed, 512, true, 504.0 * 13 * 8000},
        {LinkKind::BulkHighSpeed, 64, false, 60.0 * 13 * 8000},
    };
    // The ceiling is payload per packet times packets per second. A 512-byte packet on the
    // full-speed bulk link fills 8 of the 19 slots in a frame, so reads reach 508 * 19 / 8 * 1000
    // = 1,206,500 bytes per second. A packet too large for a HID report yields 0.
    for (const CeilingCase& c : cases) {
        EXPECT_DOUBLE_EQ(UsbCeilingBytesPerSecond(Link(c.link), c.packet, c.write), c.bytesPerSecond)
            << Link(c.link).name << " " << c.packet << (c.write ? " write" : " read");
    }
}

TEST(FlashBusyTest, AddsEachOperationsTime) {
    const FlashWork work{256, 4, 1};
    const FlashTiming timing{40.0, 20'000.0, 40'000.0};
    // 10,240 + 80,000 + 40,000 makes 130,240 us: the operations add up as if none overlapped.
    EXPECT_DOUBLE_EQ(FlashBusyUs(work, timing), 256 * 40.0 + 4 * 20'000.0 + 40'000.0);
}

}  // namespace
