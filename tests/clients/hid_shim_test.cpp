// The hidapi stand-in against the in-process simulator: what OpenOCD and pyOCD call, with
// the results hidapi gives them on real hardware.
#include "sim/hidapi_shim/hid_shim.h"
#include "sim/testing/sim_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz::sim::hidshim {
namespace {

// JSON has no hexadecimal numbers, so the ids are decimal: 4660 is 0x1234 and 1679 is 0x068F. The
// shared vendor id means a filter on it alone must still leave out the bulk probe.
constexpr const char* kTwoHidOneBulk = R"({"probes": [
    {"transport": "hid", "serial": "HID-A", "vid": 4660, "pid": 1679},
    {"transport": "hid", "serial": "HID-B", "vid": 4660, "pid": 1680},
    {"transport": "bulk", "serial": "BULK-C", "vid": 4660, "pid": 1175}]})";

// 64 bytes of report data plus the report id in front.
constexpr size_t kReportWithId = 65;

// The copies are shallow: their string pointers still refer to the list's strings, so the list
// must not be freed before the copies are done with.
std::vector<hid_device_info> Listed(hid_device_info* list) {
    std::vector<hid_device_info> out;
    for (hid_device_info* d = list; d; d = d->next) {
        out.push_back(*d);
    }
    return out;
}

// One CMSIS-DAP command in a 65-byte output report (report id 0), and its reply.
std::vector<uint8_t> Exchange(hid_device* device, std::vector<uint8_t> command) {
    std::array<unsigned char, kReportWithId> report{};
    // Byte 0 stays 0 as the report id, which leaves room for at most 64 command bytes; the unused
    // rest remains zero.
    std::copy(command.begin(), command.end(), report.begin() + 1);
    EXPECT_EQ(Write(device, report.data(), report.size()), static_cast<int>(report.size()));
    std::array<unsigned char, kReportWithId> reply{};
    int got = ReadTimeout(device, reply.data(), reply.size(), 1000);
    // A failed read returns a negative number, which is raised to 0 here and gives an empty reply,
    // not an invalid range.
    return std::vector<uint8_t>(reply.begin(), reply.begin() + std::max(got, 0));
}

TEST(HidShim, EnumerateListsHidProbesOnlyWithSerialsAndCmsisDapProduct) {
    testing::SimFixture sim(kTwoHidOneBulk);
    hid_device_info* list = Enumerate(0, 0);
    std::vector<hid_device_info> devices = Listed(list);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(std::wstring(devices[0].serial_number), L"HID-A");
    EXPECT_EQ(devices[0].vendor_id, 4660);
    EXPECT_EQ(devices[0].product_id, 1679);
    EXPECT_EQ(std::wstring(devices[1].serial_number), L"HID-B");
    for (const hid_device_info& d : devices) {
        EXPECT_NE(std::wstring(d.product_string).find(L"CMSIS-DAP"), std::wstring::npos);
        EXPECT_EQ(d.interface_number, 0);
        EXPECT_EQ(d.bus_type, HID_API_BUS_USB);
    }
    FreeEnumeration(list);
}

TEST(HidShim, EnumerateFiltersByVendorAndProduct) {
    testing::SimFixture sim(kTwoHidOneBulk);
    struct Case {
        uint16_t vid, pid;
        size_t count;
    };
    // Zero matches any id. {4660, 0} gives 2 and not 3, because the bulk probe with that vendor id
    // is not listed, while {4661, 0} matches nothing.
    for (const Case& c : {Case{4660, 1680, 1}, Case{4660, 0, 2}, Case{0, 1679, 1}, Case{4661, 0, 0}}) {
        hid_device_info* list = Enumerate(c.vid, c.pid);
        EXPECT_EQ(Listed(list).size(), c.count) << c.vid << ":" << c.pid;
        FreeEnumeration(list);
    }
}

