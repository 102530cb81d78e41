// The offline image written into simulated probes and read back as the probe's firmware reads
// it: the whole image in flash (older probes), and the descriptive part in flash with the file
// data enciphered in storage (probes of kinds 6 and 8); refusals before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/maintenance/offline_image_writer.h"
#include "gui/maintenance/probe_globals.h"
#include "sim/testing/offline_image_decoder.h"
#include "targets/target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::maintenance;
using qz::probe::testing::Probe;
using qz::probe::testing::ProbeLibraryTest;
using qz::probe::testing::ScenarioOf;
using qz::sim::ProbeVendorModel;
using qz::sim::testing::DecodedOfflineImage;
using qz::sim::testing::DecodeOfflineImage;
using qz::sim::testing::OfflineImageStore;
using qz::sim::testing::SimFixture;
using Bytes = std::vector<uint8_t>;

// Runs the real writer against a simulated probe and decodes what arrived. Start builds the
// simulator, the probe object and the job; AddFile and the option map supply the input through
// globals; Write runs the job and collects output, messages and header; Decode reads the image
// back from the probe model. The order matters: Start must come first, because it creates the
// objects that Write and Decode use. Command counts from the model show what was sent and, in the
// refusal tests, that nothing was.
constexpr const char* kSerial = "P1";

// 13 is odd, so the values repeat only after 256 bytes. A piece stored 56 bytes off therefore
// shows up as a mismatch, and different seeds tell the files apart.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 13 + seed);
    return b;
}

class OfflineImageSimTest : public ProbeLibraryTest {
protected:
    // The download maps, the open device and the two state variables are global and would carry
    // over into the next test. The base class is torn down last, after the device is closed.
    void TearDown() override {
        FreeDownloadData(kFreeAllDownloadData);
        HIDDev_Close();
        TargetConnectState = 0;
        g_probeKind = 3;
        ProbeLibraryTest::TearDown();
    }

    void Start(const std::string& transport, int32_t kind, const std::string& extra = {}) {
        g_probeKind = kind;
        // The old probe object goes before the simulator it talks to.
        probe_.reset();
        sim_.reset();  // one simulator at a time: each points the probe library at its own socket
        sim_ = std::make_unique<SimFixture>(ScenarioOf({Probe(transport, kSerial, extra)}));
        probe_ = std::make_unique<QZOffLoader>();
        ASSERT_TRUE(probe_->AttachProbe());
        ASSERT_TRUE(probe_->InitProbeMcu());
        // This has to follow InitProbeMcu, which selects the probe's own chip and sets PartNumber
        // to that chip's name. The image must carry the target's part number instead, while
        // FlashEnd below is still the probe's.
        probe_->PartNumber = "QZ3201C064";
        job_.probeFlashEnd = probe_->FlashEnd;
        job_.probeKind = kind;
        job_.layout = kind == 6 || kind == 8 ? OfflineLayout::EncipheredDataInStorage
                                             : OfflineLayout::WholeImageInFlash;
        // Set afresh on each Start, so a key that an earlier round reset does not stay missing.
        // job_.options is left as it was.
        job_.keys.key = kDefaultOfflineDataKey;
        job_.keys.iv = kDefaultOfflineDataIv;
    }

    template <class F>
    auto WithModel(F f) {
        // The function runs inside WithBus, where the model can be reached. The plain auto return
        // type drops references, so callers get a copy that stays valid afterwards.
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            return f(bus.FindBySerial(kSerial)->Firmware().State<ProbeVendorModel>());
        });
    }
    uint32_t Taken(uint8_t command) {
        return WithModel([&](ProbeVendorModel& m) { return m.commandsTaken[command]; });
    }

    bool Write() {
        OfflineWriterOutput out;
        // When the completion line appears, the number of limit commands taken so far is saved.
        // That lets a test check the order of two events that leave no trace of it in the final
        // image.
        out.ShowOutput = [&](const std::string& line) {
            lines_.push_back(line);
            if (line == "-----Updating complete!")
                limitCommandsAtCompletion_ = Taken(0xD8);
        };
        out.ShowMessage = [&](const std::string& text) { messages_.push_back(text); };
        out.SetTexts = [&](const std::string& op, const std::string& detail) {
            texts_ = op + " / " + detail;
        };
        return WriteOfflineImage(*probe_, job_, out, header_);
    }

    DecodedOfflineImage Decode() {
        const auto store = job_.layout == OfflineLayout::WholeImageInFlash
                               ? OfflineImageStore::Flash
                               : OfflineImageStore::EncipheredStorage;
        auto image = WithModel([&](ProbeVendorModel& m) {
            return DecodeOfflineImage(m, store, kDefaultOfflineDataKey, kDefaultOfflineDataIv);
        });
        EXPECT_TRUE(image.has_value());
        // An empty image stands in when decoding fails, so the caller's size checks fail in the
        // normal way instead of an empty optional being dereferenced.
        return image.value_or(DecodedOfflineImage{});
    }

    static void AddFile(uint32_t address, Bytes data) {
        DownloadFileEntry e;
        e.Address = address;
        // Size is taken before data is moved from on the next line.
        e.Size = uint32_t(data.size());
        e.Data = std::move(data);
        // The key is the map's size before the insertion, so files are numbered 0, 1 and so on in
        // the order they are added. The map must be empty when a new image starts.
        DownloadFileMap[int32_t(DownloadFileMap.size())] = std::move(e);
    }

    // Members are destroyed in reverse order, so probe_ goes while the simulator still exists.
    std::unique_ptr<SimFixture> sim_;
    std::unique_ptr<QZOffLoader> probe_;
    OfflineImageJob job_;
    OfflineHeaderBytes header_{};
    std::vector<std::string> lines_, messages_;
    std::string texts_;
    // 99 is not a count the tests expect, so a completion line that did not appear can't pass for
    // zero commands.
    uint32_t limitCommandsAtCompletion_ = 99;
};

