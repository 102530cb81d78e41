// Worker command 6 against chips changed behind the simulated probe between connections: new and
// known chips, serial numbers with the daily log, refusals before anything is erased, read
// protection removed, and the loop's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QZDap.h"
#include "gui/core/zorvek_settings.h"
#include "gui/worker/base_thread.h"
#include "gui/worker/worker_owner.h"
#include "imagefile/loaded_image.h"
#include "platform/daily_log.h"
#include "platform/sleep.h"
#include "sim/chip/part_chip.h"
#include "sim/chip/secondgen/second_gen_chip.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/testing/hang_guard.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"
#include "temp_dir.h"
#include "tests/gui_worker/recording_host.h"
#include "tests/gui_worker/serial_number_cases.h"
#include "tests/support/fresh_target_globals.h"
#include "tests/support/probe_test_support.h"

namespace {

using namespace qz::gui;
using qz::imagefile::ImagePart;
using qz::imagefile::LoadedImage;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kSerialAddress = 0x0800F000;
const std::string kSameChip = "Current MCU has downloaded data, please change the target!";
const std::string kUndetected = "Undetected MCU!\r\nPlease check the current MCU is placed properly!";

std::string Chip(const std::string& part, int uid, const std::string& more = {}) {
    return R"({"part": ")" + part + R"(", "startState": "swd", "uid": [)" + std::to_string(uid) + ", 7, 9]" +
           (more.empty() ? "" : ", " + more) + "}";
}

std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 5 + (i >> 8));
    return bytes;
}

// Answers the loop's question as the test says, counting the questions.
class AnsweringHost : public qz::gui::testing::RecordingHost {
public:
    bool AskYesNo(const std::string&) override {
        const size_t asked = static_cast<size_t>(questions++);
        return asked < firstAnswers.size() ? firstAnswers[asked] : answer.load();
    }
    void SetNextSerialNumber(const std::string& text) override { nextSerial = text; }
    void ShowOutput(const std::string& line) override {
        if (watched && line.rfind(sampledLine, 0) == 0)
            redAtSample.push_back(watched->ContinuousMode.load());
        if (!stopAtLine.empty() && line == stopAtLine)
            g_worker.RequestStop();  // as the dialog's Stop does
        RecordingHost::ShowOutput(line);
    }
    std::vector<bool> firstAnswers;  // set before the run: the first questions' answers, then `answer`
    std::atomic<bool> answer{false};
    std::atomic<int> questions{0};
    std::string nextSerial;                  // read after the worker ended
    std::shared_ptr<ProgressBlock> watched;  // set before the run
    std::string sampledLine = "Connection successful!";
    std::vector<int32_t> redAtSample;  // its red state at each line starting so; read after the run
    std::string stopAtLine;            // set before the run: the stop is asked as this line comes
};

