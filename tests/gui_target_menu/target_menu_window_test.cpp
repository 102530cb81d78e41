// The Target menu against the simulator: each handler's output lines and boxes, the progress
// dialog's verdicts and colours, the page dialog, and a Program closed mid-run. Flows share one
// started frame per case (each case costs an X server, qzsim and a frame start).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/main_frame.h"
#include "gui/image/image_views.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/progress/window/text_progress_ctrl.h"
#include "gui/targetmenu/window/dialog_select_page.h"
#include "gui/worker/progress_texts.h"
#include "gui/worker/worker_owner.h"
#include "gui_bench.h"
#include "imagefile/loaded_image.h"
#include "target_menu_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::Contains;
using qz::gui::testing::FlashErases;
using qz::gui::testing::GuiSession;
using qz::gui::testing::ProgressSeen;
using qz::gui::testing::TargetMenuBench;
using Lines = std::vector<std::string>;

constexpr uint32_t kFlashBase = 0x08000000;

std::string Scenario(const std::string& targetExtra = "") {
    return R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
               "target": {"part": "QZ3201C064", "wire": "swd")" +
           targetExtra + "}}]}";
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A view holding `image`, as File Open leaves it.
ImageModel& OpenImage(const qz::imagefile::LoadedImage& image) {
    ImageModel* view = NewImageView("image.bin");
    EXPECT_NE(view, nullptr);
    view->SetImage(image);
    return *view;
}

qz::imagefile::ImagePart Part(uint32_t start, std::vector<uint8_t> bytes) {
    qz::imagefile::ImagePart part;
    part.start = start;
    part.size = static_cast<uint32_t>(bytes.size());
    part.data = std::shared_ptr<uint8_t[]>(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), part.data.get());
    return part;
}

bool Near(BarColour seen, BarColour expected) {
    auto close = [](int a, int b) { return std::abs(a - b) <= 8; };
    return close(seen.red, expected.red) && close(seen.green, expected.green) &&
           close(seen.blue, expected.blue);
}

std::string Rgb(BarColour c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

TEST(TargetMenuWindow, TextProgressBarDrawsPrefixAndPercentAndRepaintsOnlyOnNewWidths) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": []})");
    CMainFrame& frame = gui.Start();
    auto* bar = new CTextProgressCtrl(&frame, wxID_ANY, wxPoint(40, 40), wxSize(200, 24));
    bar->SetBarColour(wxColour(0, 0, 250));
    bar->Show();
    gui.Pump();
    bar->SetLabel("Prog ");
    bar->SetPos(42);
    gui.Pump();
    EXPECT_EQ(bar->DrawnText(), "Prog 42%");
    EXPECT_EQ(std::string(bar->GetLabel().utf8_str()), "Prog ");

    // 200 pixels: 42 % and 42.4 % are both 84 pixels wide; 43 % is not.
    bar->SetRange(0, 1000);
    bar->SetPos(420);
    gui.Pump();
    const int32_t paints = bar->PaintCount();
    bar->SetPos(421);
    gui.Pump();
    EXPECT_EQ(bar->PaintCount(), paints);
    bar->SetPos(430);
    gui.Pump();
    EXPECT_EQ(bar->PaintCount(), paints + 1);

    bar->SetLabel("");
    bar->SetRange(0, 100);
    bar->SetPos(7);
    gui.Pump();
    EXPECT_EQ(bar->DrawnText(), "Prog 7%") << "an empty text leaves the prefix as it was";
    bar->Destroy();
}

class TargetMenuFlows : public ::testing::Test {
protected:
    void StartOn(const std::string& scenario, const std::string& settings = "", bool trace = false) {
        if (!settings.empty())
            gui_.WriteSettings(settings);
        gui_.StartSimulator(scenario, trace);
        frame_ = &gui_.Start();
        bench_.Connect();
        bench_.ScriptProgress();
    }

    // Every question box is answered No the way a user may say it: by Escape, or, while `byClose`
    // holds, by the window manager's close request (its close button and Alt+F4).
    void AnswerQuestionsWithoutYes(const bool& byClose) {
        gui_.WhileShown("wxGenericMessageDialog", [this, &byClose](wxDialog& box) {
            if (!box.IsShownOnScreen())
                return false;
            if (byClose)
                gui_.CloseAsWindowManager(box);
            else
                gui_.PressKey(WXK_ESCAPE);
            return true;
        });
    }