TEST_F(OfflineImageSimTest, OneBinInTheProbesFlash) {
    Start("hid", 3);
    AddFile(0x08000000, Pattern(0x100, 1));
    ASSERT_TRUE(Write());
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(lines_, (std::vector<std::string>{"Updating offline-programming file:",
                                                "-----Erasing complete!", "-----Updating complete!"}));
    EXPECT_EQ(texts_, "Updating Offline-Programming File / Updating....");
    EXPECT_EQ(probe_->ProgressState->OperationFailed.load(), 0);

    // Size 0x100 and address 0x08000000 in little-endian order, two option bytes, then 0xFF
    // throughout because no limit is set. Bytes 8 and 9 follow from options left at their
    // defaults; with speed 0 the layout tests get 0x07 and 0xFE.
    const Bytes expectedHeader = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
                                  0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto image = Decode();
    EXPECT_EQ(Bytes(image.header.begin(), image.header.end()), expectedHeader);
    EXPECT_EQ(Bytes(header_.begin(), header_.end()), expectedHeader);
    EXPECT_EQ(image.partNoPosition, 0x08040010u);
    EXPECT_EQ(image.partNumber, "QZ3201C064");
    ASSERT_EQ(image.files.size(), 1u);
    EXPECT_EQ(image.files[0].position, 0x08040110u);
    EXPECT_EQ(image.files[0].data, Pattern(0x100, 1));
    EXPECT_EQ(Taken(0xD1), 1u);
    EXPECT_EQ(Taken(0xD8), 0u) << "no limit asked for";
}

TEST_F(OfflineImageSimTest, TwoFilesOptionWordsIdentifiersAndTheLimit) {
    Start("hid", 3);
    AddFile(0x08000000, Pattern(0x123, 2));
    AddFile(0x08010000, Pattern(0x40, 3));
    OfflineOptionRecord record;
    record.BaseAddress = 0x1FFFF800;
    record.Length = 16;
    record.Data = Pattern(16, 4);
    // The record is copied, not moved, since its data is compared with the decoded words below.
    OfflineOptionData[record.BaseAddress] = record;
    job_.options.SpecificPartNo = 1;
    job_.options.OfflineDownloadLimitFlag = 1;
    job_.options.OfflineDownloadLimitValue = 500;
    ASSERT_TRUE(Write());

    const auto image = Decode();
    // The second file's record puts the part-number block 0x10 further on than with one file.
    EXPECT_EQ(image.partNoPosition, 0x08040020u);
    EXPECT_TRUE(image.specificPartNo);
    EXPECT_EQ(image.identifiers, (std::vector<std::string>{"3201C064", "3201C64T"}));
    EXPECT_EQ(image.partNumber, "QZ3201C064");
    ASSERT_EQ(image.optionWords.size(), 4u);
    // The last of the four words, 0x1FFFF800 + 12, with bit 0 clear because none follows.
    EXPECT_EQ(image.optionWords[3].address, 0x1FFFF80Cu);
    EXPECT_EQ(image.optionWords[1].bytes,
              (std::array<uint8_t, 4>{record.Data[4], record.Data[5], record.Data[6], record.Data[7]}));
    ASSERT_EQ(image.files.size(), 2u);
    EXPECT_EQ(image.files[1].address, 0x08010000u);
    EXPECT_EQ(image.files[0].data, Pattern(0x123, 2));
    EXPECT_EQ(image.files[1].data, Pattern(0x40, 3));
    EXPECT_TRUE(image.limitSet);
    EXPECT_EQ(image.downloadLimit, 500u);
    // Zero commands at the completion line and the value 500 in the model afterwards together show
    // that the limit was sent after it.
    EXPECT_EQ(limitCommandsAtCompletion_, 0u) << "the limit follows the completed update";
    EXPECT_EQ(WithModel([](ProbeVendorModel& m) { return m.downloadLimit; }), 500u);
}