TEST(HidShim, ProductTextComesFromTheEnvironmentWhenSet) {
    testing::SimFixture sim(kTwoHidOneBulk);
    setenv(kProductEnv, "Other CMSIS-DAP", 1);
    hid_device_info* list = Enumerate(0, 1679);
    // Unset before the first assertion, which could leave the test early and let the variable
    // reach later tests.
    unsetenv(kProductEnv);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::wstring(list->product_string), L"Other CMSIS-DAP");
    FreeEnumeration(list);
}

TEST(HidShim, UnreadableSerialIsListedWithoutSerial) {
    testing::SimFixture sim(
        R"({"probes": [{"transport": "hid", "serial": "X", "faults": {"serialUnreadable": true}}]})");
    hid_device_info* list = Enumerate(0, 0);
    ASSERT_NE(list, nullptr);
    // The missing serial is a null pointer, not an empty string, so a caller must test it before
    // building a string from it.
    EXPECT_EQ(list->serial_number, nullptr);
    FreeEnumeration(list);
}

TEST(HidShim, OpenPathWritesDapInfoAndReadsTheReply) {
    testing::SimFixture sim(kTwoHidOneBulk);
    hid_device_info* list = Enumerate(0, 1680);
    ASSERT_NE(list, nullptr);
    hid_device* device = OpenPath(list->path);
    // The path belongs to the list, so the list can be freed only once OpenPath has used it.
    FreeEnumeration(list);
    ASSERT_NE(device, nullptr);

    // A whole 64-byte input report comes back, without a report id.
    std::vector<uint8_t> packetSize = Exchange(device, {0x00, 0xFF});
    ASSERT_EQ(packetSize.size(), 64u);
    // The reply repeats the command 0x00, gives a length of 2, and then the packet size low byte
    // first: 0x40, 0x00 is 64.
    EXPECT_EQ(std::vector<uint8_t>(packetSize.begin(), packetSize.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x02, 0x40, 0x00}));
    std::vector<uint8_t> product = Exchange(device, {0x00, 0x02});
    ASSERT_GE(product.size(), 2u);
    EXPECT_EQ(product[0], 0x00);
    // The text follows the command and length bytes. Taking the smaller of the stated length and
    // the bytes received keeps a wrong length from reading past the reply.
    std::string text(product.begin() + 2,
                     product.begin() + 2 + std::min<size_t>(product[1], product.size() - 2));
    EXPECT_NE(text.find("CMSIS-DAP"), std::string::npos) << text;

    std::vector<std::vector<uint8_t>> writes = sim.Writes("HID-B");
    // Two exchanges make two writes, and the simulator sees each with its leading report id, so
    // the command begins at index 1.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].size(), kReportWithId);
    EXPECT_EQ(writes[0][0], 0x00);
    EXPECT_EQ(writes[0][1], 0x00);
    EXPECT_EQ(writes[0][2], 0xFF);
    Close(device);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST(HidShim, RepliesQueueBehindSeveralWritesInOrder) {
    // OpenOCD keeps up to the probe's packet count of commands in flight before reading.
    testing::SimFixture sim(kTwoHidOneBulk);
    hid_device* device = Open(4660, 1679, nullptr);
    ASSERT_NE(device, nullptr);
    // Both commands go out before any reply is read. Their answers differ in length, which shows
    // the order they come back in.
    for (uint8_t id : {0xFF, 0xFE}) {
        std::array<unsigned char, kReportWithId> report{0x00, 0x00, id};
        ASSERT_EQ(Write(device, report.data(), report.size()), static_cast<int>(kReportWithId));
    }
    std::array<unsigned char, kReportWithId> reply{};
    // More than two bytes are required, so that reply[1] is known to come from this read and not
    // from an earlier one.
    ASSERT_GT(ReadTimeout(device, reply.data(), reply.size(), 100), 2);
    EXPECT_EQ(reply[1], 2);  // packet size: two bytes
    ASSERT_GT(Read(device, reply.data(), reply.size()), 2);
    EXPECT_EQ(reply[1], 1);  // packet count: one byte
    Close(device);
}

