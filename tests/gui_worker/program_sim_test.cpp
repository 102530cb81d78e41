// Worker command 2 against a chip on the in-process simulator: the order of its output lines for
// a two-part image with an option part, the serial number, the refusals and the faults.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/zorvek_settings.h"
#include "gui/worker/base_thread.h"
#include "gui/worker/worker_owner.h"
#include "imagefile/loaded_image.h"
#include "platform/sleep.h"
#include "sim/testing/hang_guard.h"
#include "targets/current_target.h"
#include "temp_dir.h"
#include "tests/gui_worker/recording_host.h"
#include "tests/gui_worker/serial_number_cases.h"
#include "tests/support/classic_sim_harness.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::RecordingHost;
using qz::imagefile::ImagePart;
using qz::imagefile::LoadedImage;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kSerialAddress = 0x0800F000;

std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

ImagePart Part(uint32_t start, const std::vector<uint8_t>& bytes) {
    ImagePart part;
    part.start = start;
    part.size = static_cast<uint32_t>(bytes.size());
    part.data = std::shared_ptr<uint8_t[]>(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), part.data.get());
    return part;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class ProgramSimTest : public qz::targets::testing::ClassicSimTest {
protected:
    void TearDown() override {
        g_worker.StopAndJoin();
        if (CurrentTarget) {
            CurrentTarget->DisconnectProbe();
            ReplaceCurrentTarget(nullptr);
        }
        ClassicSimTest::TearDown();
    }

    // The part connected and recognised by its series object, which becomes the current target
    // after what the Program handler does before its worker: halt and option read.
    void Connect(const std::string& partNo, const std::string& targetKeys = {}) {
        Start(partNo, targetKeys);
        ASSERT_FALSE(HasFatalFailure());
        SwitchToSeriesObject();
        ASSERT_FALSE(HasFatalFailure());
        ReplaceCurrentTarget(std::move(target_));
        CurrentTarget->ProgressState->MorePhases = 1;
    }

    void UseSerialNumber(uint32_t next, int32_t eraseFirst = 1) {
        settings_ = std::make_unique<ZorvekSettings>(folder_.Path().string());
        settings_->ProgramSN = 1;
        settings_->SNAddress = kSerialAddress;
        settings_->NextSN = next;
        settings_->SNIncrementValue = 1;
        settings_->EraseSN = eraseFirst;
    }

    void StartProgram(LoadedImage image) {
        WorkerInputs inputs;
        inputs.host = host_;
        inputs.image = std::move(image);
        inputs.settings = settings_.get();
        g_worker.Start(std::make_unique<base_thread>(OpProgram, std::move(inputs)));
    }
    WorkerResult Program(LoadedImage image) {
        StartProgram(std::move(image));
        EXPECT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
        g_worker.Join();
        return g_worker.Result();
    }

    std::string SavedSettings() const { return qz::test_support::TempDir::Read(folder_ / kSettingsFileName); }

    std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
    qz::test_support::TempDir folder_;
    std::unique_ptr<ZorvekSettings> settings_;
};

TEST_F(ProgramSimTest, TwoFlashPartsAreErasedThenProgrammedAndVerifiedThenTheOptionPartOnce) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064"));
    const auto first = Pattern(0x300, 1);
    const auto second = Pattern(0x500, 9);
    std::vector<uint8_t> options = CurrentTarget->OPTBytesImage;
    ASSERT_EQ(options.size(), 16u);
    options[4] = 0x12;  // a user data byte and its complement
    options[5] = 0xED;
    EXPECT_EQ(Program(qz::imagefile::MultiPartImage(
                  {Part(kFlash, first), Part(kFlash + 0x2000, second), Part(0x1FFFF800, options)})),
              WorkerResult::Succeeded);

    const auto lines = host_->Lines();
    const std::vector<std::string> prefixes = {
        "Starting programming:",
        "-----Erasing complete!",
        "-----Erasing time: ",
        "Starting programming:",
        "-----Erasing complete!",
        "-----Erasing time: ",
        "-----Programming complete!",
        "-----Programming time: ",
        "-----Programming speed: ",
        "-----Verification OK!",
        "-----Programming complete!",
        "-----Programming time: ",
        "-----Programming speed: ",
        "-----Verification OK!",
        "-----Setting option bytes successfully!",
        "A5 5A ",
        "-----Checking complete!",
    };
    ASSERT_EQ(lines.size(), prefixes.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(StartsWith(lines[i], prefixes[i])) << i << ": " << lines[i];
    EXPECT_TRUE(StartsWith(lines[2], "-----Erasing time: ") && lines[2].ends_with(" s"));
    EXPECT_EQ(lines[15].size(), 16u * 3u);  // sixteen "%02X " bytes
    EXPECT_EQ(FlashAt(kFlash, 0x300), first);
    EXPECT_EQ(FlashAt(kFlash + 0x2000, 0x500), second);
    EXPECT_EQ(Fmc().OptionBytes()[4], 0x12);
    EXPECT_EQ(CurrentTarget->ProgressState->MorePhases, 0);
    EXPECT_EQ(host_->Operations(), (std::vector<std::string>{"Programming Data", "Checking Data",
                                                             "Programming Data", "Checking Data"}));
}