    GuiSession gui_;
    TargetMenuBench bench_{gui_};
    CMainFrame* frame_ = nullptr;
};

TEST_F(TargetMenuFlows, ProtectionEraseBlankCheckProgramCompareAndReadFullChip) {
    StartOn(Scenario());

    // Security High answered No: nothing written, nothing changed.
    gui_.AnswerNext(wxID_NO);
    bench_.Run(kIdTargetSecurityHigh);
    EXPECT_EQ(bench_.NewBoxes(),
              Lines{"Are you sure to set this level read protection? It can not be removed after you set."});
    EXPECT_EQ(bench_.NewLines(), Lines{});
    EXPECT_EQ(CurrentTarget->ReadProtectRequested, 0);

    bench_.Run(kIdTargetMassErase);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Chip Erase Successfully!");
    EXPECT_TRUE(Near(bench_.Seen()[0].verdictColour, kBarDone)) << Rgb(bench_.Seen()[0].verdictColour);
    Lines lines = bench_.NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Chip erasing successfully!");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Chip erasing time: \d+\.\d{3} s)"))) << lines[1];
    EXPECT_FALSE(g_worker.Running());

    bench_.Run(kIdTargetCheckBlank);
    EXPECT_EQ(bench_.NewLines(), Lines{"Flash is blank."});
    EXPECT_EQ(bench_.NewBoxes(), Lines{"Flash is blank."});

    // A single BIN at the flash base, programmed and verified.
    const std::vector<uint8_t> bytes = Pattern(3000, 0x11);
    ImageModel& view = OpenImage(qz::imagefile::SingleImage(bytes, kFlashBase));
    bench_.ClearSeen();
    bench_.Run(kIdTargetProgram);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Checking Data Successfully!");
    lines = bench_.NewLines();
    EXPECT_TRUE(Contains(lines, "-----Verification OK!")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "-----Checking complete!"));

    bench_.Run(kIdTargetCheckBlank);
    EXPECT_EQ(bench_.NewLines(), Lines{"Blank check failed at 0x08000000."});
    bench_.NewBoxes();

    bench_.Run(kIdTargetCompare);
    EXPECT_EQ(bench_.NewLines(), Lines{"Verify OK! This file is already downloaded."});
    EXPECT_EQ(bench_.NewBoxes(), Lines{"Verify OK! This file is already downloaded."});
    // One byte differs between the chip and the image.
    view.ImageData[100] ^= 0xFF;
    bench_.Run(kIdTargetCompare);
    EXPECT_EQ(bench_.NewLines(), Lines{"Verify failed!"});
    bench_.NewBoxes();
    view.ImageData[100] ^= 0xFF;

    bench_.ClearSeen();
    bench_.Run(kIdTargetReadFullChip);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Read Full Chip Successfully!");
    gui_.Pump();
    ImageModel* read = ActiveImageView();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ImageTitle, "Read Full Chip");
    EXPECT_EQ(read->ImageStart, kFlashBase);
    ASSERT_EQ(read->ImageSize, 64u * 1024);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read->ImageData.begin()));

    // Read Range from 16 bytes before a 1 KB boundary to 16 past the next, typed in the dialog.
    std::optional<std::pair<std::string, std::string>> range{{"80003F0", "800080F"}};
    gui_.SetDialogHandler([&range](wxDialog& dialog) -> std::optional<int> {
        auto* dlg = dynamic_cast<CSetAddressRangeDlg*>(&dialog);
        if (dlg == nullptr)
            return std::nullopt;
        if (!range)
            return wxID_CANCEL;
        dlg->StartEdit().SetValue(range->first);
        dlg->EndEdit().SetValue(range->second);
        return dlg->Submit() ? std::optional<int>(wxID_OK) : std::nullopt;
    });
    bench_.ClearSeen();
    bench_.Run(kIdTargetReadRange);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Reading Range Successfully!");
    gui_.Pump();
    read = ActiveImageView();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ImageTitle, "Reading Range");
    EXPECT_EQ(read->ImageStart, kFlashBase + 0x3F0);
    ASSERT_EQ(read->ImageSize, 0x420u);
    EXPECT_TRUE(std::equal(read->ImageData.begin(), read->ImageData.end(), bytes.begin() + 0x3F0));
    // Cancelled: the empty window stays, and Run App on it asks for a file.
    range.reset();
    bench_.ClearSeen();
    bench_.Run(kIdTargetReadRange);
    EXPECT_TRUE(bench_.Seen().empty());
    ASSERT_NE(ActiveImageView(), nullptr);
    EXPECT_EQ(ActiveImageView()->ImageTitle, "Reading Range");
    EXPECT_FALSE(ActiveImageView()->HasImage());
    bench_.NewBoxes();
    bench_.Run(kIdTargetRunApp);
    EXPECT_EQ(bench_.NewBoxes(), Lines{"Please open the file to program first!"});
    gui_.SetDialogHandler({});

    // Level 1, the report with its note; Insecurity lifts it again.
    bench_.Run(kIdTargetSecurityLow);
    lines = bench_.NewLines();
    ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Setting level 1 read protection successfully!");
    EXPECT_EQ(lines[1], "Getting option bytes successfully!");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(([0-9A-F]{2} ){16})"))) << lines[2];
    bench_.NewBoxes();
    // Check Blank on the protected chip, answered Yes: the protection goes, no blank check runs.
    ASSERT_NE(CurrentTarget->ReadOPTBytes(), 0);
    ASSERT_TRUE(CurrentTarget->ReadProtectRequested != 0 || CurrentTarget->ReadProtectActual != 0);
    gui_.AnswerNext(wxID_YES);
    bench_.Run(kIdTargetCheckBlank);
    EXPECT_EQ(bench_.NewBoxes(),
              Lines{"The MCU is read protected!\r\nConfirm to remove read protection, please click "
                    "\"Yes\";\r\nOtherwise please click \"No\"."});
    lines = bench_.NewLines();
    ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Removing read protection, hold on please......");
    EXPECT_EQ(lines[1],
              "Remove read protection successfully! Please power off and on the MCU, then repeat the "
              "previous action "
              "again.");
    EXPECT_EQ(lines[2], "Getting option bytes successfully!");
    EXPECT_FALSE(Contains(lines, "Flash is blank."));
    bench_.Run(kIdTargetInsecurity);
    lines = bench_.NewLines();
    ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Removing read protection, hold on please.....");
    EXPECT_EQ(lines[1], "Removed read protection successfully!");
    EXPECT_EQ(lines[2], "Getting option bytes successfully!");
    EXPECT_TRUE(bench_.NewBoxes().empty());

    // Configure OptionBytes: the online dialog on a halted chip, the report after either button.
    for (int button : {wxID_CANCEL, wxID_OK}) {
        int32_t halted = -1;
        std::string title;
        SetOptionBytesDialogDriver([&](COptionBytesConfigDlg& dialog) {
            halted = CurrentTarget->IsHaltCPU();
            title = std::string(dialog.GetTitle().utf8_str());
            wxCommandEvent press(wxEVT_BUTTON, button);
            dialog.ProcessWindowEvent(press);
            return button;
        });
        bench_.Run(kIdTargetConfigOptionBytes);
        SetOptionBytesDialogDriver({});
        EXPECT_EQ(title, kOptionBytesDialogTitle);
        EXPECT_EQ(halted, 1);
        lines = bench_.NewLines();
        ASSERT_GE(lines.size(), 2u) << button;
        EXPECT_EQ(lines[0], "Getting option bytes successfully!");
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(([0-9A-F]{2} ){16})"))) << lines[1];
        bench_.NewBoxes();
    }
}

