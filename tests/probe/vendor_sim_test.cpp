// The probe's vendor commands end to end: the family through the probe library to the simulated
// probe, over HID reports and bulk packets.
#include <gtest/gtest.h>

#include <vector>

#include "probe/vendor/vendor_commands.h"
#include "sim/firmware/probe_vendor_model.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::probe;
using qz::probe::testing::Probe;
using qz::probe::testing::ProbeLibraryTest;
using qz::probe::testing::ScenarioOf;
using qz::probe::testing::SerialBuffers;
using qz::sim::ProbeVendorModel;
using qz::sim::testing::SimFixture;
using Bytes = std::vector<uint8_t>;

constexpr const char* kSerial = "P1";

// The default chip answers that the tests below expect. The second memory block holds 12 bytes,
// 0x1FFFF7E8 to 0x1FFFF7F3. The two restart entries name different serials, so a test can tell
// which of them a reset used.
const char* kVendorCommands = R"("vendorCommands": {
    "state": 3, "firmwareVersion": 10,
    "uid": ["0x11223344", "0x55667788", "0x99AABBCC", "0xDDEEFF00"],
    "memory": [{"address": "0x0800901C", "bytes": "4D 00 00 00"},
               {"address": "0x1FFFF7E8", "bytes": "01 02 03 04 05 06 07 08 09 0A 0B 0C"}],
    "restartAs": {"transport": "bulk", "serial": "AGAIN"},
    "upgradeRestartAs": {"transport": "hid", "pid": "0xF003", "serial": "BOOT"}})";

// The parameter is the transport name, "hid" or "bulk", so every TEST_P here runs once over each
// transport with the same expectations unless it asks GetParam().
class ProbeVendorSimTest : public ProbeLibraryTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The simulator must exist before OpenProbe looks for the serial. An `extra` given by a test
    // replaces the default block instead of adding to it, so such a test has none of the memory,
    // uid or restart entries above.
    void Start(const std::string& extra = kVendorCommands) {
        sim_ = std::make_unique<SimFixture>(ScenarioOf({Probe(GetParam(), kSerial, extra)}));
        OpenProbe(kSerial);
    }
    // Runs `f` on the simulated probe's own state, inside WithBus, and hands back its result. The
    // lookup goes by kSerial and is dereferenced at once, so call it while the probe is still on
    // the bus under that serial, not after a reset.
    template <class F>
    auto WithModel(F f) {
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            return f(bus.FindBySerial(kSerial)->Firmware().State<ProbeVendorModel>());
        });
    }
    // The buffer starts as 0xEE, a value the expected data does not contain, so a refused read
    // shows whether anything was copied. A wrong result is reported without stopping the test, and
    // the buffer is returned either way.
    Bytes Read(uint32_t address, uint16_t length, int32_t expected = 0) {
        Bytes out(length, 0xEE);
        EXPECT_EQ(ProbeCmdReadMemory(address, length, out.data()), expected);
        return out;
    }

    std::unique_ptr<SimFixture> sim_;
};

TEST_P(ProbeVendorSimTest, StateVersionAndUidComeFromTheProbe) {
    Start();
    int32_t state = -1;
    EXPECT_EQ(ProbeGetState(state), 0);
    EXPECT_EQ(state, 3);
    uint32_t version = 0;
    EXPECT_EQ(ProbeCmdGetFirmwareVersion(version), 0);
    EXPECT_EQ(version, 10u);
    uint32_t uid[4] = {};
    EXPECT_EQ(ProbeCmdGetUid(uid), 0);
    EXPECT_EQ(uid[0], 0x11223344u);
    EXPECT_EQ(uid[3], 0xDDEEFF00u);
}

