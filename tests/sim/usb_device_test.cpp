// The simulated USB device: report framing and the read outcomes the scenario chooses.
#include <gtest/gtest.h>

#include "sim/usb/sim_usb_device.h"

namespace qz::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Exercises a simulated USB probe by writing requests and reading replies directly on the device.
// Bulk and Hid give the two starting specs, and a test may add faults to its copy before building
// the device from it. Write tells whether the request was taken, while the reply, or the lack of
// one, shows only in a later Read. The last test shows how unread replies limit what the firmware
// takes on.
ProbeSpec Bulk() {
    ProbeSpec spec;
    spec.transport = ProbeTransport::Bulk;
    spec.serial = "B";
    return spec;
}

ProbeSpec Hid() {
    ProbeSpec spec = Bulk();
    spec.transport = ProbeTransport::Hid;
    return spec;
}

// A report is one id byte, left 0, and 64 data bytes padded with zeros, so {0x00, 0xFE} lands at
// indexes 1 and 2. The request may have at most 64 bytes.
Bytes HidReport(Bytes request) {
    Bytes report(65, 0);
    std::copy(request.begin(), request.end(), report.begin() + 1);
    return report;
}

TEST(SimUsbDeviceTest, HidReportsMustHaveTheOutputLengthAndReportIdZero) {
    SimUsbDevice device(1, Hid());
    uint32_t accepted = 0;
    EXPECT_EQ(device.Write(Bytes{0x00, 0x00, 0x01}, accepted), vusb::Status::Error);
    Bytes numbered = HidReport({0x00, 0x01});
    numbered[0] = 2;
    EXPECT_EQ(device.Write(numbered, accepted), vusb::Status::Error);
    EXPECT_EQ(device.Write(HidReport({0x00, 0xFE}), accepted), vusb::Status::Ok);
    EXPECT_EQ(accepted, 65u);
    const DeviceRead read = device.Read(64, 3000);
    EXPECT_EQ(read.outcome, ReadOutcome::Data);
    ASSERT_EQ(read.bytes.size(), 64u) << "an input report is always whole";
    // Input bytes carry no report id: index 0 is already the command, index 1 the length of the
    // answer.
    EXPECT_EQ(read.bytes[0], 0x00);
    EXPECT_EQ(read.bytes[1], 1);
}

TEST(SimUsbDeviceTest, QueuedCommandsAnswerOnlyOnceAnotherCommandArrivesAndInOrder) {
    SimUsbDevice device(1, Hid());
    uint32_t accepted = 0;
    ASSERT_EQ(device.Write(HidReport({0x7E, 1, 0x09, 0x01, 0x00}), accepted), vusb::Status::Ok);
    EXPECT_EQ(device.Read(64, 0).outcome, ReadOutcome::Nothing) << "a queued packet waits";
    ASSERT_EQ(device.Write(HidReport({0x00, 0xFE}), accepted), vusb::Status::Ok);
    const DeviceRead queued = device.Read(64, 3000);
    ASSERT_EQ(queued.outcome, ReadOutcome::Data);
    // The queued packet went out as 0x7E but is answered as 0x7F, the execute form, with the
    // command count and then the status of the one command inside.
    EXPECT_EQ(Bytes(queued.bytes.begin(), queued.bytes.begin() + 4), (Bytes{0x7F, 1, 0x09, 0x00}));
    const DeviceRead own = device.Read(64, 3000);
    ASSERT_EQ(own.outcome, ReadOutcome::Data);
    EXPECT_EQ(Bytes(own.bytes.begin(), own.bytes.begin() + 2), (Bytes{0x00, 1}));
}

TEST(SimUsbDeviceTest, AnEmptyReadIsNothingWithoutWaitAndTimeoutWithOne) {
    SimUsbDevice device(1, Bulk());
    EXPECT_EQ(device.Read(512, 0).outcome, ReadOutcome::Nothing);
    EXPECT_EQ(device.Read(512, 10000).outcome, ReadOutcome::Timeout);
}

TEST(SimUsbDeviceTest, ABulkReplyLongerThanTheReadOverflows) {
    SimUsbDevice device(1, Bulk());
    uint32_t accepted = 0;
    ASSERT_EQ(device.Write(Bytes{0x00, 0x02}, accepted), vusb::Status::Ok);
    // The reply does not fit in 4 bytes, which is an outcome of its own and not a shortened Data
    // read.
    EXPECT_EQ(device.Read(4, 10000).outcome, ReadOutcome::Overflow);
}

