// Target flows as the user drives them: keys through the X server (the function keys, the Target
// menu opened with Alt+T and walked with the arrow keys), the question box shown for real and
// answered with Return, a running Program closed with Escape. One chip per case.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/command_table.h"
#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/main_frame.h"
#include "gui/image/image_views.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/worker/progress_texts.h"
#include "gui/worker/worker_owner.h"
#include "gui_bench.h"
#include "imagefile/loaded_image.h"
#include "platform/sleep.h"
#include "target_menu_bench.h"
#include "targets/target_globals.h"
#include "temp_dir.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::Contains;
using qz::gui::testing::FlashErases;
using qz::gui::testing::GuiSession;
using qz::gui::testing::TargetMenuBench;
using Lines = std::vector<std::string>;

constexpr const char* kArmChip = R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
    "target": {"part": "QZ3201C064", "wire": "swd"%s}}]})";

std::string ArmChip(const std::string& extra = "") {
    std::string text = kArmChip;
    text.replace(text.find("%s"), 2, extra);
    return text;
}

// Chooses a Target menu item with the keyboard: Alt+T, the arrow keys until the item is
// highlighted (into the Security submenu for its two items), Return.
void ChooseFromTargetMenu(GuiSession& gui, TargetMenuBench& bench, int32_t commandId) {
    CMainFrame& frame = gui.Frame();
    const bool inSecurity = commandId == kIdTargetSecurityLow || commandId == kIdTargetSecurityHigh;
    int32_t highlighted = 0;
    auto track = [&highlighted](wxMenuEvent& event) {
        highlighted = FromWxId(event.GetMenuId());
        event.Skip();
    };
    frame.Bind(wxEVT_MENU_HIGHLIGHT, track);
    bench.PressInFrame('T', wxMOD_ALT);
    bool intoSubmenu = false;
    for (int step = 0; step < 24 && highlighted != commandId; ++step) {
        if (inSecurity && !intoSubmenu && highlighted == kIdTargetInsecurity) {
            gui.PressKey(WXK_UP);  // the Security item, above Insecurity
            gui.PressKey(WXK_RIGHT);
            intoSubmenu = true;
            continue;
        }
        gui.PressKey(WXK_DOWN);
    }
    frame.Unbind(wxEVT_MENU_HIGHLIGHT, track);
    ASSERT_EQ(highlighted, commandId) << "the arrow keys did not reach the item";
    gui.PressKey(WXK_RETURN);
    gui.Pump();
}