// The questions that cannot be undone, each answered once by Escape and once by a close request
// (the window manager's close button and Alt+F4): both mean No, and the No path runs.
TEST_F(TargetMenuFlows, EscAndCloseAnswerNoToEveryTargetQuestion) {
    StartOn(Scenario(), "", true);
    bool byClose = false;
    AnswerQuestionsWithoutYes(byClose);
    const std::string protectedQuestion =
        "The MCU is read protected!\r\nConfirm to remove read protection, please click \"Yes\";\r\n"
        "Otherwise please click \"No\".";
    OpenImage(qz::imagefile::SingleImage(Pattern(0x400, 0x11), kFlashBase));
    bench_.NewLines();
    bench_.NewBoxes();
    for (bool close : {false, true}) {
        byClose = close;
        SCOPED_TRACE(close ? "closed" : "Escape");

        // Level 2 read protection: nothing set.
        bench_.Run(kIdTargetSecurityHigh);
        EXPECT_EQ(
            bench_.NewBoxes(),
            Lines{"Are you sure to set this level read protection? It can not be removed after you set."});
        EXPECT_EQ(bench_.NewLines(), Lines{});
        ASSERT_NE(CurrentTarget->ReadOPTBytes(), 0);
        EXPECT_EQ(CurrentTarget->ReadProtectRequested, 0);
    }

    // Removing read protection, asked before a blank check on a protected chip: nothing erased,
    // the protection stays.
    bench_.Run(kIdTargetSecurityLow);
    bench_.NewLines();
    for (bool close : {false, true}) {
        byClose = close;
        SCOPED_TRACE(close ? "closed" : "Escape");
        bench_.Run(kIdTargetCheckBlank);
        EXPECT_EQ(bench_.NewBoxes(), Lines{protectedQuestion});
        EXPECT_EQ(bench_.NewLines(), Lines{});
        EXPECT_TRUE(bench_.Seen().empty()) << "no progress dialog";
        ASSERT_NE(CurrentTarget->ReadOPTBytes(), 0);
        EXPECT_NE(CurrentTarget->ReadProtectRequested, 0);
    }
    EXPECT_EQ(FlashErases(gui_.SimulatorTrace()), Lines{}) << "nothing erased";

    // Continuous Program (it connects by itself): no run starts.
    frame_->DispatchCommand(kIdTargetDisconnect);
    bench_.NewLines();
    for (bool close : {false, true}) {
        byClose = close;
        SCOPED_TRACE(close ? "closed" : "Escape");
        bench_.Run(kIdTargetContinuousProgram);
        ASSERT_EQ(bench_.NewBoxes().size(), 1u);
        EXPECT_TRUE(bench_.Seen().empty()) << "no progress dialog";
        EXPECT_EQ(bench_.NewLines(), Lines{});
    }
    gui_.WhileShown("wxGenericMessageDialog", {});
}

