// Listing probes on both transports: counts, buffers, the product tables, serial texts.
#include "probe/probe_session.h"
#include "probe_test_support.h"

#include <cstdlib>

namespace qz::probe::testing {
namespace {

// Runs the probe listing against simulated buses and checks three results together: the returned
// count, the caller's serial buffers and the session table that selecting and opening work from.
// Slots 0 to 9 belong to hid probes and 10 to 19 to bulk probes, so a slot number also tells the
// transport. A test builds its bus as scenario text, lists it, and only then selects or opens,
// because those calls act on the latest list. Some tests write to Session() directly to set up
// states that the exported calls do not produce.
class DeviceListTest : public ProbeLibraryTest {};

// The name becomes the suffix of the generated test name, so it has to be unique and made of
// letters and digits.
struct EmptyBusCase {
    const char* name;
    std::string scenario;
};

class NoProbeTest : public ProbeLibraryTest, public ::testing::WithParamInterface<EmptyBusCase> {};

TEST_P(NoProbeTest, GivesMinusOneAndLeavesTheBuffersUntouched) {
    SimFixture sim(GetParam().scenario);
    // The fill of 'x' tells an untouched buffer from a cleared one. A listing that finds something
    // zeroes its unused slots, but one that returns -1 must not write at all.
    SerialBuffers buffers('x');
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), -1);
    for (size_t i = 0; i < QZDAP_SERIAL_SLOTS; ++i)
        EXPECT_TRUE(buffers.AllBytesAre(i, 'x')) << "buffer " << i;
}

// The last case uses 0x068F, which is listed for a hid probe. On bulk it must not count, because
// each transport has its own product table.
INSTANTIATE_TEST_SUITE_P(
    EmptyBuses, NoProbeTest,
    ::testing::Values(
        EmptyBusCase{"NothingOnTheBus", ScenarioOf({})},
        EmptyBusCase{"HidProbeOfAnotherProduct", ScenarioOf({Probe("hid", "H1", {}, "0x1234")})},
        EmptyBusCase{"BulkProbeOfAnotherVendor", ScenarioOf({Probe("bulk", "B1", R"("vid": "0x1234")")})},
        EmptyBusCase{"BulkProductIdOfTheHidTable", ScenarioOf({Probe("bulk", "B1", {}, "0x068F")})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceListTest, TwoHidAndOneBulkProbeFillBuffersZeroOneAndTenAndZeroTheRest) {
    // The bulk probe sits between the two hid probes on purpose. Each transport numbers its own
    // slots, so HID-B lands in 1 and not in 2.
    SimFixture sim(ScenarioOf({Probe("hid", "HID-A"), Probe("bulk", "BULK-A"), Probe("hid", "HID-B")}));
    SerialBuffers buffers('x');
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 3);
    EXPECT_EQ(buffers.Text(0), "HID-A");
    EXPECT_EQ(buffers.Text(1), "HID-B");
    EXPECT_EQ(buffers.Text(10), "BULK-A");
    for (size_t i : {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
        EXPECT_TRUE(buffers.AllBytesAre(i, 0)) << "buffer " << i;
    }
}

TEST_F(DeviceListTest, ElevenProbesOfOneTransportListTen) {
    // Each transport has ten slots. P0 to P9 fill them and P10 is dropped, so the count is 10 and
    // P9 is in slot 9 for hid or 19 for bulk.
    for (const char* transport : {"bulk", "hid"}) {
        std::vector<std::string> probes;
        for (int i = 0; i < 11; ++i)
            probes.push_back(Probe(transport, "P" + std::to_string(i)));
        SimFixture sim(ScenarioOf(probes));
        SerialBuffers buffers;
        EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 10) << transport;
        const size_t base = std::string(transport) == "bulk" ? 10 : 0;
        EXPECT_EQ(buffers.Text(base + 9), "P9");
        EXPECT_EQ(HIDDev_SelectIndex("P10"), 1u) << "the eleventh probe is not listed";
    }
}

struct ProductCase {
    const char* transport;
    const char* vid;  // empty: the probe vendor id
    const char* pid;
    bool listed;
};

class ProductTableTest : public ProbeLibraryTest, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(ProductTableTest, OnlyTheProductIdsOfTheTablesAreListed) {
    const ProductCase& c = GetParam();
    // An empty vid adds no field, so the scenario's default vendor id applies. "0xC251" gives the
    // text "vid": "0xC251".
    const std::string vid = c.vid[0] ? std::string(R"("vid": ")") + c.vid + "\"" : "";
    SimFixture sim(ScenarioOf({Probe(c.transport, "S1", vid, c.pid)}));
    SerialBuffers buffers;
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), c.listed ? 1 : -1);
}