ImageModel& OpenImage(const qz::imagefile::LoadedImage& image) {
    ImageModel* view = NewImageView("image.bin");
    EXPECT_NE(view, nullptr);
    view->SetImage(image);
    return *view;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Boxes are shown for real and answered with Return once they are on the screen.
void AnswerBoxesWithReturn(GuiSession& gui) {
    gui.WhileShown("wxGenericMessageDialog", [&gui](wxDialog& box) {
        if (!box.IsShownOnScreen())
            return false;
        gui.PressKey(WXK_RETURN);
        return true;
    });
}

TEST(UserFlowsWindow, SecurityLevelsThroughTheTargetMenuWithTheQuestionAnsweredByReturn) {
    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.StartSimulator(ArmChip());
    gui.Start();
    bench.PressInFrame(WXK_F2);
    ASSERT_NE(TargetConnectState.load(), 0);
    bench.NewLines();
    AnswerBoxesWithReturn(gui);

    struct Case {
        int32_t command;
        Lines boxes;
        std::string firstLine;
        std::string resultLine;
    };
    const Case cases[] = {
        {kIdTargetSecurityLow, {}, "Setting level 1 read protection successfully!", ""},
        {kIdTargetInsecurity,
         {},
         "Removing read protection, hold on please.....",
         "Removed read protection successfully!"},
        {kIdTargetSecurityHigh,
         {"Are you sure to set this level read protection? It can not be removed after you set."},
         "Setting level 2 read protection successfully!",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        ChooseFromTargetMenu(gui, bench, c.command);
        const Lines lines = bench.NewLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.firstLine) << ::testing::PrintToString(lines);
        if (!c.resultLine.empty()) {
            EXPECT_TRUE(Contains(lines, c.resultLine)) << ::testing::PrintToString(lines);
        }
        EXPECT_TRUE(Contains(lines, "Getting option bytes successfully!")) << ::testing::PrintToString(lines);
        EXPECT_EQ(bench.NewBoxes(), c.boxes);
    }
}

// A failed protection change says under its failure line what it left on the chip: the option
// bytes erased, so the chip comes up read-protected at its next reset.
TEST(UserFlowsWindow, AFailedSecurityLevelSaysWhatTheChipHoldsNow) {
    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.StartSimulator(ArmChip(R"(, "flashFaults": {"optionProgramFails": true})"));
    gui.Start();
    bench.PressInFrame(WXK_F2);
    ASSERT_NE(TargetConnectState.load(), 0);
    bench.NewLines();
    AnswerBoxesWithReturn(gui);

    ChooseFromTargetMenu(gui, bench, kIdTargetSecurityLow);
    const Lines lines = bench.NewLines();
    const auto failed = std::find(lines.begin(), lines.end(), "Setting level 1 read protection failed!");
    ASSERT_NE(failed, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(failed + 1, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(failed[1], "The option bytes are erased: the chip will be read-protected after a reset.");
}

struct ChipCase {
    const char* name;
    std::string scenario;
    std::string settings;
    int32_t wire;  // TargetInterface for the connect
};

void PrintTo(const ChipCase& chip, std::ostream* out) {
    *out << chip.name;
}

class ProgramAndRunByKeys : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ProgramAndRunByKeys, F2ConnectsF7ProgramsAndF9RunsTheImage) {
    const ChipCase& chip = GetParam();
    const int32_t wire = TargetInterface;
    TargetInterface = chip.wire;
    GuiSession gui;
    TargetMenuBench bench(gui);
    if (!chip.settings.empty())
        gui.WriteSettings(chip.settings);
    gui.StartSimulator(chip.scenario);
    gui.Start();
    bench.PressInFrame(WXK_F2);
    const Lines connectLines = bench.NewLines();
    EXPECT_TRUE(Contains(connectLines, "Connection successful!"))
        << ::testing::PrintToString(connectLines) << ::testing::PrintToString(bench.NewBoxes());
    ASSERT_NE(TargetConnectState.load(), 0);

    // Arm: a vector table (stack top, reset handler) and a branch to itself; RISC-V starts at the
    // image's first word, a jump to itself.
    std::vector<uint8_t> bytes = Pattern(1024, 0);
    const std::vector<uint8_t> head =
        CurrentTarget->CoreKind != 0
            ? std::vector<uint8_t>{0x6F, 0x00, 0x00, 0x00}
            : std::vector<uint8_t>{0x00, 0x10, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08, 0xFE, 0xE7, 0xFE, 0xE7};
    std::copy(head.begin(), head.end(), bytes.begin());
    OpenImage(qz::imagefile::SingleImage(bytes, CurrentTarget->FlashBase));
    bench.ScriptProgress();
    bench.PressInFrame(WXK_F7);
    ASSERT_EQ(bench.Seen().size(), 1u);
    EXPECT_NE(bench.Seen()[0].verdict.find("Successfully!"), std::string::npos) << bench.Seen()[0].verdict;
    EXPECT_TRUE(Contains(bench.NewLines(), "-----Verification OK!"));

    bench.PressInFrame(WXK_F9);
    EXPECT_EQ(bench.NewLines(), Lines{"Disconnection successful after the target app has run."});
    EXPECT_EQ(bench.NewBoxes(), Lines{});
    EXPECT_EQ(TargetConnectState.load(), 0);
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    TargetInterface = wire;
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ProgramAndRunByKeys,
    ::testing::Values(ChipCase{"ArmBehindABulkProbe", ArmChip(), "", 1},
                      // A HID probe with a current firmware (its layout marker, version 77, generation 9).
                      ChipCase{"ArmBehindAHidProbe", R"({"probes": [{"transport": "hid", "pid": "0x068F",
                          "serial": "ZV00000002", "reportLengths": {"in": 65, "out": 65, "feature": 0},
                          "vendorCommands": {"memory": [{"address": "0x08004034", "bytes": "A5 5A A5 5A"},
                              {"address": "0x0800401C", "bytes": "EE FF C0 00 00 00 00 00 00 00 00 00 09 00 00 00"},
                              {"address": "0x0800901C", "bytes": "4D 00 00 00"}]},
                          "target": {"part": "QZ3201C064", "wire": "swd"}}]})",
                               "", 1},
                      ChipCase{"RiscVOverJtag", R"({"probes": [{"transport": "bulk", "serial": "RV501",
                          "target": {"part": "QZ32501C128", "swj": false,
                          "jtagChain": [{"riscvDtm": true, "idcode": "0x1E100C5B"}]}}]})",
                               "[Connect]\nConnectInterface=JTAG\n", 0}),
    [](const ::testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

TEST(UserFlowsWindow, EscapeClosesARunningProgramAndTheNextConnectWorks) {
    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.StartSimulator(ArmChip(R"(, "faults": {"routine": "stallsBeforeLastBlock"})"));
    gui.Start();
    bench.PressInFrame(WXK_F2);
    ASSERT_NE(TargetConnectState.load(), 0);
    OpenImage(qz::imagefile::SingleImage(Pattern(4096, 3), CurrentTarget->FlashBase));
    bench.NewLines();
    bool pressed = false;
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        const auto block = g_worker.Progress();
        // The routine took every block and waits for one more.
        if (!block || g_progressTexts.OperationText() != "Programming Data" ||
            block->ProgressPercent.load() != 99 || !TargetMenuBench::OnScreen(dialog))
            return false;
        gui.PressKey(WXK_ESCAPE);
        pressed = true;
        return true;
    });
    bench.PressInFrame(WXK_F7);
    ASSERT_TRUE(pressed);
    const Lines lines = bench.NewLines();
    EXPECT_TRUE(Contains(lines, "Download failed.")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(g_worker.Running());
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);

    // The probe is free again: Disconnect, Connect, and an erase runs through.
    gui.WhileShown("CShowProgressDlg", {});
    gui.Frame().DispatchCommand(kIdTargetDisconnect);
    bench.ExpectConnectAndEraseByKeys();
}