// The flashless part's protection cannot be undone: Escape and a close request answer its
// question No and its fuses stay unprotected.
TEST_F(TargetMenuFlows, EscAndCloseAnswerNoToTheFlashlessPartsProtection) {
    StartOn(R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
               "target": {"part": "QZ32101Q000", "wire": "swd"}}]})");
    bool byClose = false;
    AnswerQuestionsWithoutYes(byClose);
    bench_.NewLines();
    bench_.NewBoxes();
    for (bool close : {false, true}) {
        byClose = close;
        SCOPED_TRACE(close ? "closed" : "Escape");
        bench_.Run(kIdTargetSecurityLow);
        const Lines boxes = bench_.NewBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("The MCU will be protected, and CANNOT be recovered,", 0), 0u) << boxes[0];
        EXPECT_FALSE(Contains(bench_.NewLines(), "Setting level 1 read protection successfully!"));
        ASSERT_NE(CurrentTarget->ReadOPTBytes(), 0);
        EXPECT_EQ(CurrentTarget->ReadProtectRequested, 0);
    }
    gui_.WhileShown("wxGenericMessageDialog", {});
}

// Option byte 8 with its complement: write protection of the first pages (pages 0 to 3).
constexpr const char* kFirstPagesProtected =
    R"(, "optionBytes": [165, 90, 255, 0, 255, 0, 255, 0, 254, 1, 255, 0, 255, 0, 255, 0])";