class ContinuousSimTest : public ::testing::Test {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        Close();
        qz::platform::SetSleepScale(1.0);
    }
    void Close() {
        g_worker.StopAndJoin();
        if (CurrentTarget) {
            CurrentTarget->DisconnectProbe();
            ReplaceCurrentTarget(nullptr);
        }
        if (sim_)
            QZDAP_DLL_DeInit();
        sim_.reset();
    }

    // The chips meet the probe one per connection; the last one stays.
    void Start(const std::vector<std::string>& chips) {
        Close();
        qz::targets::testing::FreshTargetGlobals();
        std::string sequence;
        for (const std::string& chip : chips)
            sequence += (sequence.empty() ? "" : ", ") + chip;
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(
            R"({"probes": [{"transport": "bulk", "serial": "F1", "targetSequence": [)" + sequence + "]}]}");
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        ASSERT_EQ(HIDDev_GetDeviceNum(qz::probe::testing::SerialBuffers().get()), 1);
        ASSERT_EQ(QZ32MCU::SelectProbeByIndex("F1"), 1);
        ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    }

    void UseSerialNumbers(uint32_t next) {
        settings_ = std::make_unique<ZorvekSettings>(folder_.Path().string());
        settings_->ProgramSN = 1;
        settings_->SNAddress = kSerialAddress;
        settings_->NextSN = next;
        settings_->SNIncrementValue = 1;
        settings_->EraseSN = 1;
        settings_->WaitTime = 0;
        log_ = std::make_unique<qz::platform::DailyLog>(folder_.Path().string());
        ASSERT_TRUE(log_->Init());
    }

    // Runs the loop until `done` holds for the lines written so far (or the loop ends), then
    // closes it as the dialog does.
    WorkerResult Run(LoadedImage image, std::function<bool(const std::vector<std::string>&)> done) {
        WorkerInputs inputs;
        inputs.host = host_;
        inputs.image = std::move(image);
        inputs.settings = settings_.get();
        inputs.dailyLog = log_.get();
        g_worker.Start(std::make_unique<base_thread>(OpContinuousProgram, std::move(inputs)));
        EXPECT_TRUE(qz::testing::WaitUntil([&] { return !g_worker.Running() || done(host_->Lines()); }));
        g_worker.RequestStop();
        EXPECT_TRUE(qz::testing::WaitUntil([] { return !g_worker.Running(); }));
        g_worker.Join();
        return g_worker.Result();
    }

    std::vector<uint8_t> ChipFlash(uint32_t offset, uint32_t length) {
        return sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            auto& chip = *bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip;
            qz::sim::SecondGenFmc* secondGen = qz::sim::SecondGenFmcOf(chip.Chip());
            auto bytes = secondGen ? secondGen->FlashBytes() : chip.Chip().Fmc().FlashBytes();
            return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
        });
    }

    static size_t OpenDescriptors() {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                 std::filesystem::directory_iterator()));
    }
    static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    static size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::shared_ptr<AnsweringHost> host_ = std::make_shared<AnsweringHost>();
    qz::test_support::TempDir folder_;
    std::unique_ptr<ZorvekSettings> settings_;
    std::unique_ptr<qz::platform::DailyLog> log_;
};

// No chip, chip A, chip A again, chip B: one text per empty fixture, A programmed once with serial
// number 1, B with 2; the numbers logged and saved as they are written.
TEST_F(ContinuousSimTest, ProgramsEachNewChipOnceWithTheNextSerialNumber) {
    ASSERT_NO_FATAL_FAILURE(
        Start({"null", Chip("QZ3201R512", 1), Chip("QZ3201R512", 1), Chip("QZ3201R512", 2)}));
    ASSERT_NO_FATAL_FAILURE(UseSerialNumbers(1));
    const auto image = Pattern(0x400, 3);
    const WorkerResult result = Run(qz::imagefile::SingleImage(image, kFlash), [](const auto& lines) {
        return CountPrefix(lines, "Start wait time: ") == 2 && Count(lines, kSameChip) >= 4;
    });
    EXPECT_EQ(result, WorkerResult::Stopped);
    const auto lines = host_->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kUndetected);
    EXPECT_EQ(Count(lines, kUndetected), 1u);
    EXPECT_EQ(Count(lines, "-----Programming complete!"), 2u) << "A once, B once";
    EXPECT_EQ(Count(lines, "-----Writing SN complete!"), 2u);
    EXPECT_EQ(Count(lines, "Start wait time: 0s..."), 2u);
    // The cycle of chip A again ends at the identifier, before any erase.
    const auto second = std::find(lines.begin(), lines.end(), "Start wait time: 0s...");
    const auto again = std::find(second + 1, lines.end(), kSameChip);
    ASSERT_NE(again, lines.end());
    EXPECT_EQ(std::find(second + 1, again, "Starting programming:"), again);

    EXPECT_EQ(ChipFlash(0, 0x400), image) << "chip B holds the image";
    EXPECT_EQ(ChipFlash(kSerialAddress - kFlash, 4), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(settings_->NextSN, 3u);
    std::ifstream logFile(log_->LogPath(), std::ios::binary);
    std::stringstream logText;
    logText << logFile.rdbuf();
    EXPECT_NE(logText.str().find("[ INFO  ] Write SN 1, Read SN 1\r\n"), std::string::npos) << logText.str();
    EXPECT_NE(logText.str().find("[ INFO  ] Write SN 2, Read SN 2\r\n"), std::string::npos) << logText.str();
    EXPECT_EQ(host_->nextSerial, "3");
}