// Continuous Program chosen from the Target menu by keys, its question answered with Return: an
// image larger than the chip's flash is programmed up to the flash end and the loop goes on to the
// next chip until Escape; an image the chip cannot take is refused once and the loop ends by
// itself, its failed verdict closed with Return.
TEST(UserFlowsWindow, ContinuousProgramCutsAnImageAtTheFlashEndAndNeverRepeatsARefusal) {
    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.WriteSettings("[OnlineLoader]\nWaitTime=0\n");
    gui.StartSimulator(ArmChip(), true);
    gui.Start();
    qz::platform::SetSleepScale(0.02);
    AnswerBoxesWithReturn(gui);
    const std::string sameChip = "Current MCU has downloaded data, please change the target!";
    const std::string overFlash = "This file size is over the Flash size!";

    ImageModel& view = OpenImage(qz::imagefile::SingleImage(Pattern(80 * 1024, 1), 0x08000000));
    bench.NewLines();
    bool escaped = false;
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        const Lines lines = gui.OutputLines();
        // Closed as well when a refusal repeats, so that a loop that never programs ends here.
        if (!TargetMenuBench::OnScreen(dialog) || (std::count(lines.begin(), lines.end(), sameChip) < 2 &&
                                                   std::count(lines.begin(), lines.end(), overFlash) < 2))
            return false;
        gui.PressKey(WXK_ESCAPE);
        escaped = true;
        return true;
    });
    ChooseFromTargetMenu(gui, bench, kIdTargetContinuousProgram);
    gui.WhileShown("CShowProgressDlg", {});
    EXPECT_TRUE(escaped);
    Lines lines = bench.NewLines();
    EXPECT_FALSE(Contains(lines, overFlash)) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "-----Programming complete!"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);
    // The 64 KB flash erased whole, page by page, and nothing past it.
    const Lines erases = FlashErases(gui.SimulatorTrace());
    ASSERT_EQ(erases.size(), 64u) << ::testing::PrintToString(erases);
    EXPECT_EQ(erases.front(), "0x08000000-0x080003FF");
    EXPECT_EQ(erases.back(), "0x0800FC00-0x0800FFFF");

    view.SetImage(qz::imagefile::SingleImage(Pattern(0x100, 1), 0x60000000));
    std::string verdict;
    gui.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!TargetMenuBench::OnScreen(dialog) || !dialog.OkButton().IsEnabled())
            return false;
        verdict = std::string(dialog.FindWindow(kIdProgressDetail)->GetLabel().utf8_str());
        gui.PressKey(WXK_RETURN);
        return true;
    });
    ChooseFromTargetMenu(gui, bench, kIdTargetContinuousProgram);
    gui.WhileShown("CShowProgressDlg", {});
    lines = bench.NewLines();
    EXPECT_EQ(lines, (Lines{"Connection successful!", "This file size is over the SRAM size!"}));
    EXPECT_NE(verdict.find("Failed!"), std::string::npos) << verdict;
    EXPECT_EQ(g_worker.Result(), WorkerResult::Failed);
    EXPECT_EQ(FlashErases(gui.SimulatorTrace()).size(), 64u) << "nothing more erased";
    qz::platform::SetSleepScale(1.0);
}