// The chip also refuses debugger writes into SRAM: the erases here work through registers alone,
// and a Program with an SRAM part fails at that part.
TEST_F(TargetMenuFlows, WriteProtectedChipRefusesMassEraseAndProtectedPagesAndAFaultingSramPartFails) {
    StartOn(Scenario(std::string(kFirstPagesProtected) + R"(, "faults": {"sramWritesRefused": true})"));

    bench_.Run(kIdTargetMassErase);
    EXPECT_EQ(bench_.NewBoxes(), Lines{"The MCU is write protected, please remove write protection first!"});
    EXPECT_EQ(bench_.NewLines(), Lines{});
    EXPECT_TRUE(bench_.Seen().empty()) << "no progress dialog";

    // The page dialog: its columns and size texts, then page 3 checked alone.
    std::vector<std::string> titles;
    std::vector<std::string> firstRow;
    long rows = 0;
    std::vector<int> checkRows{3};
    gui_.WhileShown("CDialogSelectPage", [&](wxDialog& d) {
        auto& dialog = static_cast<CDialogSelectPage&>(d);
        wxListCtrl& list = dialog.List();
        titles.clear();
        firstRow.clear();
        for (int c = 0; c < list.GetColumnCount(); ++c) {
            wxListItem column;
            column.SetMask(wxLIST_MASK_TEXT);
            list.GetColumn(c, column);
            titles.push_back(std::string(column.GetText().utf8_str()));
            firstRow.push_back(std::string(list.GetItemText(0, c).utf8_str()));
        }
        rows = list.GetItemCount();
        dialog.SelectAllPages();
        dialog.UnselectAllPages();
        for (int row : checkRows)
            list.CheckItem(row, true);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog.ProcessWindowEvent(ok);
        return true;
    });
    bench_.Run(kIdTargetPageErase);
    EXPECT_EQ(titles, (Lines{"Page Name", "Start Address", "End Address", "Page Size"}));
    EXPECT_EQ(firstRow, (Lines{"Page0", "0x8000000", "0x80003FF", "0x400(1K)"}));
    EXPECT_EQ(rows, 64);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Erasing Selected Pages Failed!");
    EXPECT_TRUE(Near(bench_.Seen()[0].verdictColour, kBarFailed)) << Rgb(bench_.Seen()[0].verdictColour);
    EXPECT_EQ(bench_.NewBoxes(), Lines{"The Page 3 has write protected!"});
    Lines lines = bench_.NewLines();
    ASSERT_EQ(lines.size(), 1u) << "the page dialog ended with OK";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Page erasing time: \d+\.\d{3} s)"))) << lines[0];

    // Two pages past the protected ones.
    bench_.ClearSeen();
    checkRows = {10, 11};
    bench_.Run(kIdTargetPageErase);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Erasing Selected Pages Successfully!");
    EXPECT_TRUE(bench_.NewBoxes().empty());
    EXPECT_EQ(bench_.NewLines().size(), 1u);
    EXPECT_FALSE(g_worker.Running());

    // An SRAM part before a flash part past the protected pages: the flash part is erased, the
    // SRAM write faults, and nothing is programmed.
    OpenImage(qz::imagefile::MultiPartImage(
        {Part(0x20001000, Pattern(256, 0x31)), Part(kFlashBase + 0x2800, Pattern(512, 0x57))}));
    bench_.ClearSeen();
    bench_.Run(kIdTargetProgram);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    // The bar's colour is not sampled: the failed write restarted the count, so the bar may be
    // empty at the verdict.
    EXPECT_EQ(bench_.Seen()[0].verdict, "Programming Data Failed!");
    lines = bench_.NewLines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Starting programming:");
    EXPECT_EQ(lines[1], "-----Erasing complete!");
    EXPECT_EQ(lines[3], "-----Programming failed!");
    EXPECT_FALSE(g_worker.Running());
}