TEST_F(ProgramSimTest, SerialNumberFillsTheProgrammingUnitAndTheNextNumberIsSavedAtOnce) {
    struct Case {
        const char* part;
        size_t bytes;
    };
    for (const Case c : {Case{"QZ3201C064", 4}, Case{"QZ3239R512", 8}, Case{"QZ3255R256", 16}}) {
        SCOPED_TRACE(c.part);
        ASSERT_NO_FATAL_FAILURE(Connect(c.part));
        host_ = std::make_shared<RecordingHost>();
        UseSerialNumber(100);
        const auto image = Pattern(0x400, 3);
        EXPECT_EQ(Program(qz::imagefile::SingleImage(image, kFlash)), WorkerResult::Succeeded);
        std::vector<uint8_t> record(c.bytes, 0xFF);
        record[0] = 100;
        record[1] = record[2] = record[3] = 0;
        EXPECT_EQ(FlashAt(kSerialAddress, static_cast<uint32_t>(c.bytes) + 4), [&] {
            auto expected = record;
            expected.insert(expected.end(), 4, 0xFF);
            return expected;
        }());
        EXPECT_EQ(FlashAt(kFlash, 0x400), image);
        EXPECT_EQ(settings_->NextSN, 101u);
        EXPECT_NE(SavedSettings().find("NextSN=101"), std::string::npos);
        EXPECT_EQ(host_->Lines().back(), "-----Writing SN complete!");
        EXPECT_EQ(host_->Details().back(), "Writing SN complete!");
        TearDown();
    }
}

TEST_F(ProgramSimTest, SerialNumberPageOverlappingTheImageFailsBeforeAnyErase) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064"));
    UseSerialNumber(100);
    // The image ends inside the serial number's page.
    const auto image = Pattern(0x480, 5);
    EXPECT_EQ(Program(qz::imagefile::SingleImage(image, kSerialAddress - 0x400)), WorkerResult::Failed);
    const auto lines = host_->Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"-----Checking complete!", "-----Erasing failed before writing SN!",
                                        "-----Writing SN failed!"}));
    EXPECT_EQ(FlashAt(kSerialAddress - 0x400, 0x480), image);
    EXPECT_EQ(settings_->NextSN, 100u);
    EXPECT_EQ(CurrentTarget->ProgressState->MorePhases, 0);
}

// A number is written only with a distinct successor, and only when the successor is saved: an
// increment of 0, the wrap past 0xFFFFFFFF, a NextSN the settings file could not give and a
// settings file that cannot be written are refused before anything is written.
TEST_F(ProgramSimTest, ASerialNumberThatCouldRepeatFailsTheRun) {
    const std::string unwritable = folder_ / "missing/QZConfig.ini";
    for (const auto& c : qz::gui::testing::RepeatingSerialCases(unwritable, folder_ / kSettingsFileName)) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064"));
        host_ = std::make_shared<RecordingHost>();
        UseSerialNumber(c.next);
        settings_->SNIncrementValue = c.increment;
        if (c.nextInFile != nullptr)
            qz::gui::testing::LoadWithNextSerialNumber(*settings_, c.nextInFile);
        if (c.unwritableFile)
            settings_->IniPath = unwritable;
        EXPECT_EQ(Program(qz::imagefile::SingleImage(Pattern(0x400, 3), kFlash)), WorkerResult::Failed);
        EXPECT_EQ(host_->Lines().back(), c.line);
        EXPECT_EQ(host_->Details().back(), "Writing SN failed!");
        EXPECT_EQ(settings_->NextSN, c.nextAfter);
        EXPECT_EQ(FlashAt(kSerialAddress, 1), std::vector<uint8_t>{0xFF}) << "no number in the chip";
        std::filesystem::remove(folder_ / kSettingsFileName);
        TearDown();
    }
}