// The frame takes a file dragged from another window, as from a file manager: the button pressed
// on that window, the pointer moved onto the frame while the drag runs, the button released.
TEST(UserFlowsWindow, AFileDraggedOntoTheFrameOpensIt) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": []})");
    CMainFrame& frame = gui.Start();
    qz::test_support::TempDir files;
    const std::string path = files.Write("dragged.hex", ":0400000001020304F2\n:00000001FF\n");

    auto* source = new wxFrame(nullptr, wxID_ANY, "Files", wxPoint(0, 0), wxSize(120, 120));
    source->Show();
    gui.Pump();
    wxWindow& documents = *frame.GetClientWindow();
    const wxPoint from = source->ClientToScreen(wxPoint(60, 60));
    const wxPoint to =
        documents.ClientToScreen(wxPoint(documents.GetClientSize().x / 2, documents.GetClientSize().y / 2));
    wxDragResult result = wxDragNone;
    source->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        wxFileDataObject data;
        data.AddFile(path);
        wxDropSource drag(data, source);
        // The drag runs a loop of its own: the pointer moves there, step by step, then lets go.
        wxUIActionSimulator hand;
        int tick = 0;
        wxTimer mover;
        mover.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            constexpr int kSteps = 12;
            ++tick;
            if (tick <= kSteps) {
                hand.MouseMove(from + (to - from) * tick / kSteps);
            } else if (tick == kSteps + 3) {
                hand.MouseUp();
                mover.Stop();
            }
        });
        mover.Start(20);
        result = drag.DoDragDrop(wxDrag_CopyOnly);
        mover.Stop();
    });
    gui.PointAt(*source, wxPoint(60, 60));
    wxUIActionSimulator press;
    press.MouseDown();
    ASSERT_TRUE(gui.PumpUntil([&] {
        const CZorvekView* view = frame.ActiveView();
        return view != nullptr && view->ImageTitle == path;
    }));
    EXPECT_EQ(result, wxDragCopy);
    CZorvekView& view = *frame.ActiveView();
    EXPECT_EQ(view.Table()->GetItemText(0, 1).utf8_string(), "01");
    EXPECT_EQ(view.Table()->GetItemText(0, 4).utf8_string(), "04");
    source->Destroy();
    gui.Pump();
}

}  // namespace