class OfflineImageEncipheredTest : public OfflineImageSimTest,
                                   public ::testing::WithParamInterface<int32_t> {};

TEST_P(OfflineImageEncipheredTest, FileDataIsEncipheredInStorageInPieces) {
    const int32_t kind = GetParam();
    // The simulated flash of kind 6 is given an erase unit of 0x2000, the step that the loader's
    // page erases use for that kind.
    Start("bulk", kind, kind == 6 ? R"("vendorCommands": {"flash": {"unit": "0x2000"}})" : "");
    AddFile(0x08000000, Pattern(0x2003, 5));
    AddFile(0x08008000, Pattern(0x21, 6));
    job_.keys = OfflineDataSettingsFrom("");  // no settings: the test values, said in the output
    ASSERT_TRUE(Write()) << (messages_.empty() ? "" : messages_[0]);
    ASSERT_GE(lines_.size(), 3u);
    EXPECT_EQ(lines_[0].rfind("Note: QZDap.conf has no OfflineDataKey", 0), 0u) << lines_[0];
    EXPECT_EQ(lines_[2], "Updating offline-programming file:");

    const auto image = Decode();
    ASSERT_EQ(image.files.size(), 2u);
    EXPECT_EQ(image.files[0].position, 0u);
    // 0x2003 bytes are padded to 0x2010. The second file's 0x21 bytes take 0x30, which ends the
    // data at 0x2040, where the last check below expects erased 0xFF.
    EXPECT_EQ(image.files[1].position, 0x2010u);
    EXPECT_EQ(image.files[0].data, Pattern(0x2003, 5));
    EXPECT_EQ(image.files[1].data, Pattern(0x21, 6));
    const Bytes stored = WithModel([](ProbeVendorModel& m) { return m.ReadStorage(0, 0x2010); });
    EXPECT_NE(Bytes(stored.begin(), stored.begin() + 16), Bytes(Pattern(16, 5))) << "not plain text";
    EXPECT_EQ(WithModel([](ProbeVendorModel& m) { return m.ReadStorage(0x2040, 16); }), Bytes(16, 0xFF))
        << "nothing past the second file's padded end";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfflineImageEncipheredTest, ::testing::Values(6, 8));

TEST_F(OfflineImageSimTest, RefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        int32_t kind;
        uint32_t fileSize;
        bool badKey;
        const char* message;
    };
    // The first size equals the whole 0xC0000 of flash room and so leaves none for the header and
    // part-number block. The second is 0x10 over the 0xBFF80 limit for kind 8 without option
    // records. The third fits, so the key alone causes the refusal, with a different message.
    const Case cases[] = {
        {"layout A past the probe's flash", 3, 0xC0000, false,
         "The  file is too big, it can not be offline-downloaded by Zorvek."},
        {"layout B past the storage", 8, 0xBFF90, false,
         "The  file is too big, it can not be offline-downloaded by Zorvek."},
        {"layout B with a malformed key setting", 6, 0x100, true, "Updating failed!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.kind == 3 ? "hid" : "bulk", c.kind);
        AddFile(0x08000000, Bytes(c.fileSize, 0x33));
        if (c.badKey)
            job_.keys.key.reset();
        // Messages pile up in the fixture across rounds, and the comparison below expects just
        // this round's.
        messages_.clear();
        EXPECT_FALSE(Write());
        EXPECT_EQ(messages_, (std::vector<std::string>{c.message}));
        EXPECT_EQ(probe_->ProgressState->OperationFailed.load(), 1);
        EXPECT_EQ(Taken(0xD1) + Taken(0xD3) + Taken(0xD5), 0u) << "nothing begun, erased or written";
        // TearDown runs once, after the last round, so each round cleans up by itself. A file left
        // in the map would join the next image as an extra one.
        FreeDownloadData(kFreeAllDownloadData);
        HIDDev_Close();
        TargetConnectState = 0;
    }
}

TEST_F(OfflineImageSimTest, AFailedEraseWritesNothing) {
    // The simulator answers the first erase command with status 5. The update has begun by then,
    // unlike in the refusals above, but no write may follow.
    Start("hid", 3, R"("vendorCommands": {"faults": [{"command": "0xD3", "nth": 1, "status": 5}]})");
    AddFile(0x08000000, Pattern(0x100, 7));
    EXPECT_FALSE(Write());
    EXPECT_EQ(messages_, (std::vector<std::string>{"Updating failed!"}));
    EXPECT_EQ(Taken(0xD5), 0u);
    EXPECT_EQ(probe_->ProgressState->OperationFailed.load(), 1);
}

}  // namespace