TEST_F(TargetMenuFlows, AFailedProgramShowsARedVerdictAndRunAppRunsTheImage) {
    StartOn(Scenario(R"(, "flashFaults": {"failProgramWrite": 1})"));
    // A vector table (stack top, reset handler) and a branch to itself.
    std::vector<uint8_t> bytes = Pattern(1024, 0);
    const uint8_t head[] = {0x00, 0x10, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08, 0xFE, 0xE7, 0xFE, 0xE7};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    OpenImage(qz::imagefile::SingleImage(bytes, kFlashBase));

    bench_.Run(kIdTargetProgram);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_TRUE(Near(bench_.Seen()[0].verdictColour, kBarFailed)) << Rgb(bench_.Seen()[0].verdictColour);
    EXPECT_NE(bench_.Seen()[0].verdict.find(" Failed!"), std::string::npos) << bench_.Seen()[0].verdict;
    const Lines lines = bench_.NewLines();
    EXPECT_FALSE(Contains(lines, "Download failed.")) << "the dialog ended with OK";
    EXPECT_FALSE(Contains(lines, "-----Programming complete!"));
    EXPECT_EQ(CurrentTarget->ProgressState->OperationFailed.load(), 0) << "the reported failure is cleared";
    bench_.NewBoxes();

    bench_.Run(kIdTargetRunApp);
    EXPECT_EQ(bench_.NewLines(), Lines{"Disconnection successful after the target app has run."});
    EXPECT_EQ(TargetConnectState.load(), 0);
    EXPECT_FALSE(gui_.MenuItemEnabled(kIdTargetProgram));
}