TEST(HidShim, ReadWithNothingPendingReturnsZeroAtOnce) {
    testing::SimFixture sim(kTwoHidOneBulk);
    hid_device* device = Open(0, 0, L"HID-A");
    ASSERT_NE(device, nullptr);
    std::array<unsigned char, kReportWithId> reply{};
    // Zero means that no report was there, as opposed to the negative result of a failure. The
    // non-blocking Read below must make the same distinction.
    EXPECT_EQ(ReadTimeout(device, reply.data(), reply.size(), 3000), 0);
    ASSERT_EQ(SetNonblocking(device, 1), 0);
    EXPECT_EQ(Read(device, reply.data(), reply.size()), 0);
    Close(device);
}

TEST(HidShim, OpenBySerialPicksThatProbeAndUnknownSerialFails) {
    testing::SimFixture sim(kTwoHidOneBulk);
    hid_device* device = Open(4660, 0, L"HID-B");
    ASSERT_NE(device, nullptr);
    // The product id was left open as 0, so 1680 shows that the serial made the choice.
    EXPECT_EQ(GetDeviceInfo(device)->product_id, 1680);
    Close(device);
    // This probe is on the bus with the right vendor id, but its bulk transport keeps it from
    // being opened here.
    EXPECT_EQ(Open(4660, 0, L"BULK-C"), nullptr);
    // A failed open leaves no device to ask, so the reason is read through the null device.
    EXPECT_NE(std::wstring(Error(nullptr)), L"Success");
    EXPECT_EQ(OpenPath("vusb:999"), nullptr);
}

TEST(HidShim, StringsAreCopiedAndTruncatedToTheCallersRoom) {
    testing::SimFixture sim(kTwoHidOneBulk);
    hid_device* device = Open(0, 0, L"HID-A");
    ASSERT_NE(device, nullptr);
    std::array<wchar_t, 64> text{};
    ASSERT_EQ(GetSerialNumberString(device, text.data(), text.size()), 0);
    EXPECT_EQ(std::wstring(text.data()), L"HID-A");
    // The room is counted in wide characters and includes the terminator: 4 leaves three letters
    // and the closing zero.
    ASSERT_EQ(GetProductString(device, text.data(), 4), 0);
    EXPECT_EQ(std::wstring(text.data()), L"Zor");
    ASSERT_EQ(GetManufacturerString(device, text.data(), text.size()), 0);
    EXPECT_EQ(std::wstring(text.data()), kShimManufacturer);
    // With no room even for the terminator the call fails and does not report an empty string.
    EXPECT_EQ(GetSerialNumberString(device, text.data(), 0), -1);
    EXPECT_EQ(GetIndexedString(device, 1, text.data(), text.size()), -1);
    EXPECT_EQ(GetFeatureReport(device, nullptr, 0), -1);
    EXPECT_NE(std::wstring(Error(device)), L"Success");
    Close(device);
}

TEST(HidShim, DeviceThatLeftTheBusFailsReadsAndWrites) {
    testing::SimFixture sim(R"({"probes": [{"transport": "hid", "serial": "L",
        "faults": {"leaveBus": {"afterRequests": 1}}}]})");
    hid_device* device = Open(0, 0, L"L");
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> first = Exchange(device, {0x00, 0xFF});
    EXPECT_FALSE(first.empty());
    std::array<unsigned char, kReportWithId> report{0x00, 0x00, 0xFE};
    std::array<unsigned char, kReportWithId> reply{};
    // The loss may show up at the write or only at the read, so either one counts. If the write
    // already failed, the read is skipped.
    bool failed = Write(device, report.data(), report.size()) < 0 ||
                  ReadTimeout(device, reply.data(), reply.size(), 100) < 0;
    EXPECT_TRUE(failed);
    Close(device);
}

}  // namespace
}  // namespace qz::sim::hidshim