TEST_F(ProgramSimTest, ImageAtTheOptionBytesIsWrittenByTheOptionPassWithoutAFlashErase) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064"));
    const auto before = FlashAt(kFlash, 0x400);
    FillFlash(0x3C);  // anything erased would show
    std::vector<uint8_t> options = CurrentTarget->OPTBytesImage;
    options[6] = 0x34;
    options[7] = 0xCB;
    EXPECT_EQ(Program(qz::imagefile::SingleImage(options, 0x1FFFF800)), WorkerResult::Succeeded);
    EXPECT_EQ(host_->Lines().front(), "-----Setting option bytes successfully!");
    EXPECT_FALSE(host_->Said("Starting programming:"));
    EXPECT_EQ(host_->Lines().back(), "-----Checking complete!");
    EXPECT_EQ(FlashAt(kFlash, 0x400), std::vector<uint8_t>(0x400, 0x3C));
    EXPECT_EQ(Fmc().OptionBytes()[6], 0x34);
}

// The serial number after an option-area BIN is the debugger's only write into flash before the
// next image's routine is loaded into SRAM, where other routines ran before.
TEST_F(ProgramSimTest, FlashImageAfterAnOptionAreaBinWithSerialNumberIsProgrammed) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064"));
    UseSerialNumber(100);
    EXPECT_EQ(Program(qz::imagefile::SingleImage(Pattern(0x400, 3), kFlash)), WorkerResult::Succeeded);
    std::vector<uint8_t> options = CurrentTarget->OPTBytesImage;
    options[6] = 0x34;
    options[7] = 0xCB;
    CurrentTarget->ProgressState->MorePhases = 1;
    EXPECT_EQ(Program(qz::imagefile::SingleImage(options, 0x1FFFF800)), WorkerResult::Succeeded);
    ASSERT_EQ(CurrentTarget->HaltCPU(), 1);  // as the Program handler does before its worker
    ASSERT_EQ(CurrentTarget->ReadOPTBytes(), 1);
    host_ = std::make_shared<RecordingHost>();
    CurrentTarget->ProgressState->MorePhases = 1;
    const auto image = Pattern(0x600, 8);
    EXPECT_EQ(Program(qz::imagefile::SingleImage(image, kFlash)), WorkerResult::Succeeded);
    EXPECT_EQ(messages_, std::vector<std::string>{});
    EXPECT_TRUE(host_->Said("-----Verification OK!"));
    EXPECT_EQ(FlashAt(kFlash, 0x600), image);
    EXPECT_EQ(FlashAt(kSerialAddress, 4), (std::vector<uint8_t>{102, 0, 0, 0}));
    EXPECT_EQ(Fmc().OptionBytes()[6], 0x34);
}

TEST_F(ProgramSimTest, RefusedSramWriteFailsTheRun) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064", R"("faults": {"sramWritesRefused": true})"));
    EXPECT_EQ(Program(qz::imagefile::SingleImage(Pattern(0x100, 1), 0x20001000)), WorkerResult::Failed);
    EXPECT_EQ(host_->Lines(), std::vector<std::string>{"-----Programming failed!"});
    EXPECT_EQ(CurrentTarget->ProgressState->MorePhases, 0);

    // An SRAM part before a flash part of a multi-part image: the flash part was erased, nothing
    // is programmed after the refused write.
    host_ = std::make_shared<RecordingHost>();
    CurrentTarget->ProgressState->MorePhases = 1;
    EXPECT_EQ(Program(qz::imagefile::MultiPartImage(
                  {Part(0x20001000, Pattern(0x100, 1)), Part(kFlash + 0x400, Pattern(0x100, 2))})),
              WorkerResult::Failed);
    const auto lines = host_->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Starting programming:");
    EXPECT_EQ(lines.back(), "-----Programming failed!");
    EXPECT_FALSE(host_->Said("-----Programming complete!"));
}

TEST_F(ProgramSimTest, RoutineStalledBeforeItsLastBlockFailsTheRunWithAllDataSent) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064", R"("faults": {"routine": "stallsBeforeLastBlock"})"));
    EXPECT_EQ(Program(qz::imagefile::SingleImage(Pattern(0x1800, 2), kFlash)), WorkerResult::Failed);
    EXPECT_EQ(messages_, std::vector<std::string>{"programming timeout!"});
    EXPECT_FALSE(host_->Said("-----Programming complete!"));
}