// Vendor and product must match as a pair: 0x0204 is listed under 0x0D28 but not under the default
// vendor, and 0xC251 is accepted with 0xF001 but not with 0x068F.
INSTANTIATE_TEST_SUITE_P(
    Tables, ProductTableTest,
    ::testing::Values(ProductCase{"hid", "", "0x068F", true}, ProductCase{"hid", "", "0xF001", true},
                      ProductCase{"hid", "", "0xF002", true}, ProductCase{"hid", "", "0x058F", true},
                      ProductCase{"hid", "0xC251", "0xF001", true}, ProductCase{"hid", "", "0x078F", true},
                      ProductCase{"hid", "0x0D28", "0x0204", true}, ProductCase{"hid", "", "0xF003", true},
                      ProductCase{"hid", "", "0x0204", false}, ProductCase{"hid", "0xC251", "0x068F", false},
                      ProductCase{"hid", "", "0x0497", false}, ProductCase{"bulk", "", "0x0497", true},
                      ProductCase{"bulk", "", "0x0797", true}, ProductCase{"bulk", "", "0x0697", true},
                      ProductCase{"bulk", "", "0x0698", true}, ProductCase{"bulk", "", "0x0498", false},
                      ProductCase{"bulk", "0x0D28", "0x0497", false}));

TEST_F(DeviceListTest, ProbesKeepTheBusOrderAndAnEmptySerialIsListed) {
    // Z9 ahead of A1 would expose any sorting. The two empty serials still take a slot and count,
    // which makes 4.
    SimFixture sim(ScenarioOf({Probe("hid", "Z9"), Probe("hid", ""), Probe("hid", "A1"), Probe("bulk", "")}));
    SerialBuffers buffers('x');
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 4);
    EXPECT_EQ(buffers.Text(0), "Z9");
    EXPECT_EQ(buffers.Text(1), "");
    EXPECT_EQ(buffers.Text(2), "A1");
    EXPECT_EQ(buffers.Text(10), "");
    EXPECT_EQ(HIDDev_SelectIndex(""), 1u) << "an empty text never selects";
    // A1 stands behind the empty entry in slot 1, so the search must not stop at an empty text.
    EXPECT_EQ(HIDDev_SelectIndex("A1"), 0u);
    EXPECT_STREQ(HIDDev_GetCurDeviceSN(), "A1");
}

TEST_F(DeviceListTest, ProbesWhoseSerialCannotBeReadAreSkipped) {
    const std::string unreadable = R"("faults": {"serialUnreadable": true})";
    // The unreadable probe comes first on each transport. The readable one must move up to slot 0
    // or 10, leaving no gap.
    SimFixture sim(ScenarioOf({Probe("hid", "H1", unreadable), Probe("hid", "H2"),
                               Probe("bulk", "B1", unreadable), Probe("bulk", "B2")}));
    SerialBuffers buffers;
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 2);
    EXPECT_EQ(buffers.Text(0), "H2");
    EXPECT_EQ(buffers.Text(10), "B2");
}

struct BusFaultCase {
    const char* fault;
    // The whole captured output is compared, so the carriage return and line feed are part of the
    // text.
    const char* message;
};

class BulkBusFaultTest : public ProbeLibraryTest, public ::testing::WithParamInterface<BusFaultCase> {};

TEST_P(BulkBusFaultTest, PrintsItsMessageAndStillListsHidProbes) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1"), Probe("bulk", "B1")},
                              std::string("{\"") + GetParam().fault + "\": true}"));
    SerialBuffers buffers;
    ::testing::internal::CaptureStdout();
    // The count is kept in a variable so that the listing runs while the output is being captured
    // and before it is compared.
    const int32_t count = HIDDev_GetDeviceNum(buffers.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().message);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffers.Text(0), "H1");
    // B1 is still on the bus, but it cannot be listed, so its slot is cleared like that of an
    // absent probe.
    EXPECT_TRUE(buffers.AllBytesAre(10, 0));
}

INSTANTIATE_TEST_SUITE_P(Faults, BulkBusFaultTest,
                         ::testing::Values(BusFaultCase{"libusbInitFails", "Libusb init failed\r\n"},
                                           BusFaultCase{"deviceListFails", "no usb dev on bus\r\n"}));

TEST_F(DeviceListTest, AnUnreachableSimulatorSocketIsNamedNotCalledALibusbFailure) {
    const char* previous = std::getenv("QZDAP_VUSB");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    const std::string missing = "/nonexistent-qzsim-dir/bus.sock";
    setenv("QZDAP_VUSB", missing.c_str(), 1);
    SerialBuffers buffers;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot list the probes: the simulator socket " + missing +
                  " cannot be reached: No such file or directory\r\n");
    // The checks above use EXPECT, which carries on after a failure, so this restore is reached.
    // An unset variable is removed again and not left set to an empty text.
    if (previous)
        setenv("QZDAP_VUSB", saved.c_str(), 1);
    else
        unsetenv("QZDAP_VUSB");
}