TEST(SimUsbDeviceTest, ADelayedReplyComesAfterItsEmptyReadsEvenAcrossANewRequest) {
    ProbeSpec spec = Bulk();
    spec.faults.replyDelays.push_back({0xD2, 1, 3, ReadOutcome::Timeout});
    SimUsbDevice device(1, spec);
    uint32_t accepted = 0;
    ASSERT_EQ(device.Write(Bytes{0xD2, 0x01}, accepted), vusb::Status::Ok);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(device.Read(512, 10000).outcome, ReadOutcome::Timeout);
    // The first reply is still owed here; the second request must neither replace it nor overtake
    // it.
    ASSERT_EQ(device.Write(Bytes{0xD2, 0x02}, accepted), vusb::Status::Ok);
    EXPECT_EQ(device.Read(512, 10000).bytes, (Bytes{0xD2, 0x00, 0x01}));
    EXPECT_EQ(device.Read(512, 10000).bytes, (Bytes{0xD2, 0x00, 0x02}));
}

TEST(SimUsbDeviceTest, ForcedOutcomesHitTheirReadAndKeepTheReply) {
    ProbeSpec spec = Bulk();
    spec.faults.readOutcomes.push_back({1, ReadOutcome::Error});
    SimUsbDevice device(1, spec);
    uint32_t accepted = 0;
    ASSERT_EQ(device.Write(Bytes{0xD2}, accepted), vusb::Status::Ok);
    EXPECT_EQ(device.Read(512, 10000).outcome, ReadOutcome::Error);
    // The forced error used up a read, not the reply, so the next read still gets it.
    EXPECT_EQ(device.Read(512, 10000).bytes, (Bytes{0xD2, 0x00}));
}

TEST(SimUsbDeviceTest, AProbeThatLeavesTakesItsLastRequestWithoutAnswering) {
    ProbeSpec spec = Bulk();
    spec.faults.leaveBus = LeaveBus{1, nullptr};
    SimUsbDevice device(1, spec);
    uint32_t accepted = 0;
    ASSERT_EQ(device.Write(Bytes{0xD2}, accepted), vusb::Status::Ok);
    EXPECT_EQ(device.Read(512, 10000).outcome, ReadOutcome::Data);
    // The write succeeds although the probe leaves on it; the loss shows in HasLeft and the next
    // read, and a later write gives NoDevice.
    EXPECT_EQ(device.Write(Bytes{0xD7}, accepted), vusb::Status::Ok);
    EXPECT_TRUE(device.HasLeft());
    EXPECT_EQ(device.Read(512, 10000).outcome, ReadOutcome::Error);
    EXPECT_EQ(device.Write(Bytes{0xD2}, accepted), vusb::Status::NoDevice);
}

TEST(SimUsbDeviceTest, RequestsBeyondThePacketCountWaitUntilAReplyIsRead) {
    for (ProbeSpec spec : {Hid(), Bulk()}) {
        spec.info.packetCount = 4;
        SimUsbDevice device(1, spec);
        uint32_t accepted = 0;
        const auto info = [&](uint8_t id) {
            const Bytes request{0x00, id};
            return device.Write(device.IsHid() ? HidReport(request) : request, accepted);
        };
        for (uint8_t id : {0x01, 0x02, 0xFE, 0xFF, 0x04}) {
            ASSERT_EQ(info(id), vusb::Status::Ok);
        }
        EXPECT_EQ(device.Firmware().RequestCount(), 4u);
        EXPECT_EQ(device.HeldRequests(), 1u) << "the fifth waits in the endpoint";
        // DAP_TransferAbort is seen on arrival, even with the buffers full.
        ASSERT_EQ(device.Write(device.IsHid() ? HidReport({0x07}) : Bytes{0x07}, accepted), vusb::Status::Ok);
        // The abort takes the count from 4 to 5 without freeing a buffer, so the held request
        // stays held.
        EXPECT_EQ(device.Firmware().RequestCount(), 5u);
        EXPECT_EQ(device.HeldRequests(), 1u);
        const std::vector<uint8_t> ids{0x01, 0x02, 0xFE, 0xFF, 0x04};
        for (size_t i = 0; i < ids.size(); ++i) {
            const DeviceRead read = device.Read(512, 0);
            ASSERT_EQ(read.outcome, ReadOutcome::Data);
            EXPECT_EQ(read.bytes[0], 0x00);
            if (i == 0) {
                EXPECT_EQ(device.HeldRequests(), 0u) << "a read makes room";
                // Reading one reply frees one buffer, the held request goes in, and the count
                // reaches 6: five info requests and the abort.
                EXPECT_EQ(device.Firmware().RequestCount(), 6u);
            }
        }
        // Five replies for six requests: the abort gives none of its own.
        EXPECT_EQ(device.Read(512, 0).outcome, ReadOutcome::Nothing);
    }
}

}  // namespace
}  // namespace qz::sim
