// The probe's bootloaders against the simulated ones: the search, the exact reports of the
// commands, whole images written and run (the device coming back as the image it ran), and the
// faults a bootloader can show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/maintenance/firmware_images.h"
#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/iap_commands.h"
#include "gui/maintenance/qz_off_loader.h"
#include "targets/target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::maintenance;
using qz::probe::testing::ProbeLibraryTest;
using qz::sim::testing::SimFixture;
using Bytes = std::vector<uint8_t>;

// Drives the bootloader protocol one command at a time, below the level of the update commands,
// and checks both the return values and the reports the simulated bootloader recorded. Start
// builds the bus and a fresh QZOffLoader and fetches the vendor id; a test then opens a
// bootloader, erases, writes and runs, in that order. WithBootloader looks into the model on the
// device side, and Present tells which product ids are on the bus afterwards. The loader object
// must go before the simulation whose device it may hold open.
constexpr uint16_t kVendor = 0x1209;  // overwritten from the scenario's default below

std::string Bootloader(const std::string& pid, const std::string& serial, const std::string& extra = {},
                       const std::string& lengths = R"({"in": 65, "out": 65})") {
    return R"({"transport": "hid", "pid": ")" + pid + R"(", "serial": ")" + serial +
           R"(", "reportLengths": )" + lengths + R"(, "bootloader": {)" + extra + "}}";
}

class IapSimTest : public ProbeLibraryTest {
protected:
    void SetUp() override {
        ProbeLibraryTest::SetUp();
        SetMessageSink([this](const SimpleStr& text) { messages_.push_back(text.GetText()); });
        ProbeUSBType = 0;
    }
    void TearDown() override {
        // probe_ goes first, while the simulation behind its handle still exists.
        probe_.reset();
        sim_.reset();
        SetMessageSink({});
        ProbeLibraryTest::TearDown();
    }
    void Start(const std::vector<std::string>& devices) {
        std::string scenario = R"({"probes": [)";
        for (size_t i = 0; i < devices.size(); ++i)
            scenario += (i ? ", " : "") + devices[i];
        sim_ = std::make_unique<SimFixture>(scenario + "]}");
        probe_ = std::make_unique<QZOffLoader>();
        // Replaces the initial kVendor with the id the simulator gave the first device, so the
        // list must not be empty.
        vendor_ =
            sim_->Sim().WithBus([](qz::sim::UsbBus& bus) { return bus.Devices().front()->Spec().vendorId; });
    }
    // The reports the bootloader with this product id took, and its mismatch count.
    template <class F>
    auto WithBootloader(uint16_t pid, F f) {
        // AllDevices also yields devices that have left the bus, so a bootloader's counters can
        // still be read after it has run an image and gone; Present uses Devices and sees just
        // those still there. A product id with no bootloader throws, which fails the test instead
        // of giving an empty result.
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            for (qz::sim::SimUsbDevice* d : bus.AllDevices()) {
                if (d->Spec().productId == pid && d->Bootloader() != nullptr)
                    return f(*d->Bootloader());
            }
            throw std::runtime_error("no such bootloader");
        });
    }
    bool Present(uint16_t pid) {
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            for (qz::sim::SimUsbDevice* d : bus.Devices())
                if (d->Spec().productId == pid)
                    return true;
            return false;
        });
    }

    std::unique_ptr<SimFixture> sim_;
    std::unique_ptr<QZOffLoader> probe_;
    std::vector<std::string> messages_;
    uint16_t vendor_ = kVendor;
};