TEST_F(ProgramSimTest, StopEndsTheWaitForAStalledRoutine) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064", R"("faults": {"routine": "stallsBeforeLastBlock"})"));
    // Real waits from here: the host's polls for the routine's answer take seconds, which leaves
    // the stop to end them.
    qz::platform::SetSleepScale(5.0);
    std::shared_ptr<ProgressBlock> block = CurrentTarget->ProgressState;
    StartProgram(qz::imagefile::SingleImage(Pattern(0x1800, 2), kFlash));
    // Every byte is with the routine (the programming run counts one step more, its end), and it
    // still waits for one more block: no verdict.
    ASSERT_TRUE(qz::testing::WaitUntil([&] {
        return !host_->Operations().empty() && block->ProgressTotal == 0x1801 &&
               block->ProgressDone == 0x1800;
    }));
    qz::platform::SetSleepScale(1000.0);  // the remaining polls would now outlast any hang guard
    EXPECT_EQ(g_worker.Result(), WorkerResult::Running);
    g_worker.RequestStop();
    ASSERT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
    g_worker.Join();
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);
    // The wait ended at the stop (later steps fail at once and show their texts as well).
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.front(), "programming data failed!");
    EXPECT_FALSE(host_->Said("-----Programming complete!"));
    // The chip answers again once the stop is over.
    qz::platform::SetSleepScale(0.0);
    EXPECT_EQ(CurrentTarget->HaltCPU(), 1);
}

// The progress dialog's Esc while the probe stays on the bus but answers nothing: the wait for its
// reply inside the probe library ends at once, not after the wait's whole count of reads, and the
// next run after a reconnect programs the chip.
TEST_F(ProgramSimTest, StopEndsTheProbeLibrarysWaitForAReply) {
    ASSERT_NO_FATAL_FAILURE(Connect("QZ3201C064"));
    constexpr uint32_t kSilentReads = 400;  // far more than one reply's whole wait
    constexpr uint32_t kStopAtRead = 3;
    constexpr uint32_t kOneWholeWait = 50;
    constexpr uint32_t kSlowReads = 20;  // within one reply's wait
    std::atomic<uint32_t> stoppedAt{0};
    const uint32_t firstRead = sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
        qz::sim::SimUsbDevice* probe = bus.FindBySerial("F1");
        probe->ForceNextReads(std::vector<qz::sim::ReadOutcome>(kSilentReads, qz::sim::ReadOutcome::Timeout));
        const uint32_t from = probe->ReadCount() + 1;
        probe->OnRead([&stoppedAt, from](uint32_t n) {
            if (n == from + kStopAtRead - 1) {
                stoppedAt = n;
                g_worker.RequestStop();  // as the progress dialog's Esc does
            }
        });
        return from;
    });
    EXPECT_EQ(Program(qz::imagefile::SingleImage(Pattern(0x400, 4), kFlash)), WorkerResult::Stopped);
    const uint32_t lastRead = sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
        qz::sim::SimUsbDevice* probe = bus.FindBySerial("F1");
        probe->OnRead(nullptr);
        probe->ForceNextReads({});  // the probe answers again
        return probe->ReadCount();
    });
    ASSERT_NE(stoppedAt.load(), 0u) << "the run never waited on the silent probe";
    EXPECT_LT(lastRead - firstRead + 1, kOneWholeWait) << "the wait went on after the stop";
    EXPECT_LE(lastRead - stoppedAt.load(), 5u) << "reads after the stop";

    CurrentTarget->DisconnectProbe();
    ASSERT_EQ(CurrentTarget->ConnectProbe(), 1);
    ASSERT_EQ(CurrentTarget->DebugInit(), 1);
    ASSERT_EQ(CurrentTarget->InitTarget(), 1);
    ASSERT_EQ(CurrentTarget->HaltCPU(), 1);
    // A reply that is slow to come is waited for again: the stop ended with the run.
    sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
        bus.FindBySerial("F1")->ForceNextReads(
            std::vector<qz::sim::ReadOutcome>(kSlowReads, qz::sim::ReadOutcome::Timeout));
    });
    const auto image = Pattern(0x400, 5);
    EXPECT_EQ(Program(qz::imagefile::SingleImage(image, kFlash)), WorkerResult::Succeeded);
    EXPECT_EQ(FlashAt(kFlash, 0x400), image);
}

}  // namespace