TEST_P(ProbeVendorSimTest, MemoryReadsReturnTheProbesBytes) {
    Start();
    EXPECT_EQ(Read(0x0800901C, 4), (Bytes{0x4D, 0, 0, 0}));
    EXPECT_EQ(Read(0x1FFFF7E8, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The read starts 0x1C bytes below the block at 0x0800901C, so the block's first byte lands at
    // index 0x1C and the bytes before it belong to no configured block.
    const Bytes whole = Read(0x08009000, 62);
    EXPECT_EQ(whole[0x1C], 0x4D);
    EXPECT_EQ(whole[0], 0xFF) << "erased flash around the block";
    // Eight bytes from 0x1FFFF7F0 end at 0x1FFFF7F7, four past the block's last byte. The first
    // four exist, yet the read is refused as a whole.
    EXPECT_EQ(Read(0x1FFFF7F0, 8, 0x20000002), Bytes(8, 0xEE))
        << "runs past the block: refused, nothing copied";
}

TEST_P(ProbeVendorSimTest, StorageIsErasedWrittenInWordsAndReadBack) {
    Start();
    const uint32_t base = 0x08040000;
    // 59 bytes make one write of 56 and a rest of 3 that does not fill a word. The values run from
    // 0x80 to 0xBA, so none of them can be mistaken for the 0xFF of padding or erased flash.
    Bytes data(59);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x80 + i);
    ASSERT_EQ(ProbeCmdEraseStorage(base), 0);
    ASSERT_EQ(ProbeCmdWriteStorage(base, 56, data.data()), 0);
    ASSERT_EQ(ProbeCmdWriteStorage(base + 56, 3, data.data() + 56), 0);
    // Of the three 0xFF bytes, index 59 is the padding that completes the word. Indexes 60 and 61
    // lie after the last written word and are still erased.
    Bytes expected = data;
    expected.insert(expected.end(), 3, 0xFF);  // the last word's padding
    EXPECT_EQ(Read(base, 62), expected);

    EXPECT_EQ(ProbeCmdWriteStorage(base, 4, data.data() + 4), 0x20000003) << "not erased";
    // base + 0x7FF is the last address of the unit that starts at base, so this erase must also
    // clear the first bytes, which the next read checks.
    ASSERT_EQ(ProbeCmdEraseStorage(base + 0x7FF), 0) << "any address of the 2 KB unit";
    EXPECT_EQ(Read(base, 4), Bytes(4, 0xFF));
    EXPECT_EQ(ProbeCmdWriteStorage(0x20000000, 4, data.data()), 0x20000002) << "outside the storage";
}

TEST_P(ProbeVendorSimTest, TheExternalStorageFromAddressZeroTakesTheFileData) {
    Start();
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ProbeCmdEraseStorage(0x1000), 0);
    // The eight bytes end at 0x1FFF, the last address of the 4 KB that begin at the erased address
    // 0x1000.
    ASSERT_EQ(ProbeCmdWriteStorage(0x1FF8, 8, data.data()), 0);
    // The content is taken from the model directly, so the check does not depend on the read
    // command.
    EXPECT_EQ(WithModel([](ProbeVendorModel& m) { return m.ReadStorage(0x1FF8, 8); }), data);
}

TEST_P(ProbeVendorSimTest, LimitKeyUpgradeModeAndFileUpdateReachTheProbe) {
    Start();
    EXPECT_EQ(ProbeCmdBeginFileUpdate(), 0);
    EXPECT_EQ(ProbeCmdSetDownloadLimit(1000), 0);
    EXPECT_EQ(ProbeCmdSetKey(), 0);
    // The upgrade command has one function per transport. GetParam() is wrapped in std::string
    // because comparing two `const char*` would compare pointers, not text.
    EXPECT_EQ(std::string(GetParam()) == "hid" ? ProbeCmdSetUpgradeMode() : ProbeCmdSetUpgradeModeBulk(), 0);
    WithModel([](ProbeVendorModel& m) {
        EXPECT_EQ(m.fileUpdatesBegun, 1u);
        EXPECT_EQ(m.downloadLimit, 1000u);
        EXPECT_TRUE(m.keySet);
        EXPECT_TRUE(m.upgradeMode);
        return 0;
    });
}

TEST_P(ProbeVendorSimTest, ResetDropsTheProbeOffTheBusAndCountsAsSuccess) {
    Start();
    EXPECT_EQ(ProbeCmdReset(), 0);
    EXPECT_EQ(ProbeCmdSetKey(), 0x20000400) << "the probe is gone";
    SerialBuffers buffers;
    // A count of 1 shows that the old entry is gone and the restarted one has taken its place.
    // restartAs makes it a bulk probe in both runs, whatever the parameter; its serial is read at
    // 10, the hid bootloader's in the next test at 0.
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(buffers.Text(10), "AGAIN") << "it restarts as itself";
}

TEST_P(ProbeVendorSimTest, ResetInUpgradeModeBringsTheBootloader) {
    Start();
    // Upgrade mode has to be set before the reset: it makes the probe come back as
    // upgradeRestartAs instead of restartAs.
    ASSERT_EQ(ProbeCmdSetUpgradeMode(), 0);
    EXPECT_EQ(ProbeCmdReset(), 0);
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(buffers.Text(0), "BOOT");
}

TEST_P(ProbeVendorSimTest, AProbeStatusComesBackAsTheTransportWord) {
    // A non-zero status is returned added to 0x20000000: status 3 for the erase command 0xD3 gives
    // 0x20000003, and status 4 for the state command 0xDB gives 0x20000004. The output variable
    // keeps its old value.
    Start(R"("vendorStatusByCommand": {"0xD3": 3, "0xDB": 4})");
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 0x20000003);
    int32_t state = -1;
    EXPECT_EQ(ProbeGetState(state), 0x20000004);
    EXPECT_EQ(state, -1);
}

