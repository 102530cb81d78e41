// Target > Continuous Program in the real frame against fixtures whose chips change behind their
// probes: an empty fixture then chip A, a chip whose identifier is read-protected, new chips taking
// an SRAM image, a smaller chip, a series without a class, a faulting SRAM, an empty part list and
// option-area images. One started frame for every flow; the pauses are scaled down once the
// first flow has sampled its red bar.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/image/image_views.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_detection.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/targetmenu/target_menu.h"
#include "gui/worker/worker_owner.h"
#include "gui_bench.h"
#include "imagefile/loaded_image.h"
#include "platform/sleep.h"
#include "target_menu_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::FlashErases;
using qz::gui::testing::GuiSession;
using qz::gui::testing::TargetMenuBench;
using Lines = std::vector<std::string>;

constexpr const char* kUndetected = "Undetected MCU!\r\nPlease check the current MCU is placed properly!";
constexpr const char* kSameChip = "Current MCU has downloaded data, please change the target!";
constexpr const char* kQuestion =
    "The continuous programming will insecure the MCU if necessary,\r\nthe data will be erased at the same "
    "time!\r\nConfirm to do this, please click \"Yes\";\r\notherwise please click \"No\".";

const std::string kIndent(43, ' ');
const std::string kProtectedQuestion =
    "maybe the mcu has read protect,please disable read protect first now,\r\n" + kIndent +
    "Confirm to do this, please click \"Yes\";\r\n" + kIndent + "otherwise please click \"No\".";

// ZV00000001: no chip at the first connection, chip A at every later one. RP: a chip whose
// identifier the debugger cannot read while it is read-protected, protected. SWAP: a 512 KB chip,
// then a 64 KB chip of the same series for good. S14: a series no class drives. SRAMFAULT: a chip
// whose SRAM the debugger cannot write.
constexpr const char* kScenario =
    R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
    "target": {"part": "QZ3201C064", "wire": "swd"},
    "targetSequence": [null, {"part": "QZ3201C064", "wire": "swd", "uid": [10, 20, 30]}]},
  {"transport": "bulk", "serial": "RP", "target": {"part": "QZ32305C064", "wire": "swd", "uid": [11, 21, 31],
     "uidReadProtected": true, "optionImage": [0]}},
  {"transport": "bulk", "serial": "SWAP", "target": {"part": "QZ3201R512", "wire": "swd"},
    "targetSequence": [{"part": "QZ3201R512", "wire": "swd", "uid": [12, 22, 32]},
                       {"part": "QZ3201C064", "wire": "swd", "uid": [13, 23, 33]}]},
  {"transport": "bulk", "serial": "S14", "target": {"part": "QZ32100C128", "wire": "swd"}},
  {"transport": "bulk", "serial": "SRAMFAULT", "target": {"part": "QZ3201C064", "wire": "swd", "uid": [14, 24, 34],
     "faults": {"sramWritesRefused": true}}}
]})";

