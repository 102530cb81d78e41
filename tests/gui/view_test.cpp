// The image view on the real frame: opening BIN, HEX and S-record files (dialog, recent files,
// drops), the table's cells and a screenshot, Save and Save As.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/properties_pane.h"
#include "gui_bench.h"
#include "targets/target_globals.h"
#include "temp_dir.h"

namespace qz::gui::testing {
namespace {

constexpr const char* kNoProbes = R"({"probes": []})";

struct HexPart {
    uint32_t start;
    std::vector<uint8_t> bytes;
};

std::string Record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> raw{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset), type};
    raw.insert(raw.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : raw)
        sum = static_cast<uint8_t>(sum + b);
    raw.push_back(static_cast<uint8_t>(0x100 - sum));
    std::string line = ":";
    char hex[3];
    for (uint8_t b : raw) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

// An Intel HEX text of the parts (each within one 64 KB segment).
std::string HexText(const std::vector<HexPart>& parts) {
    std::string text;
    for (const HexPart& part : parts) {
        text +=
            Record(4, 0, {static_cast<uint8_t>(part.start >> 24), static_cast<uint8_t>(part.start >> 16)});
        for (size_t at = 0; at < part.bytes.size(); at += 16) {
            const size_t end = std::min(part.bytes.size(), at + 16);
            text += Record(0, static_cast<uint16_t>(part.start + at),
                           std::vector<uint8_t>(part.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                part.bytes.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }
    return text + ":00000001FF\n";
}

std::vector<uint8_t> Counting(size_t size, uint8_t first = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> TableRow(CZorvekView& view, long row) {
    std::vector<std::string> cells;
    for (int c = 0; c <= 16; ++c)
        cells.push_back(view.Table()->GetItemText(row, c).utf8_string());
    return cells;
}

// Answers the address dialog with `typed` (nothing: Cancel) and the save dialog with `savePath`.
struct Answers {
    std::optional<std::string> typed = "8000000";
    std::string savePath;
    std::string proposedName;  // what the save dialog offered
};

void Install(GuiSession& gui, Answers& answers) {
    gui.SetDialogHandler([&answers](wxDialog& dialog) -> std::optional<int> {
        if (auto* address = dynamic_cast<CAddressDlg*>(&dialog)) {
            if (!answers.typed)
                return wxID_CANCEL;
            address->StartEdit().SetValue(wxString::FromUTF8(*answers.typed));
            return address->Submit() ? std::optional<int>(wxID_OK) : std::nullopt;
        }
        return std::nullopt;
    });
    // The save dialog is shown and answered once on screen, after its name was set and the
    // toolkit has had nothing left to do for a few ticks: ended sooner, the chooser's own
    // follow-up of the name (its folder loads in the background) finds its views gone. A slow
    // build (sanitizers) needs more than one tick for that.
    auto named = std::make_shared<bool>(false);
    auto quietTicks = std::make_shared<int>(0);
    gui.WhileShown("wxFileDialog", [&answers, named, quietTicks](wxDialog& dialog) {
        if (!dialog.IsShownOnScreen())
            return false;
        auto& save = static_cast<wxFileDialog&>(dialog);
        if (!*named) {
            answers.proposedName = save.GetFilename().utf8_string();
            if (!answers.savePath.empty())
                save.SetPath(wxString::FromUTF8(answers.savePath));
            *named = true;
            *quietTicks = 0;
            return false;
        }
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        *quietTicks = loop != nullptr && loop->Pending() ? 0 : *quietTicks + 1;
        if (*quietTicks < 10)
            return false;
        *named = false;
        if (answers.savePath.empty()) {
            save.EndModal(wxID_CANCEL);
            return true;
        }
        save.EndModal(wxID_OK);
        return true;
    });
}

// Opening: the table, the output lines, the kinds by extension, recent and dropped files.
void OpeningFlows(GuiSession& gui, CMainFrame& frame, Answers& answers) {
    test_support::TempDir files;

    // A 20-byte BIN at "8000003": the two low bits are cleared.
    const std::string bin = files.Write("image.bin", Text(Counting(20)));
    answers.typed = "8000003";
    CZorvekView* view = frame.OpenDocumentFile(bin);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ImageStart, 0x08000000u);
    EXPECT_EQ(view->ImageTitle, bin);
    EXPECT_EQ(frame.ActiveView(), view);
    ASSERT_EQ(view->Table()->GetItemCount(), 2);
    EXPECT_EQ(TableRow(*view, 1),
              (std::vector<std::string>{"0x08000010", "10", "11", "12", "13", "FF", "FF", "FF", "FF", "FF",
                                        "FF", "FF", "FF", "FF", "FF", "FF", "FF"}));
    std::vector<std::string> lines = gui.OutputLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Path of file opened : " + bin);
    EXPECT_EQ(lines.back(), "Checksum value is 0x000000BE");

    // Every 32-bit address can be typed while nothing is connected.
    answers.typed = "FFFFFFF0";
    ASSERT_NE(view = frame.OpenDocumentFile(bin), nullptr);
    EXPECT_EQ(view->ImageStart, 0xFFFFFFF0u);
    // An empty field: the box, and the BIN opens at 0.
    gui.ClearDialogs();
    answers.typed = "";
    ASSERT_NE(view = frame.OpenDocumentFile(bin), nullptr);
    EXPECT_EQ(view->ImageStart, 0u);
    EXPECT_EQ(gui.BoxTexts().back(), "Please input a valid bin file starting address!");
    // Cancel: silent, no view.
    const size_t documents = frame.GetDocumentManager()->GetDocumentsVector().size();
    const size_t lineCount = gui.OutputLines().size();
    answers.typed.reset();
    EXPECT_EQ(frame.OpenDocumentFile(bin), nullptr);
    EXPECT_EQ(frame.GetDocumentManager()->GetDocumentsVector().size(), documents);
    EXPECT_EQ(gui.OutputLines().size(), lineCount);

    // The kind comes from the extension: .HEX and .hex are Intel HEX, .ihx is BIN.
    const std::string hexText = HexText({{0x08000008, Counting(24, 0x30)}});
    for (const char* name : {"image.HEX", "image.hex"}) {
        gui.ClearDialogs();
        ASSERT_NE(view = frame.OpenDocumentFile(files.Write(name, hexText)), nullptr) << name;
        EXPECT_TRUE(view->MultiPart) << name;
        EXPECT_TRUE(gui.Dialogs().empty()) << name;
    }
    lines = gui.OutputLines();
    EXPECT_EQ(lines[lines.size() - 3], "part0: address = 0x08000008,size = 0x18");
    ASSERT_EQ(view->Table()->GetItemCount(), 2);
    EXPECT_EQ(TableRow(*view, 0),
              (std::vector<std::string>{"0x08000000", "--", "--", "--", "--", "--", "--", "--", "--", "30",
                                        "31", "32", "33", "34", "35", "36", "37"}));
    EXPECT_EQ(view->Table()->GetItemText(1, 16).utf8_string(), "47");
    EXPECT_EQ(view->ImageStart, 0x08000008u) << "the first flash part is the buffer";
    gui.ClearDialogs();
    answers.typed = "8000000";
    ASSERT_NE(view = frame.OpenDocumentFile(files.Write("image.ihx", hexText)), nullptr);
    EXPECT_FALSE(view->MultiPart);
    ASSERT_EQ(gui.Dialogs().size(), 1u);
    EXPECT_EQ(gui.Dialogs()[0].title, "Enter Programming Address");

    // Two 4-byte parts in one row, and a gap row; the screenshot shows the last.
    ASSERT_NE(view = frame.OpenDocumentFile(files.Write(
                  "shared.hex", HexText({{0x08000000, Counting(4, 0xA0)}, {0x08000008, Counting(4, 0xB0)}}))),
              nullptr);
    EXPECT_EQ(TableRow(*view, 0),
              (std::vector<std::string>{"0x08000000", "A0", "A1", "A2", "A3", "--", "--", "--", "--", "B0",
                                        "B1", "B2", "B3", "--", "--", "--", "--"}));
    ASSERT_NE(view = frame.OpenDocumentFile(files.Write(
                  "gap.hex", HexText({{0x08000000, Counting(16)}, {0x08000100, Counting(16, 0x80)}}))),
              nullptr);
    ASSERT_EQ(view->Table()->GetItemCount(), 3);
    EXPECT_EQ(view->Table()->GetItemText(1, 0).utf8_string(), "       ---   ");
    EXPECT_EQ(view->Table()->GetItemText(1, 7).utf8_string(), "--");
    EXPECT_EQ(view->GetFrame()->GetLabel().utf8_string(), files / "gap.hex");
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    const wxImage shot = gui.Screenshot(std::string(QZ_SCREENSHOT_DIR) + "/image_view.png");
    EXPECT_TRUE(shot.IsOk());

    // A recent file opens again by its menu entry; a dropped file opens as well.
    ASSERT_GE(frame.RecentFiles().GetCount(), 1u);
    EXPECT_EQ(frame.RecentFiles().GetHistoryFile(0).utf8_string(), files / "gap.hex");
    const size_t before = frame.GetDocumentManager()->GetDocumentsVector().size();
    frame.DispatchCommand(kIdFileMru1);
    frame.OpenDroppedFiles({files / "shared.hex"});
    EXPECT_EQ(frame.GetDocumentManager()->GetDocumentsVector().size(), before + 2);
    EXPECT_EQ(frame.ActiveView()->ImageTitle, files / "shared.hex");
}

// Save and Save As write BIN files only, never over a file in part.
void SavingFlows(GuiSession& gui, CMainFrame& frame, Answers& answers) {
    test_support::TempDir files;
    const std::vector<uint8_t> bytes = Counting(20);
    const std::string bin = files.Write("image.bin", Text(bytes));
    CZorvekView* view = frame.OpenDocumentFile(bin);
    ASSERT_NE(view, nullptr);

    // Save of an opened file proposes its name with ".bin"; cancelled, nothing changes.
    answers.savePath.clear();
    frame.DispatchCommand(kIdFileSave);
    EXPECT_EQ(answers.proposedName, "image.bin");
    EXPECT_EQ(test_support::TempDir::Read(bin), Text(bytes));

    answers.savePath = files / "out.bin";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_EQ(test_support::TempDir::Read(files / "out.bin"), Text(bytes));
    // A folder without a name saves nothing (no ".bin" of the extension alone).
    answers.savePath = files.Path().string() + "/";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_FALSE(std::filesystem::exists(files / ".bin"));
    EXPECT_FALSE(std::filesystem::exists(".bin")) << "nothing in the working folder";
    answers.savePath = files / "OUT.HEX";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_FALSE(std::filesystem::exists(files / "OUT.HEX"));

    // HEX views save the span of their flash parts.
    std::string span(0x110, '\xFF');
    for (int i = 0; i < 16; ++i) {
        span[static_cast<size_t>(i)] = static_cast<char>(i);
        span[static_cast<size_t>(0x100 + i)] = static_cast<char>(0x80 + i);
    }
    ASSERT_NE(frame.OpenDocumentFile(files.Write(
                  "two.hex", HexText({{0x08000000, Counting(16)}, {0x08000100, Counting(16, 0x80)}}))),
              nullptr);
    answers.savePath = files / "two.bin";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_EQ(test_support::TempDir::Read(files / "two.bin"), span);
    ASSERT_NE(frame.OpenDocumentFile(files.Write(
                  "opt.hex", HexText({{0x08000000, Counting(16)}, {0x1FFFF800, Counting(16, 0x40)}}))),
              nullptr);
    answers.savePath = files / "flash.bin";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_EQ(test_support::TempDir::Read(files / "flash.bin"), span.substr(0, 16));

    // Nothing to write, or no way to write it: the failure box, and no file.
    ASSERT_NE(frame.OpenDocumentFile(files.Write("only.hex", HexText({{0x1FFFF800, Counting(16)}}))),
              nullptr);
    gui.ClearDialogs();
    answers.savePath = files / "only.bin";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_EQ(gui.BoxTexts().back(), "Fail to save the file : " + files / "only.bin");
    EXPECT_FALSE(std::filesystem::exists(files / "only.bin"));
    frame.OpenDocumentFile(bin);
    answers.savePath = files / "image.bin" + "/x.bin";
    frame.DispatchCommand(kIdFileSaveAs);
    EXPECT_EQ(gui.BoxTexts().back(), "Fail to save the file : " + answers.savePath);
    EXPECT_EQ(test_support::TempDir::Read(bin), Text(bytes));
}

// One started frame for every flow of the view.
TEST(ImageView, OpeningTheTableAndSaving) {
    GuiSession gui;
    gui.StartSimulator(kNoProbes);
    CMainFrame& frame = gui.Start();
    Answers answers;
    Install(gui, answers);
    OpeningFlows(gui, frame, answers);
    gui.ClearDialogs();
    SavingFlows(gui, frame, answers);

    // No probe on the bus: the refresh shows "Unknown", and the connect fails.
    const size_t mark = gui.OutputLines().size();
    frame.DispatchCommand(kIdTargetConnect);
    const std::vector<std::string> lines = gui.OutputLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end()),
              std::vector<std::string>{"Connection failed!"});
    for (int item : {kItemConnect, kItemFirmwareVersion, kItemProbeUid})
        EXPECT_EQ(frame.Properties().PropertyValue(kGroupDevice, item), "Unknown") << item;
    EXPECT_EQ(TargetConnectState, 0);
}

}  // namespace
}  // namespace qz::gui::testing