TEST_F(TargetMenuFlows, ClosingTheDialogMidProgramStopsTheWorkerAndTheNextConnectWorks) {
    StartOn(Scenario(R"(, "faults": {"routine": "stallsBeforeLastBlock"})"));
    OpenImage(qz::imagefile::SingleImage(Pattern(4096, 3), kFlashBase));
    BarColour running{};
    std::string stalledDetail;
    bool okWhileStalled = true;
    int unpaintedSamples = 0;
    gui_.WhileShown("CShowProgressDlg", [&](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        const auto block = g_worker.Progress();
        // The routine took every block and waits for one more: the run's count stops one byte
        // short of its end (99 %), and nothing is decided while it waits.
        if (!block || g_progressTexts.OperationText() != "Programming Data" ||
            block->ProgressPercent.load() != 99 || dialog.Bar().GetPos() != 99 ||
            !TargetMenuBench::OnScreen(dialog))
            return false;
        // The bar is sampled once painted: a dialog that has just grown for a longer text may
        // not have repainted it yet (a slow build shows the background for a few ticks).
        running = TargetMenuBench::SampleBar(dialog);
        if (!Near(running, kBarRunning) && ++unpaintedSamples < 400)
            return false;
        stalledDetail = std::string(dialog.FindWindow(kIdProgressDetail)->GetLabel().utf8_str());
        okWhileStalled = dialog.OkButton().IsEnabled();
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        dialog.ProcessWindowEvent(esc);
        return true;
    });
    bench_.Run(kIdTargetProgram);
    EXPECT_TRUE(Near(running, kBarRunning)) << Rgb(running);
    EXPECT_EQ(stalledDetail.find("Successfully!"), std::string::npos) << stalledDetail;
    EXPECT_FALSE(okWhileStalled);
    const Lines lines = bench_.NewLines();
    EXPECT_TRUE(Contains(lines, "Download failed.")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(Contains(lines, "-----Programming complete!"));
    EXPECT_FALSE(g_worker.Running());
    EXPECT_EQ(g_worker.Result(), WorkerResult::Stopped);
    EXPECT_EQ(CurrentTarget->ProgressState->ProgressDone.load(), 0) << "the close leaves nothing done";

    // The probe is usable again: connect afresh and erase.
    CurrentTarget->DisconnectProbe();
    bench_.Connect();
    bench_.ScriptProgress();
    bench_.Run(kIdTargetMassErase);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Chip Erase Successfully!");
}

std::vector<uint8_t> ReadChip(uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    EXPECT_NE(CurrentTarget->ReadRange(address, size, bytes.data()), 0);
    return bytes;
}

constexpr uint32_t kOptionBase = 0x1FFFF800;
constexpr uint32_t kSerialAddress = 0x0800F000;

TEST_F(TargetMenuFlows, F7ProgramsATwoPartHexWithOptionBytesThenTheSerialNumber) {
    StartOn(Scenario(),
            "[OnlineLoader]\nProgramSN=1\nEraseSN=1\nSNAddress=134279168\nNextSN=100\nSNIncrementValue=1\n",
            true);
    const std::vector<uint8_t> first = Pattern(1500, 0x21);
    const std::vector<uint8_t> second = Pattern(700, 0x43);
    // Factory option bytes with the first user byte set to 0x5C (and its complement).
    std::vector<uint8_t> options{0xA5, 0x5A, 0xFF, 0x00, 0x5C, 0xA3, 0xFF, 0x00,
                                 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    OpenImage(qz::imagefile::MultiPartImage(
        {Part(kFlashBase, first), Part(kFlashBase + 0x4000, second), Part(kOptionBase, options)}));
    std::string settingsAtVerdict;
    bench_.OnVerdict([&] { settingsAtVerdict = gui_.ReadSettings(); });
    gui_.PointAt(*frame_, wxPoint(frame_->GetClientSize().x / 2, frame_->GetClientSize().y / 2));
    gui_.PressKey(WXK_F7);
    gui_.PumpUntil([&] { return !bench_.Seen().empty(); });
    gui_.Pump();
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Writing SN Successfully!");
    EXPECT_NE(settingsAtVerdict.find("NextSN=101"), std::string::npos) << settingsAtVerdict;

    const Lines lines = bench_.NewLines();
    const std::vector<std::string> expected{"Starting programming:",
                                            "-----Erasing complete!",
                                            "-----Erasing time: #",
                                            "Starting programming:",
                                            "-----Erasing complete!",
                                            "-----Erasing time: #",
                                            "-----Programming complete!",
                                            "-----Programming time: #",
                                            "-----Programming speed: #",
                                            "-----Verification OK!",
                                            "-----Programming complete!",
                                            "-----Programming time: #",
                                            "-----Programming speed: #",
                                            "-----Verification OK!",
                                            "-----Setting option bytes successfully!",
                                            "A5 5A FF 00 5C A3 FF 00 FF 00 FF 00 FF 00 FF 00 ",
                                            "-----Checking complete!",
                                            "-----Writing SN complete!"};
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& want = expected[i];
        if (want.back() == '#')
            EXPECT_EQ(lines[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << i << ": " << lines[i];
        else
            EXPECT_EQ(lines[i], want) << i;
    }
    EXPECT_EQ(ReadChip(kFlashBase, 1500), first);
    EXPECT_EQ(ReadChip(kFlashBase + 0x4000, 700), second);
    // The serial number in the chip's programming unit, 0xFF after it.
    const std::vector<uint8_t> serial = ReadChip(kSerialAddress, 8);
    EXPECT_EQ(serial, (std::vector<uint8_t>{100, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The simulator notes every flash erase in its trace.
    const Lines erases = FlashErases(gui_.SimulatorTrace());
    ASSERT_FALSE(erases.empty());
    EXPECT_EQ(erases.front(), "0x08000000-0x080003FF");

    // A BIN in the option-byte area goes through the option write: no flash erase but the serial
    // number's page, and the flash keeps its data.
    options[4] = 0x3B;
    options[5] = 0xC4;
    OpenImage(qz::imagefile::SingleImage(options, kOptionBase));
    const size_t traceBefore = gui_.SimulatorTrace().size();
    bench_.ClearSeen();
    bench_.Run(kIdTargetProgram);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Writing SN Successfully!");
    const Lines optionLines = bench_.NewLines();
    EXPECT_EQ(optionLines, (Lines{"-----Setting option bytes successfully!",
                                  "A5 5A FF 00 3B C4 FF 00 FF 00 FF 00 FF 00 FF 00 ",
                                  "-----Checking complete!", "-----Writing SN complete!"}));
    EXPECT_EQ(FlashErases(gui_.SimulatorTrace().substr(traceBefore)), Lines{"0x0800F000-0x0800F3FF"});
    EXPECT_EQ(ReadChip(kFlashBase, 1500), first);
    EXPECT_EQ(ReadChip(kSerialAddress, 4), (std::vector<uint8_t>{101, 0, 0, 0}));
    ASSERT_NE(CurrentTarget->ReadOPTBytes(), 0);
    EXPECT_EQ(CurrentTarget->OPTBytesImage[4], 0x3B);

    // An image over the serial number's page: programmed, then that step fails before erasing,
    // and the image stays.
    const std::vector<uint8_t> over = Pattern(2048, 0x65);
    OpenImage(qz::imagefile::SingleImage(over, kSerialAddress - 0x400));
    bench_.ClearSeen();
    bench_.Run(kIdTargetProgram);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_EQ(bench_.Seen()[0].verdict, "Writing SN Failed!");
    const Lines snLines = bench_.NewLines();
    EXPECT_TRUE(Contains(snLines, "-----Verification OK!")) << ::testing::PrintToString(snLines);
    EXPECT_TRUE(Contains(snLines, "-----Erasing failed before writing SN!"));
    EXPECT_TRUE(Contains(snLines, "-----Writing SN failed!"));
    EXPECT_FALSE(Contains(snLines, "Download failed."));
    EXPECT_EQ(bench_.NewBoxes(), Lines{});
    EXPECT_EQ(ReadChip(kSerialAddress - 0x400, 2048), over);
}

// An option-byte write that fails in a program run says under its failure line what it left on
// the chip: the option bytes erased, so the chip comes up read-protected at its next reset.
TEST_F(TargetMenuFlows, F7WithAFailingOptionWriteSaysWhatTheChipHoldsNow) {
    StartOn(Scenario(R"(, "flashFaults": {"optionProgramFails": true})"));
    std::vector<uint8_t> options{0xA5, 0x5A, 0xFF, 0x00, 0x5C, 0xA3, 0xFF, 0x00,
                                 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    OpenImage(
        qz::imagefile::MultiPartImage({Part(kFlashBase, Pattern(600, 0x21)), Part(kOptionBase, options)}));
    gui_.PointAt(*frame_, wxPoint(frame_->GetClientSize().x / 2, frame_->GetClientSize().y / 2));
    gui_.PressKey(WXK_F7);
    gui_.PumpUntil([&] { return !bench_.Seen().empty(); });
    gui_.Pump();
    const Lines lines = bench_.NewLines();
    const auto failed = std::find(lines.begin(), lines.end(), "-----Setting option bytes failed!");
    ASSERT_NE(failed, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(failed + 1, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(failed[1], "The option bytes are erased: the chip will be read-protected after a reset.");
}

TEST_F(TargetMenuFlows, ProgramWithRunAfterDownloadAndRunAppRunARiscVChip) {
    const int32_t interface = TargetInterface;
    TargetInterface = 0;  // JTAG
    StartOn(R"({"probes": [{"transport": "bulk", "serial": "RV501", "target": {"part": "QZ32501C128",
               "swj": false, "jtagChain": [{"riscvDtm": true, "idcode": "0x1E100C5B"}]}}]})",
            "[Connect]\nConnectInterface=JTAG\n[OnLineLoader]\nRunAfterDownload=1\n");
    ASSERT_NE(CurrentTarget->CoreKind, 0);
    // A jump to itself, then filler.
    std::vector<uint8_t> bytes = Pattern(256, 9);
    const uint8_t loop[] = {0x6F, 0x00, 0x00, 0x00};
    std::copy(std::begin(loop), std::end(loop), bytes.begin());
    OpenImage(qz::imagefile::SingleImage(bytes, CurrentTarget->FlashBase));

    bench_.Run(kIdTargetProgram);
    ASSERT_EQ(bench_.Seen().size(), 1u);
    EXPECT_NE(bench_.Seen()[0].verdict.find("Successfully!"), std::string::npos) << bench_.Seen()[0].verdict;
    Lines lines = bench_.NewLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Disconnection successful after the target app has run.")
        << ::testing::PrintToString(lines);
    EXPECT_EQ(TargetConnectState.load(), 0);

    bench_.Connect();
    bench_.Run(kIdTargetRunApp);
    EXPECT_EQ(bench_.NewLines(), Lines{"Disconnection successful after the target app has run."});
    EXPECT_EQ(bench_.NewBoxes(), Lines{});
    TargetInterface = interface;
}

}  // namespace