size_t Count(const Lines& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

bool IsRed(BarColour c) {
    return c.red >= 240 && c.green <= 16 && c.blue <= 16;
}

std::string Label(wxWindow& dialog, int id) {
    wxWindow* window = dialog.FindWindow(id);
    return window ? std::string(window->GetLabel().utf8_str()) : std::string();
}

std::shared_ptr<uint8_t[]> Bytes(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    return data;
}

qz::imagefile::ImagePart Part(uint32_t start, const std::vector<uint8_t>& bytes) {
    qz::imagefile::ImagePart part;
    part.start = start;
    part.size = static_cast<uint32_t>(bytes.size());
    part.data = Bytes(bytes);
    return part;
}

// What one run of the loop under its dialog showed.
struct LoopRun {
    Lines lines;  // output lines of the run
    Lines boxes;  // boxes of the run, the start question included
    bool red = false;
    std::string verdict;  // when the loop ended by itself
};

// Esc, as the user presses it: the dialog ends once the loop has ended.
void PressEscape(wxDialog& dialog) {
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(esc);
}

// The probe the pane's "Connect" names, taken up as Properties List takes it up.
void UseProbe(GuiSession& gui, const std::string& serial) {
    gui.Frame().Properties().ApplyChange(kGroupDevice, kItemConnect, serial);
    gui.Frame().DispatchCommand(kIdRefreshPropertiesList);
    gui.Pump();
}

// Starts the loop (answering its start question and then `answers`) and closes the dialog as the
// user does once `closeWhen` holds for the run's lines and, with `wantRed`, the bar was seen red.
// A loop that ends by itself has its verdict read and OK pressed.
LoopRun RunLoop(GuiSession& gui, TargetMenuBench& bench, std::function<bool(const Lines&)> closeWhen,
                bool wantRed, const std::vector<int>& answers = {}) {
    LoopRun run;
    bench.NewLines();
    bench.NewBoxes();
    const size_t mark = gui.OutputLines().size();
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!TargetMenuBench::OnScreen(dialog))
            return false;
        if (dialog.OkButton().IsEnabled()) {
            run.verdict = Label(dialog, kIdProgressDetail);
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(&dialog.OkButton());
            dialog.OkButton().ProcessWindowEvent(ok);
            return true;
        }
        if (wantRed && !run.red)
            run.red = IsRed(TargetMenuBench::SampleBar(dialog));
        const Lines all = gui.OutputLines();
        if ((wantRed && !run.red) || !closeWhen(Lines(all.begin() + static_cast<long>(mark), all.end())))
            return false;
        PressEscape(dialog);
        return true;
    });
    gui.AnswerNext(wxID_YES);
    for (int answer : answers)
        gui.AnswerNext(answer);
    bench.Run(kIdTargetContinuousProgram);
    gui.Pump();
    gui.WhileShown("CShowProgressDlg", {});
    run.lines = bench.NewLines();
    run.boxes = bench.NewBoxes();
    return run;
}