TEST_F(DeviceListTest, ARescanClearsTheSerialsOfProbesThatAreGone) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1"), Probe("hid", "H2"), Probe("bulk", "B1")}));
    SerialBuffers first;
    ASSERT_EQ(HIDDev_GetDeviceNum(first.get()), 3);
    // H1 stays on the bus so that the rescan succeeds. With no probe left it would return -1 and
    // leave the buffers alone, and the clearing could not be seen.
    sim.Sim().WithBus([](qz::sim::UsbBus& bus) {
        bus.RemoveProbe("H2");
        bus.RemoveProbe("B1");
    });
    SerialBuffers second('x');
    EXPECT_EQ(HIDDev_GetDeviceNum(second.get()), 1);
    EXPECT_TRUE(second.AllBytesAre(1, 0));
    EXPECT_TRUE(second.AllBytesAre(10, 0));
    EXPECT_EQ(HIDDev_SelectIndex("H2"), 1u);
    EXPECT_EQ(HIDDev_SelectIndex("B1"), 1u);
    // The session table is checked as well, because a failed select alone does not prove that the
    // old text is gone.
    EXPECT_STREQ(Session().serialTable[1].data(), "");
    EXPECT_STREQ(Session().serialTable[10].data(), "");
}

TEST_F(DeviceListTest, SelectIndexSearchesOnlyListedProbes) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1"), Probe("bulk", "B1")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 2);
    // A text left in an unlisted slot (as an older library kept them) must not be found.
    std::snprintf(Session().serialTable[3].data(), QZDAP_SERIAL_SIZE, "GHOST");
    // Slot 12 does for the bulk range what slot 3 does for hid. One probe is listed on each
    // transport, so the search may look at slots 0 and 10 only.
    std::snprintf(Session().serialTable[12].data(), QZDAP_SERIAL_SIZE, "GHOST2");
    EXPECT_EQ(HIDDev_SelectIndex("GHOST"), 1u);
    EXPECT_EQ(HIDDev_SelectIndex("GHOST2"), 1u);
    EXPECT_EQ(HIDDev_SelectIndex("B1"), 0u);
    EXPECT_EQ(Session().currentDeviceIndex, 10);
    EXPECT_EQ(HIDDev_SelectIndex("b1"), 1u) << "the comparison is case-sensitive";
}

TEST_F(DeviceListTest, OpeningIndexZeroWithOnlyABulkProbeOpensBulkProbeZero) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(HIDDev_Open(), 0u);
    // Opening falls back to the transport that has a probe and stores the corrected slot, so later
    // queries agree with what is open. Type 1 is bulk and 0 is hid.
    EXPECT_EQ(Session().currentDeviceIndex, 10);
    EXPECT_EQ(HIDDev_GetUSBType(), 1);
    EXPECT_STREQ(HIDDev_GetCurDeviceSN(), "B1");
}

TEST_F(DeviceListTest, OpeningIndexTenWithOnlyAHidProbeOpensHidProbeZero) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    // The index is set by hand because selecting finds listed probes only and could not give 10
    // here.
    Session().currentDeviceIndex = 10;
    EXPECT_EQ(HIDDev_Open(), 0u);
    EXPECT_EQ(Session().currentDeviceIndex, 0);
    EXPECT_EQ(HIDDev_GetUSBType(), 0);
}

TEST_F(DeviceListTest, TheProbeVendorIdIsASetting) {
    SimFixture sim(ScenarioOf({Probe("bulk", "DEFAULT"), Probe("hid", "OTHER", R"("vid": "0x1209")")}));
    SerialBuffers buffers;
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(buffers.Text(10), "DEFAULT");
    // The setting is read at each listing: the same bus now yields OTHER alone, since the new
    // vendor id replaces the default one.
    setenv("QZDAP_VENDOR_ID", "0x1209", 1);
    const int32_t count = HIDDev_GetDeviceNum(buffers.get());
    // Unset before the checks so that the setting does not reach later tests.
    unsetenv("QZDAP_VENDOR_ID");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffers.Text(0), "OTHER");
}

TEST_F(DeviceListTest, QueriesBeforeAnyListAnswerTheirMissingObjectValues) {
    EXPECT_EQ(HIDDev_GetUSBType(), -1);
    EXPECT_EQ(HIDDev_GetCurDeviceSN(), nullptr);
    char out[2] = {'x', 'x'};
    EXPECT_EQ(HIDDev_Product(0, out, 2), 1u);
    EXPECT_EQ(HIDDev_SelectIndex("A"), 1u);
    // Closing with nothing open counts as success, unlike the other calls here, which report the
    // missing list.
    EXPECT_EQ(HIDDev_Close(), 0u);
}

}  // namespace
}  // namespace qz::probe::testing