// An image larger than the chip's flash is programmed up to the flash end, chip after chip; an
// image the chip cannot take at all is refused once, before anything is read or erased, and the
// loop ends with the refusal instead of repeating it for every chip.
TEST_F(ContinuousSimTest, AnImageBeyondTheFlashEndIsCutThereAndARefusedImageEndsTheLoop) {
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201C064", 5), Chip("QZ3201C064", 6)}));
    const auto image = Pattern(80 * 1024, 1);
    EXPECT_EQ(Run(qz::imagefile::SingleImage(image, kFlash),
                  [](const auto& lines) { return CountPrefix(lines, "Start wait time: ") >= 2; }),
              WorkerResult::Stopped);
    auto lines = host_->Lines();
    EXPECT_EQ(CountPrefix(lines, "This file size"), 0u);
    EXPECT_EQ(Count(lines, "-----Programming complete!"), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(ChipFlash(0, 64 * 1024), std::vector<uint8_t>(image.begin(), image.begin() + 64 * 1024));

    host_ = std::make_shared<AnsweringHost>();
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201C064", 7)}));
    EXPECT_EQ(
        Run(qz::imagefile::SingleImage(Pattern(0x100, 1), 0x60000000), [](const auto&) { return false; }),
        WorkerResult::Failed);
    lines = host_->Lines();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Connection successful!", "This file size is over the SRAM size!"}));
    EXPECT_EQ(ChipFlash(0, 16), std::vector<uint8_t>(16, 0xFF));
}

// A chip whose option bytes ask for read protection (its identifier still reads) has the
// protection removed, which erases it, before it is programmed.
TEST_F(ContinuousSimTest, AReadProtectedChipIsUnprotectedThenProgrammed) {
    const std::string locked = Chip("QZ3201R512", 8,
                                    R"("optionBytes": [0, 255, 255, 255, 255, 255, 255, 255,)"
                                    R"( 255, 255, 255, 255, 255, 255, 255, 255])");
    ASSERT_NO_FATAL_FAILURE(Start({locked}));
    const auto image = Pattern(0x200, 9);
    Run(qz::imagefile::SingleImage(image, kFlash),
        [](const auto& lines) { return CountPrefix(lines, "Start wait time: ") >= 1; });
    const auto lines = host_->Lines();
    EXPECT_EQ(Count(lines, "Removing read protection successfully!"), 1u);
    EXPECT_EQ(Count(lines, "-----Programming complete!"), 1u);
    EXPECT_EQ(host_->questions.load(), 0) << "the identifier was readable";
    EXPECT_EQ(ChipFlash(0, 0x200), image);
}

// A stop that comes just before the identifier is read (as the test's own stop did once, on a busy
// machine, after the first cycle) cuts the read short: no question about read protection.
TEST_F(ContinuousSimTest, AStopDuringTheIdentifierReadAsksNothing) {
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201R512", 9)}));
    host_->stopAtLine = "Getting option bytes successfully!";
    EXPECT_EQ(Run(qz::imagefile::SingleImage(Pattern(0x200, 9), kFlash), [](const auto&) { return false; }),
              WorkerResult::Stopped);
    EXPECT_EQ(host_->questions.load(), 0);
    EXPECT_EQ(CountPrefix(host_->Lines(), "Maybe the mcu"), 0u);
}

// A chip whose identifier the debugger cannot read under read protection brings the question:
// No changes nothing; Yes removes the protection (the reload puts it out of force at once, so the
// identifier reads again) and the chip is programmed.
TEST_F(ContinuousSimTest, AnUnreadableIdentifierAsksAndYesUnprotectsAndPrograms) {
    ASSERT_NO_FATAL_FAILURE(
        Start({Chip("QZ32305C064", 6, R"("uidReadProtected": true, "optionImage": [0])")}));
    const auto image = Pattern(0x300, 4);
    const std::string no = "Maybe the mcu has read protect, please change the target!";
    host_->firstAnswers = {false, true};
    Run(qz::imagefile::SingleImage(image, kFlash),
        [&](const auto& lines) { return Count(lines, kSameChip) >= 1; });
    // Up to the programmed chip's end: what follows may be cut short by the stop.
    const auto all = host_->Lines();
    const std::vector<std::string> lines(all.begin(), std::find(all.begin(), all.end(), kSameChip));
    EXPECT_EQ(Count(lines, no), 1u);
    EXPECT_GE(host_->questions.load(), 2);
    EXPECT_EQ(Count(lines, "Removing read protection successfully!"), 1u);
    EXPECT_EQ(Count(lines, "Maybe the mcu still has read protect, please change the target!"), 0u);
    EXPECT_EQ(Count(lines, "-----Programming complete!"), 1u);
    EXPECT_EQ(ChipFlash(0, 0x300), image);
}

// Parts that cannot be written in a loop: an empty part list ends it with a failed verdict; an
// SRAM part whose write faults turns the cycle red with the programming failure.
TEST_F(ContinuousSimTest, AnEmptyPartListEndsTheLoopAndAFaultingSramWriteFailsTheCycle) {
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201R512", 3)}));
    EXPECT_EQ(Run(qz::imagefile::MultiPartImage({}), [](const auto&) { return false; }),
              WorkerResult::Failed);
    EXPECT_EQ(Count(host_->Lines(), "-----No data to be downloaded!"), 1u);

    host_ = std::make_shared<AnsweringHost>();
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201R512", 4, R"("faults": {"sramWritesRefused": true})")}));
    ImagePart sram;
    sram.start = 0x20001000;
    sram.size = 0x100;
    sram.data = std::shared_ptr<uint8_t[]>(new uint8_t[sram.size]());
    host_->watched = CurrentTarget->ProgressState;
    const WorkerResult result = Run(qz::imagefile::MultiPartImage({sram}), [](const auto& lines) {
        return Count(lines, "-----Programming failed!") >= 2;
    });
    EXPECT_EQ(result, WorkerResult::Stopped);
    EXPECT_EQ(Count(host_->Lines(), "-----Programming complete!"), 0u);
    // The failure stays red until the next chip is taken on, not only until the next cycle starts.
    ASSERT_GE(host_->redAtSample.size(), 2u);
    EXPECT_EQ(host_->redAtSample[0], 0);
    EXPECT_EQ(host_->redAtSample[1], 1);
}

// The serial-number record is the chip's programming unit (128 bits here: the number, then twelve
// 0xFF); a record whose erase would hit this cycle's image fails before erasing, the image intact.
TEST_F(ContinuousSimTest, TheSerialRecordFillsTheProgramUnitAndNeverErasesTheImage) {
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3255R256", 20)}));
    ASSERT_NO_FATAL_FAILURE(UseSerialNumbers(5));
    const auto image = Pattern(0x200, 6);
    Run(qz::imagefile::SingleImage(image, kFlash),
        [](const auto& lines) { return CountPrefix(lines, "Start wait time: ") >= 1; });
    EXPECT_EQ(Count(host_->Lines(), "-----Writing SN complete!"), 1u);
    std::vector<uint8_t> record(16, 0xFF);
    record[0] = 5;
    record[1] = record[2] = record[3] = 0;
    EXPECT_EQ(ChipFlash(kSerialAddress - kFlash, 16), record);
    EXPECT_EQ(settings_->NextSN, 6u);

    host_ = std::make_shared<AnsweringHost>();
    ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201C064", 21)}));
    ASSERT_NO_FATAL_FAILURE(UseSerialNumbers(9));
    settings_->SNAddress = kFlash + 0x300;  // in the image's 1 KB page, past its end
    // Stopped as the failure is written, as the dialog's Stop would: a red cycle is followed by
    // another on the same chip, whose erase would race the reads below.
    host_->stopAtLine = "-----Writing SN failed!";
    Run(qz::imagefile::SingleImage(image, kFlash),
        [](const auto& lines) { return Count(lines, "-----Writing SN failed!") >= 1; });
    const auto lines = host_->Lines();
    const auto failed = std::find(lines.begin(), lines.end(), "-----Erasing failed before writing SN!");
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_EQ(*(failed + 1), "-----Writing SN failed!");
    EXPECT_EQ(ChipFlash(0, 0x200), image);
    EXPECT_EQ(ChipFlash(0x300, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(settings_->NextSN, 9u);
}

// A number that could repeat ends the loop with its reason: an increment of 0 or the wrap before
// the number is written, a settings file that cannot be written after it. Numbers from 2^31 up
// show unsigned.
TEST_F(ContinuousSimTest, ASerialNumberThatCouldRepeatEndsTheLoop) {
    const std::string unwritable = folder_ / "missing/QZConfig.ini";
    int uid = 30;
    for (const auto& c : qz::gui::testing::RepeatingSerialCases(unwritable, folder_ / kSettingsFileName)) {
        SCOPED_TRACE(c.name);
        host_ = std::make_shared<AnsweringHost>();
        ASSERT_NO_FATAL_FAILURE(Start({Chip("QZ3201C064", uid++)}));
        ASSERT_NO_FATAL_FAILURE(UseSerialNumbers(c.next));
        settings_->SNIncrementValue = c.increment;
        if (c.nextInFile != nullptr)
            qz::gui::testing::LoadWithNextSerialNumber(*settings_, c.nextInFile);
        if (c.unwritableFile)
            settings_->IniPath = unwritable;
        EXPECT_EQ(Run(qz::imagefile::SingleImage(Pattern(0x200, 2), kFlash),
                      [](const auto& lines) { return CountPrefix(lines, "Start wait time: ") >= 1; }),
                  WorkerResult::Failed);
        const auto lines = host_->Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_EQ(Count(lines, "-----Writing SN complete!"), 0u);
        EXPECT_EQ(settings_->NextSN, c.nextAfter);
        EXPECT_EQ(host_->nextSerial, std::to_string(c.next));
        EXPECT_EQ(ChipFlash(kSerialAddress - kFlash, 4), std::vector<uint8_t>(4, 0xFF))
            << "no number in the chip";
        std::filesystem::remove(folder_ / kSettingsFileName);
    }
}

// Worn serial-number cells: both writes end well but read back erased. Two ERROR lines, the
// failure, red, and the number neither advanced nor saved.
TEST_F(ContinuousSimTest, ASerialNumberThatReadsBackWrongTwiceFailsAndKeepsTheNumber) {
    // The chip is taken away after its cycle, so nothing more reaches the log.
    ASSERT_NO_FATAL_FAILURE(Start(
        {Chip("QZ3201C064", 22, R"("flashFaults": {"cellsWillNotProgram": {"at": "0x0800F000", "size": 4}})"),
         "null"}));
    ASSERT_NO_FATAL_FAILURE(UseSerialNumbers(7));
    ASSERT_TRUE(settings_->SaveSettings());
    host_->watched = CurrentTarget->ProgressState;
    host_->sampledLine = "Undetected MCU!";
    Run(qz::imagefile::SingleImage(Pattern(0x200, 2), kFlash),
        [](const auto& lines) { return CountPrefix(lines, "Undetected MCU!") >= 1; });
    const auto lines = host_->Lines();
    EXPECT_EQ(Count(lines, "-----Programming complete!"), 1u);
    EXPECT_EQ(Count(lines, "-----Writing SN failed!"), 1u);
    EXPECT_EQ(Count(lines, "-----Writing SN complete!"), 0u);
    ASSERT_FALSE(host_->redAtSample.empty());
    EXPECT_EQ(host_->redAtSample[0], 1) << "red from the failure on";

    std::ifstream logFile(log_->LogPath(), std::ios::binary);
    std::stringstream logText;
    logText << logFile.rdbuf();
    const std::string error = "[ ERROR ] Write SN 7, Read SN 4294967295\r\n";
    const std::string text = logText.str();
    size_t errors = 0;
    for (size_t at = text.find(error); at != std::string::npos; at = text.find(error, at + 1))
        ++errors;
    EXPECT_EQ(errors, 2u) << text;
    EXPECT_EQ(text.find("[ INFO "), std::string::npos) << text;

    EXPECT_EQ(settings_->NextSN, 7u);
    ZorvekSettings saved(folder_.Path().string());
    saved.LoadSettings();
    EXPECT_EQ(saved.NextSN, 7u);
}

// Chip after chip for 200 cycles, each connection to a chip the simulator has just swapped in:
// every descriptor a cycle opens is closed again.
TEST_F(ContinuousSimTest, TwoHundredChipSwapsLeaveTheOpenDescriptorsAsTheyWere) {
    constexpr int kChips = 200;
    std::vector<std::string> chips;
    for (int i = 0; i < kChips; ++i)
        chips.push_back(Chip("QZ3201C064", 100 + i));
    ASSERT_NO_FATAL_FAILURE(Start(chips));
    ImagePart sram;
    sram.start = 0x20001000;
    sram.size = 0x10;
    sram.data = std::shared_ptr<uint8_t[]>(new uint8_t[sram.size]());
    const size_t before = OpenDescriptors();
    Run(qz::imagefile::MultiPartImage({sram}),
        [](const auto& lines) { return CountPrefix(lines, "Start wait time: ") >= kChips; });
    CurrentTarget->DisconnectProbe();
    EXPECT_EQ(CountPrefix(host_->Lines(), "Start wait time: "), static_cast<size_t>(kChips));
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