// Both devices share product id 0x028A, so the id alone cannot tell them apart. OpenIapDevice
// returns 0 when one bootloader matches, 1 when none does and 2 when there are several; its last
// argument limits the number of searches.
TEST_F(IapSimTest, TheSearchFindsOnlyBootloadersAndOpensExactlyOne) {
    Start({Bootloader("0x028A", "B1"), R"({"transport": "hid", "pid": "0x028A", "serial": "P1"})"});
    EXPECT_EQ(probe_->OpenIapDevice(0x028A, vendor_, 1), 0) << "the normal probe's collection does not match";
    EXPECT_NE(probe_->IapHandle, nullptr);
    // Of the 65 bytes in a report, one is the report id and one the command, which leaves 63 for
    // data.
    EXPECT_EQ(probe_->ReportPayload, 63);
    EXPECT_EQ(probe_->CloseIapDevice(), 1);
    EXPECT_EQ(probe_->IapHandle, nullptr);
    EXPECT_EQ(probe_->OpenIapDevice(0x808A, vendor_, 3), 1);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(IapSimTest, TwoBootloadersWithOneIdAreRefusedWithOneMessage) {
    Start({Bootloader("0x0697", "B1"), Bootloader("0x0697", "B2")});
    EXPECT_EQ(probe_->OpenIapDevice(0x0697, vendor_, 1), 2);
    EXPECT_EQ(probe_->IapHandle, nullptr);
    EXPECT_EQ(
        messages_,
        (std::vector<std::string>{
            "Please make sure the connected Zorvek is the only device to ensure upgrade successfully!"}));
}

// The result 0 means that one bootloader was found, not that it is open: here the handle stays
// null. Commands sent in that state return false and show their own message.
TEST_F(IapSimTest, ReportsTooShortForTheProtocolAreNeverOpened) {
    Start({Bootloader("0x808A", "B1", "", R"({"in": 16, "out": 65})")});
    EXPECT_EQ(probe_->OpenIapDevice(0x808A, vendor_, 1), 0);
    EXPECT_EQ(probe_->IapHandle, nullptr);
    EXPECT_FALSE(probe_->IapEraseRange(0x08009000, 0x800));
    uint32_t version = 0;
    EXPECT_FALSE(probe_->IapGetVersion(version));
    EXPECT_EQ(messages_, (std::vector<std::string>{"Open failed!", "Please open device first!",
                                                   "Please open device first!"}));
}

TEST_F(IapSimTest, EraseSendsItsExactReportAndChecksTheReply) {
    Start({Bootloader("0x048A", "B1", R"("faults": {"wrongReply": {"0x02": [2, 0]}})")});
    ASSERT_EQ(probe_->OpenIapDevice(0x048A, vendor_, 1), 0);
    EXPECT_FALSE(probe_->IapErase(0x0800E000, 0x30AE0, 0x2000, IAP_CMD_ERASE));
    Bytes expected(65, 0);
    // Report id 1 and command 2, then the address 0x0800E000 with its low byte first, the number
    // of pages, and the size 0x30AE0, also low byte first. The page count is rounded up: 0x30AE0 /
    // 0x2000 is a little over 24, so 25 (0x19). The rest of the report stays zero.
    const Bytes head = {0x01, 0x02, 0x00, 0xE0, 0x00, 0x08, 0x19, 0xE0, 0x0A, 0x03, 0x00};
    std::copy(head.begin(), head.end(), expected.begin());
    // Exactly one request: the erase is not repeated after a wrong reply.
    EXPECT_EQ(WithBootloader(0x048A, [](qz::sim::BootloaderModel& m) { return m.requests; }),
              (std::vector<Bytes>{expected}));
    EXPECT_EQ(messages_, (std::vector<std::string>{"Getting erasing return value failed!"}));
    EXPECT_EQ(probe_->ProgressState->OperationFailed.load(), 1);
}

TEST_F(IapSimTest, FirstGenerationInstallsTheSecondGenerationLoaderWhichComesBack) {
    Start({Bootloader("0x028A", "B1", R"("returnAfterSearches": 3)")});
    ASSERT_EQ(probe_->OpenIapDevice(0x028A, vendor_, 1), 0);
    const FirmwareImage& loader = Iap2LoaderImage();
    // The percentage is measured against this size, so it is set before the writes that should
    // bring it to 100.
    probe_->StartProgress(loader.size);
    ASSERT_TRUE(probe_->IapErase(0x08004000, loader.size, 0x800, IAP_CMD_ERASE));
    ASSERT_TRUE(probe_->IapWriteBlocks(0x08004000, loader.size, loader.data, IAP_CMD_WRITE));
    EXPECT_EQ(probe_->ProgressState->ProgressPercent.load(), 100);
    const auto requests = WithBootloader(0x028A, [](qz::sim::BootloaderModel& m) { return m.requests; });
    // One erase plus the writes, rounded up to whole reports: 0x4810 is 18448 bytes, which takes
    // 292 full reports of 63 and one with 52, so 294 requests in all.
    ASSERT_EQ(requests.size(), 1u + (loader.size + 62) / 63);
    EXPECT_TRUE(probe_->IapSendCommand(IAP_CMD_RUN));
    probe_->CloseIapDevice();

    // The device returns under a new product id and only after three searches, so a single search
    // must fail and a caller has to allow for many.
    EXPECT_EQ(probe_->OpenIapDevice(0x808A, vendor_, 1), 1) << "not back after one search";
    EXPECT_EQ(probe_->OpenIapDevice(0x808A, vendor_, 5000), 0);
    uint32_t version = 0;
    ASSERT_TRUE(probe_->IapGetVersion(version));
    EXPECT_EQ(version, 9u);
}

TEST_F(IapSimTest, WriteStreamOf0xB7B0BytesIs747ReportsEndingWith26DataBytes) {
    Start({Bootloader("0x028A", "B1")});
    ASSERT_EQ(probe_->OpenIapDevice(0x028A, vendor_, 1), 0);
    const FirmwareImage& app = LegacyAppImage();
    probe_->StartProgress(app.size);
    ASSERT_TRUE(probe_->IapErase(0x08004000, app.size, 0x800, IAP_CMD_ERASE));
    ASSERT_TRUE(probe_->IapWriteBlocks(0x08004000, app.size, app.data, IAP_CMD_WRITE));
    const auto requests = WithBootloader(0x028A, [](qz::sim::BootloaderModel& m) { return m.requests; });
    // 0xB7B0 is 47024 bytes; 746 full reports carry 46998 and the last carries the other 26.
    ASSERT_EQ(requests.size(), 1u + 747u);
    const Bytes& last = requests.back();
    // The data starts after the report id and the command, at byte 2, and ends before byte 28. The
    // 37 bytes left must be zero, not remains of the report before.
    EXPECT_EQ(Bytes(last.begin() + 2, last.begin() + 28),
              Bytes(app.data + app.size - 26, app.data + app.size));
    EXPECT_EQ(Bytes(last.begin() + 28, last.end()), Bytes(37, 0));
    EXPECT_EQ(probe_->ProgressState->ProgressPercent.load(), 100);
}

TEST_F(IapSimTest, SecondGenerationRunsTheHidApplicationOnlyWhenItsCrcHolds) {
    for (const bool mismatch : {true, false}) {
        SCOPED_TRACE(mismatch ? "CRC mismatch" : "CRC holds");
        Start({Bootloader("0x808A", "B1", mismatch ? R"("faults": {"crcMismatch": true})" : "")});
        ASSERT_EQ(probe_->OpenIapDevice(0x808A, vendor_, 1), 0);
        uint8_t info[16];
        // The 4 counts words, so 16 bytes arrive, one cipher block. They are stored enciphered and
        // must be deciphered before the first word can be compared.
        ASSERT_TRUE(probe_->IapReadInfo(0x0800901C, 4, info));
        uint8_t plain[16];
        ASSERT_TRUE(DecryptFirmwareImage(qz::maintenance::firmware::kTestFirmwareKey, info, plain));
        EXPECT_EQ(plain[0] | plain[1] << 8 | plain[2] << 16 | plain[3] << 24, 0x00C0FFEE);
        ASSERT_TRUE(probe_->IapStore(plain[0], 80));
        const FirmwareImage& app = HidAppImage();
        // The CRC and its length are handed over before the image is written; the bootloader
        // compares them when it is told to run.
        ASSERT_TRUE(probe_->IapVerify(0x0803F800, app.crc, app.crcLength));
        // The image starts at 0x08009000, but its first 0x800 bytes are erased and written last,
        // so the block with the magic and the size arrives after everything behind it.
        ASSERT_TRUE(probe_->IapEraseRange(0x08009800, app.size - 0x800));
        ASSERT_TRUE(probe_->IapWriteData(0x08009800, app.size - 0x800, app.data + 0x800));
        ASSERT_TRUE(probe_->IapEraseRange(0x08009000, 0x800));
        ASSERT_TRUE(probe_->IapWriteData(0x08009000, 0x800, app.data));
        // This is true in both passes, even when the bootloader refuses the image. The command's
        // success does not show that the application started; the checks on the bus below do.
        ASSERT_TRUE(probe_->IapRunApplication());
        EXPECT_EQ(WithBootloader(0x808A, [](qz::sim::BootloaderModel& m) { return m.crcMismatches; }),
                  mismatch ? 1u : 0u);
        EXPECT_EQ(Present(0x068F), !mismatch) << "the application comes back as a HID probe";
        EXPECT_EQ(Present(0x808A), mismatch) << "a bootloader that refused the image stays";
        probe_->CloseIapDevice();
        probe_.reset();
        sim_.reset();
    }
}

// The fault silences command 0x0A alone, so the CRC command before it still succeeds and the one
// message belongs to the version.
TEST_F(IapSimTest, BulkSetUpCommandsAndAMissingReply) {
    Start({Bootloader("0x048B", "B1", R"("faults": {"noReplyTo": ["0x0A"]})")});
    ASSERT_EQ(probe_->OpenIapDevice(0x048B, vendor_, 1), 0);
    const FirmwareImage& app = BulkAppImageKind8();
    EXPECT_TRUE(probe_->IapWriteAppCrc(0x0800C000, app.crc, app.crcLength));
    EXPECT_FALSE(probe_->IapWriteAppVersion(1, 2));
    EXPECT_EQ(messages_, (std::vector<std::string>{"Getting APP Version return value failed!"}));
}

}  // namespace