TEST_P(ProbeVendorSimTest, TheRequestOnTheWireIsTheSixtyFourBytes) {
    Start();
    // Opening the probe may already have left traffic in the trace, so it is cleared for the count
    // of one write below.
    sim_->ClearTrace();
    const uint8_t data[] = {0xA1, 0xA2, 0xA3};
    ASSERT_EQ(ProbeCmdWriteStorage(0x08040000, 3, data), 0);
    // Command 0xD5, then the address 0x08040000 with its low byte first (00 00 04 08), then the
    // length as 04 00: the 3 data bytes are rounded up to a whole word. The rest is 0xFF up to 64
    // bytes, which also supplies the padding byte. Over HID the report id makes it 65.
    Bytes expected = {0xD5, 0x00, 0x00, 0x04, 0x08, 0x04, 0x00, 0xA1, 0xA2, 0xA3};
    expected.resize(64, 0xFF);
    if (std::string(GetParam()) == "hid")
        expected.insert(expected.begin(), 0x00);  // the report id
    const auto writes = sim_->Writes(kSerial);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], expected);
}

// Occurrences are counted from 1 and separately for each command, so the three erases do not use
// up the fault set for the first state request. A reply echoing another command gives 1, not a
// status word, and leaves `state` alone.
TEST_P(ProbeVendorSimTest, AFaultHitsOnlyItsOccurrenceOfTheCommand) {
    Start(R"("vendorCommands": {"faults": [{"command": "0xD3", "nth": 2, "status": 5},
                                           {"command": "0xDB", "nth": 1, "echo": "0xDA"}]})");
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 0);
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 0x20000005);
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 0);
    int32_t state = -1;
    EXPECT_EQ(ProbeGetState(state), 1) << "another command's echo";
    EXPECT_EQ(state, -1);
    EXPECT_EQ(ProbeGetState(state), 0);
}

TEST_P(ProbeVendorSimTest, TheProbesOwnFirmwareIsNeitherErasedNorWritten) {
    Start();
    const uint8_t data[] = {1, 2, 3, 4};
    EXPECT_EQ(ProbeCmdEraseStorage(0x08009000), 0x20000004);
    // 0x0803FFFC is the last word below 0x08040000, where the storage used by the other tests
    // starts, so this write probes the border. The refusal differs from the 0x20000002 given for
    // an address outside the storage.
    EXPECT_EQ(ProbeCmdWriteStorage(0x0803FFFC, 4, data), 0x20000004);
    EXPECT_EQ(Read(0x0800901C, 4), (Bytes{0x4D, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Transports, ProbeVendorSimTest, ::testing::Values("hid", "bulk"),
                         [](const auto& info) { return std::string(info.param); });

// A bulk probe's reply is as long as the probe made it; one without its status byte is no success.
TEST(ProbeVendorShortReplyTest, AReplyOneByteShortFails) {
    qz::platform::SetSleepScale(0.0);
    // Each of the five commands gets its first reply cut to one byte, leaving no status to read.
    // The calls must then return 1 instead of taking the missing byte for success.
    SimFixture sim(ScenarioOf({Probe("bulk", kSerial, R"("vendorCommands": {"faults": [
        {"command": "0xD3", "nth": 1, "replyBytes": 1}, {"command": "0xD5", "nth": 1, "replyBytes": 1},
        {"command": "0xD8", "nth": 1, "replyBytes": 1}, {"command": "0xD9", "nth": 1, "replyBytes": 1},
        {"command": "0xDA", "nth": 1, "replyBytes": 1}]})")}));
    // There is no fixture here, so the test itself goes through initialising, enumerating,
    // selecting by serial and opening, and must undo the first step at the end.
    ASSERT_EQ(QZDAP_DLL_Init(), 1);
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    ASSERT_EQ(HIDDev_SelectIndex(kSerial), 0u);
    ASSERT_EQ(HIDDev_Open(), 0u);
    const uint8_t data[] = {1, 2, 3, 4};
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 1);
    EXPECT_EQ(ProbeCmdWriteStorage(0x08040000, 4, data), 1);
    EXPECT_EQ(ProbeCmdSetDownloadLimit(10), 1);
    EXPECT_EQ(ProbeCmdSetKey(), 1);
    EXPECT_EQ(ProbeCmdSetUpgradeModeBulk(), 1);
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 0) << "the next reply is whole";
    QZDAP_DLL_DeInit();
}

TEST(ProbeVendorNoProbeTest, WithoutAnOpenProbeNothingIsSentAndNothingSucceeds) {
    SimFixture sim(ScenarioOf({Probe("bulk", kSerial)}));
    ASSERT_EQ(QZDAP_DLL_Init(), 1);
    int32_t state = -1;
    EXPECT_EQ(ProbeGetState(state), 0x20000001);
    EXPECT_EQ(ProbeCmdEraseStorage(0x08040000), 0x20000001);
    // The simulated probe is present but was never opened, so the calls must be refused before any
    // request reaches the wire.
    EXPECT_TRUE(sim.Writes().empty());
    QZDAP_DLL_DeInit();
}

}  // namespace
