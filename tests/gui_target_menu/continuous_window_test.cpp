// Target > Continuous Program in the real frame against a fixture whose chips change behind the
// probe: an empty fixture first, then chip A for good. One started frame for every flow.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/frame/command_ids.h"
#include "gui/frame/frame_globals.h"
#include "gui/frame/main_frame.h"
#include "gui/frame/probe_detection.h"
#include "gui/image/image_views.h"
#include "gui/progress/show_progress_dlg.h"
#include "gui/targetmenu/target_menu.h"
#include "gui/worker/worker_owner.h"
#include "gui_bench.h"
#include "imagefile/loaded_image.h"
#include "target_menu_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;
using qz::gui::testing::TargetMenuBench;
using Lines = std::vector<std::string>;

constexpr const char* kUndetected = "Undetected MCU!\r\nPlease check the current MCU is placed properly!";
constexpr const char* kSameChip = "Current MCU has downloaded data, please change the target!";
constexpr const char* kQuestion =
    "The continuous programming will insecure the MCU if necessary,\r\nthe data will be erased at the same "
    "time!\r\nConfirm to do this, please click \"Yes\";\r\notherwise please click \"No\".";

// No chip at the first connection, chip A at every later one.
constexpr const char* kScenario =
    R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
    "target": {"part": "QZ3201C064", "wire": "swd"},
    "targetSequence": [null, {"part": "QZ3201C064", "wire": "swd", "uid": [10, 20, 30]}]}]})";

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

TEST(ContinuousProgramWindow, EmptyFixtureIsRedThenChipAIsProgrammedOnceAndTheCloseEndsTheLoop) {
    GuiSession gui;
    gui.WriteSettings(
        "[OnlineLoader]\nProgramSN=1\nEraseSN=1\nSNAddress=134279168\nNextSN=7\nSNIncrementValue=1\nWaitTime="
        "0\n");
    gui.StartSimulator(kScenario);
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
            return false;
        }
        // Chip A is programmed, then met again with the next number shown: close as the user does.
        if (Count(lines, kSameChip) < 2 || Label(dialog, kIdProgressNextSn) != "8")
            return false;
        serialFieldShown = dialog.FindWindow(kIdProgressNextSn)->IsShown() &&
                           dialog.FindWindow(kIdProgressNextSnLabel)->IsShown();
        serialWhenClosed = Label(dialog, kIdProgressNextSn);
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(&dialog);
        dialog.ProcessWindowEvent(esc);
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
}

}  // namespace
