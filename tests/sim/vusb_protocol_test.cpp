// The virtual bus's wire format: round trips, and refusal of anything cut short or inflated.
#include <gtest/gtest.h>

#include "vusb/vusb_protocol.h"

namespace qz::vusb {
namespace {

TEST(VusbProtocolTest, AMessageSurvivesARoundTrip) {
    Message m;
    m.header = {Op::BulkIn, Status::Overflow, Transport::Bulk, 7, 0x82, 10000, 512};
    m.payload = {1, 2, 3};
    const auto bytes = EncodeMessage(m);
    ASSERT_EQ(bytes.size(), kHeaderSize + 3);
    const auto back = DecodeMessage(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.op, Op::BulkIn);
    EXPECT_EQ(back->header.status, Status::Overflow);
    EXPECT_EQ(back->header.arg2, 512u);
    EXPECT_EQ(back->payload, m.payload);
}

TEST(VusbProtocolTest, AMessageWhosePayloadLengthDisagreesIsRefused) {
    Message m;
    m.payload = {1, 2, 3};
    auto bytes = EncodeMessage(m);
    bytes.pop_back();
    EXPECT_FALSE(DecodeMessage(bytes));
    bytes.push_back(3);
    bytes.push_back(4);
    EXPECT_FALSE(DecodeMessage(bytes));
    EXPECT_FALSE(DecodeMessage(std::vector<uint8_t>(kHeaderSize - 1, 0)));
}

// The packet path reuses one request buffer and one reply message: a short message after a long
// one must carry nothing of the long one.
TEST(VusbProtocolTest, ReusedBuffersHoldOnlyTheLatestMessage) {
    Message longer;
    longer.header = {Op::HidWrite, Status::Ok, Transport::Hid, 1, 0, 0, 0};
    longer.payload.assign(64, 0xAA);
    Message shorter;
    shorter.header = {Op::HidRead, Status::Nothing, Transport::Hid, 2, 65, 3000, 0};
    shorter.payload = {5};

    std::vector<uint8_t> sent;
    EncodeMessageInto(longer.header, longer.payload, sent);
    EncodeMessageInto(shorter.header, shorter.payload, sent);
    EXPECT_EQ(sent, EncodeMessage(shorter));

    Message reply = longer;
    ASSERT_TRUE(DecodeMessageInto(sent, reply));
    EXPECT_EQ(reply.header.op, Op::HidRead);
    EXPECT_EQ(reply.header.status, Status::Nothing);
    EXPECT_EQ(reply.header.arg1, 3000u);
    EXPECT_EQ(reply.payload, shorter.payload);

    sent.pop_back();
    EXPECT_FALSE(DecodeMessageInto(sent, reply));
}

TEST(VusbProtocolTest, DeviceRecordsRoundTripAndACutRecordIsRefused) {
    DeviceRecord a;
    a.id = 3;
    a.transport = Transport::Hid;
    a.vendorId = 0xFFFE;
    a.productId = 0x068F;
    a.serialIndex = 3;
    a.serialReadable = false;
    a.inReportLength = 65;
    a.outReportLength = 65;
    a.serial = "ABC";
    DeviceRecord b;
    b.id = 4;
    b.serial = "";
    std::vector<uint8_t> bytes;
    EncodeDevice(bytes, a);
    EncodeDevice(bytes, b);
    const auto devices = DecodeDevices(bytes);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 2u);
    EXPECT_EQ((*devices)[0].serial, "ABC");
    EXPECT_FALSE((*devices)[0].serialReadable);
    EXPECT_EQ((*devices)[0].productId, 0x068F);
    EXPECT_EQ((*devices)[1].id, 4u);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        const auto partial = DecodeDevices(shorter);
        // Either a clean prefix of whole records or a refusal, never a record read past the end.
        if (partial) {
            EXPECT_LE(partial->size(), 1u);
        }
    }
}

}  // namespace
}  // namespace qz::vusb