TEST(ContinuousProgramWindow, EveryKindOfChipInOneStartedFrame) {
    GuiSession gui;
    gui.WriteSettings(
        "[OnlineLoader]\nProgramSN=1\nEraseSN=1\nSNAddress=134279168\nNextSN=7\nSNIncrementValue=1\nWaitTime="
        "0\n");
    gui.StartSimulator(kScenario, true);  // with the packet trace, which notes each flash erase
    gui.Start();
    TargetMenuBench bench(gui);
    bench.NewLines();
    bench.NewBoxes();
    ASSERT_TRUE(gui.MenuItemEnabled(kIdTargetContinuousProgram));

    // Nothing opened: the box, and no question.
    bench.Run(kIdTargetContinuousProgram);
    EXPECT_EQ(bench.NewBoxes(), Lines{kOpenFileFirst});

    ImageModel* view = NewImageView("image.bin");
    ASSERT_NE(view, nullptr);
    std::vector<uint8_t> image(0x600);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 5);
    view->SetImage(qz::imagefile::SingleImage(image, 0x08000000));

    // An outdated probe is only a warning; the question answered No: nothing starts.
    const uint32_t ageFlags = g_firmwareAgeFlags;
    const int32_t checkFirmware = g_checkProbeFirmware;
    g_firmwareAgeFlags = kAgeOutdated;
    g_checkProbeFirmware = 1;
    gui.AnswerNext(wxID_OK);
    gui.AnswerNext(wxID_NO);
    bench.Run(kIdTargetContinuousProgram);
    g_firmwareAgeFlags = ageFlags;
    g_checkProbeFirmware = checkFirmware;
    EXPECT_EQ(bench.NewBoxes(), (Lines{kOutdatedText, kQuestion}));
    EXPECT_EQ(g_worker.Result(), WorkerResult::None);

    BarColour emptyFixture{};
    bool sampledEmpty = false;
    bool serialFieldShown = false;
    std::string serialWhenClosed;
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!TargetMenuBench::OnScreen(dialog))
            return false;
        const Lines lines = gui.OutputLines();
        const bool connected = Count(lines, "Connection successful!") != 0;
        if (!sampledEmpty && !connected) {
            // The empty fixture's pause: the bar turns red once the timer has seen the failed cycle.
            if (Count(lines, kUndetected) == 0)
                return false;
            emptyFixture = TargetMenuBench::SampleBar(dialog);
            sampledEmpty = IsRed(emptyFixture);
            if (sampledEmpty)
                qz::platform::SetSleepScale(0.02);  // the pauses of every later cycle are short
            return false;
        }
        // Chip A is programmed, then met again with the next number shown: close as the user does.
        if (Count(lines, kSameChip) < 2 || Label(dialog, kIdProgressNextSn) != "8")
            return false;
        serialFieldShown = dialog.FindWindow(kIdProgressNextSn)->IsShown() &&
                           dialog.FindWindow(kIdProgressNextSnLabel)->IsShown();
        serialWhenClosed = Label(dialog, kIdProgressNextSn);
        PressEscape(dialog);
        return true;
    });
    gui.AnswerNext(wxID_YES);
    bench.Run(kIdTargetContinuousProgram);
    gui.Pump();

    EXPECT_TRUE(sampledEmpty) << "bar " << int(emptyFixture.red) << "," << int(emptyFixture.green) << ","
                              << int(emptyFixture.blue);
    EXPECT_TRUE(serialFieldShown);
    EXPECT_EQ(serialWhenClosed, "8");
    EXPECT_EQ(bench.NewBoxes(), Lines{kQuestion});
    const Lines lines = bench.NewLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kUndetected);
    EXPECT_EQ(Count(lines, kUndetected), 1u);
    EXPECT_EQ(Count(lines, "-----Programming complete!"), 1u) << "chip A once";
    EXPECT_EQ(Count(lines, "-----Writing SN complete!"), 1u);
    EXPECT_EQ(Count(lines, "Start wait time: 0s..."), 1u);
    EXPECT_GE(Count(lines, kSameChip), 2u);
    // Chip A's two image pages and its serial number's page, once: chip A again erased nothing.
    EXPECT_EQ(FlashErases(gui.SimulatorTrace()),
              (Lines{"0x08000000-0x080003FF", "0x08000400-0x080007FF", "0x0800F000-0x0800F3FF"}));

    // The loop ended with the dialog and its last chip was let go.
    EXPECT_FALSE(g_worker.Running());
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);
    ASSERT_TRUE(CurrentTarget);
    EXPECT_EQ(typeid(*CurrentTarget), typeid(QZ32MCU));
    EXPECT_EQ(TargetConnectState.load(), 0);
    EXPECT_EQ(g_showNextSnField.load(), 0);
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetContinuousProgram));

    // The number written, logged and saved while the loop ran.
    EXPECT_NE(gui.ReadSettings().find("NextSN=8"), std::string::npos) << gui.ReadSettings();
    ASSERT_TRUE(g_log);
    std::ifstream logFile(g_log->LogPath(), std::ios::binary);
    std::stringstream logText;
    logText << logFile.rdbuf();
    EXPECT_NE(logText.str().find("[ INFO  ] Write SN 7, Read SN 7\r\n"), std::string::npos) << logText.str();
    qz::platform::SetSleepScale(0.02);  // in case the sample above failed
    ASSERT_TRUE(g_settings);
    g_settings->ProgramSN = 0;  // the flows below write no serial numbers

    // A read-protected chip whose identifier cannot be read: the question; No changes nothing, Yes
    // removes the protection and the chip is programmed.
    UseProbe(gui, "RP");
    LoopRun run = RunLoop(gui, bench, [](const Lines& l) { return Count(l, kSameChip) != 0; }, false,
                          {wxID_NO, wxID_YES});
    // Up to the programmed chip's end: what follows may be cut short by the close.
    ASSERT_GE(run.boxes.size(), 3u);
    EXPECT_EQ(Lines(run.boxes.begin(), run.boxes.begin() + 3),
              (Lines{kQuestion, kProtectedQuestion, kProtectedQuestion}));
    const Lines protectedChip(run.lines.begin(), std::find(run.lines.begin(), run.lines.end(), kSameChip));
    EXPECT_EQ(Count(protectedChip, "Maybe the mcu has read protect, please change the target!"), 1u);
    EXPECT_EQ(Count(protectedChip, "Removing read protection successfully!"), 1u);
    EXPECT_EQ(Count(protectedChip, "Maybe the mcu still has read protect, please change the target!"), 0u);
    EXPECT_EQ(Count(protectedChip, "-----Programming complete!"), 1u);

    // An image of only an SRAM part, written to each new chip: the 512 KB chip, then the 64 KB one
    // (met again: the same-chip text). Nothing is erased.
    UseProbe(gui, "SWAP");
    const std::vector<uint8_t> sramBytes(0x100, 0x5A);
    view->SetImage(qz::imagefile::MultiPartImage({Part(0x20001000, sramBytes)}));
    // The text closes each programmed chip, and is the same-chip text as well.
    run = RunLoop(
        gui, bench, [](const Lines& l) { return Count(l, kSameChip) >= 3; }, false);
    EXPECT_EQ(Count(run.lines, "-----Programming complete!"), 2u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(Count(run.lines, "Starting programming:"), 0u);

    // The 64 KB chip stays: an 80 KB image is programmed up to the flash end, with no refusal.
    view->SetImage(qz::imagefile::SingleImage(std::vector<uint8_t>(80 * 1024, 0x33), 0x08000000));
    const std::string overFlash = "This file size is over the Flash size!";
    run = RunLoop(
        gui, bench, [&](const Lines& l) { return Count(l, kSameChip) >= 2; }, false);
    EXPECT_EQ(Count(run.lines, overFlash), 0u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(Count(run.lines, "-----Programming complete!"), 1u) << ::testing::PrintToString(run.lines);

    // A series no class drives: connected, then red with the series named and nothing more.
    UseProbe(gui, "S14");
    view->SetImage(qz::imagefile::SingleImage(image, 0x08000000));
    run = RunLoop(
        gui, bench, [](const Lines& l) { return Count(l, "Connection successful!") >= 2; }, true);
    EXPECT_TRUE(run.red);
    const std::string unsupported = "The series of QZ32100C128 is not supported.";
    EXPECT_GE(Count(run.lines, unsupported), 1u);
    // Besides these only the cycle the close cut short may have said the chip is gone.
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [&](const std::string& l) {
                                return l != "Connection successful!" && l != unsupported &&
                                       l.rfind("Undetected MCU!", 0) != 0;
                            }),
              0)
        << ::testing::PrintToString(run.lines);

    // An SRAM write that faults: the programming failure, red, each cycle.
    UseProbe(gui, "SRAMFAULT");
    view->SetImage(qz::imagefile::MultiPartImage({Part(0x20001000, sramBytes)}));
    run = RunLoop(
        gui, bench, [](const Lines& l) { return Count(l, "-----Programming failed!") >= 2; }, true);
    EXPECT_TRUE(run.red);
    EXPECT_EQ(Count(run.lines, "-----Programming complete!"), 0u);

    // Chip A again. An empty part list ends the loop by itself with a failed verdict.
    UseProbe(gui, "ZV00000001");
    view->SetImage(qz::imagefile::MultiPartImage({}));
    run = RunLoop(
        gui, bench, [](const Lines&) { return false; }, false);
    EXPECT_EQ(Count(run.lines, "-----No data to be downloaded!"), 1u);
    EXPECT_NE(run.verdict.find("Failed!"), std::string::npos) << run.verdict;
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);

    // Option bytes with a data byte changed (value and complement), as a part of an image and as a
    // BIN of their own: written through the option write; only the flash part is erased.
    const std::vector<uint8_t> options = {0xA5, 0x5A, 0xFF, 0x00, 0x12, 0xED, 0xFF, 0x00,
                                          0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    const std::string optionLine = "A5 5A FF 00 12 ED FF 00 FF 00 FF 00 FF 00 FF 00 ";
    view->SetImage(qz::imagefile::MultiPartImage({Part(0x08000000, image), Part(0x1FFFF800, options)}));
    run = RunLoop(
        gui, bench, [](const Lines& l) { return Count(l, kSameChip) != 0; }, false);
    EXPECT_EQ(Count(run.lines, "Starting programming:"), 1u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(Count(run.lines, "-----Programming complete!"), 1u);
    auto written = std::find(run.lines.begin(), run.lines.end(), "-----Setting option bytes successfully!");
    ASSERT_NE(written, run.lines.end()) << ::testing::PrintToString(run.lines);
    ASSERT_NE(written + 1, run.lines.end());
    EXPECT_EQ(*(written + 1), optionLine);

    view->SetImage(qz::imagefile::SingleImage(options, 0x1FFFF800));
    run = RunLoop(
        gui, bench, [](const Lines& l) { return Count(l, kSameChip) != 0; }, false);
    EXPECT_EQ(Count(run.lines, "Starting programming:"), 0u) << ::testing::PrintToString(run.lines);
    written = std::find(run.lines.begin(), run.lines.end(), "-----Setting option bytes successfully!");
    ASSERT_NE(written, run.lines.end()) << ::testing::PrintToString(run.lines);
    ASSERT_NE(written + 1, run.lines.end());
    EXPECT_EQ(*(written + 1), optionLine);
    qz::platform::SetSleepScale(1.0);
}

}  // namespace
