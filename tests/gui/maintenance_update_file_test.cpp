// Update File end to end in the window program against qzsim: the offline-image dialog's window
// driven through its controls' handlers (refusals, the part number typed, BIN and HEX files listed,
// the secure alias, the offline option bytes), the questions, and the image written into the
// simulated probe by the worker. One started frame.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/list_ctrl_ex.h"
#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/update_file_model.h"
#include "gui/maintenance/window/update_file_dlg.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "gui/probesession/firmware_update_command.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/update_file_command.h"
#include "gui/worker/worker_owner.h"
#include "maintenance_bench.h"
#include "platform/sleep.h"
#include "targets/target_globals.h"
#include "tests/maintenance/hex_parts_text.h"
#include "tests/optionbytes/tree_helpers.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;
using qz::gui::testing::MessageBoxes;
namespace dialog_text = qz::maintenance::update_file_text;

constexpr const char* kProbe = R"({"probes": [{"transport": "hid", "pid": "0x068F", "serial": "H3"}]})";

class UpdateFileWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qz::platform::SetSleepScale(0.0);
        gui_.StartSimulator(kProbe);
        // The probe-firmware checks off: the probe of the first layout is not refused at start-up.
        gui_.WriteSettings("[ConnectInfo]\r\nFWUpdateFlag=1\r\n");
        // A malformed firmware key in the program's QZDap.conf.
        std::ofstream(gui_.ProgramFolder() + "/QZDap.conf") << "FirmwareKey=" << kKeyText << "\n";
        // Every address dialog takes the next address of the test (hexadecimal digits).
        gui_.WhileShown("wxDialog", [this](wxDialog& dialog) {
            auto& address = static_cast<CAddressDlg&>(dialog);
            address.StartEdit().SetValue(addresses_.empty() ? "" : addresses_.front());
            if (!addresses_.empty())
                addresses_.pop_front();
            if (address.Submit())
                address.EndModal(wxID_OK);
            return true;
        });
        savedChooser_ = CUpdateFileDlg::ChooseFile;
        CUpdateFileDlg::ChooseFile = [this](wxWindow*) -> std::optional<std::string> { return chosen_; };
        qz::gui::testing::CloseProgressAtVerdict(gui_, &verdicts_);
        gui_.Start();
    }
    void TearDown() override {
        CUpdateFileDlg::ChooseFile = savedChooser_;
        qz::platform::SetSleepScale(1.0);
    }

    // A BIN file of `size` bytes in the scratch folder.
    std::string Bin(const std::string& name, size_t size) {
        const std::string path = gui_.HomeFolder() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(char(i * 7 + 1));
        return path;
    }

    std::string TextFile(const std::string& name, const std::string& text) {
        const std::string path = gui_.HomeFolder() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs Update File; `step` drives the dialog while it is shown (once).
    void UpdateFile(const std::function<void(CUpdateFileDlg&)>& step) {
        gui_.WhileShown("CUpdateFileDlg", [step](wxDialog& dialog) {
            step(static_cast<CUpdateFileDlg&>(dialog));
            return true;
        });
        gui_.Frame().DispatchCommand(kIdZorvekUpdateFile);
        gui_.Pump();
        gui_.WhileShown("CUpdateFileDlg", {});
    }

    static constexpr const char* kKeyText = "00112233445566778899AABBCCDDEEFFnot-a-key";
    GuiSession gui_;
    std::deque<std::string> addresses_;
    std::vector<qz::gui::testing::ProgressVerdict> verdicts_;
    std::optional<std::string> chosen_;
    std::function<std::optional<std::string>(wxWindow*)> savedChooser_;
};

TEST_F(UpdateFileWindowTest, TheDialogRefusesWhatItMustAndTheImageIsWritten) {
    EXPECT_EQ(qz::maintenance::EmbeddedFirmwareVersion, 0u) << "a malformed key gives no version";
    for (const std::string& line : gui_.OutputLines())
        EXPECT_EQ(line.find("not-a-key"), std::string::npos);
    EXPECT_EQ(gui_.ReadSettings().find("not-a-key"), std::string::npos);

    // A normal HID probe without the layout marker: the message and no question.
    g_settings->FWUpdateFlag = 0;
    gui_.ClearDialogs();
    gui_.Frame().DispatchCommand(kIdZorvekUpdateFirmware);
    gui_.Pump();
    EXPECT_EQ(MessageBoxes(gui_), std::vector<std::string>{firmware_update_text::kUndetected});
    g_settings->FWUpdateFlag = 1;

    // Update with an empty list closes the dialog without a question; nothing is written.
    gui_.ClearDialogs();
    UpdateFile([](CUpdateFileDlg& dlg) { dlg.OnUpdateFile(); });
    EXPECT_TRUE(MessageBoxes(gui_).empty()) << "no question";

    // HEX files of several parts, files at a page end, the secure alias and the option bytes, in
    // one dialog that is cancelled.
    using qz::test_support::HexText;
    const std::string threeParts =
        TextFile("three.hex", HexText({{0x08000000, 0x20}, {0x08000800, 0x20}, {0x08001000, 0x11}}));
    const std::string onePage = TextFile("one-page.hex", HexText({{0x08002000, 0x10}, {0x08002100, 0x10}}));
    const std::string tooMany =
        TextFile("too-many.hex", HexText({{0x08010000, 4}, {0x08020000, 4}, {0x08030000, 4}}));
    const std::string pageEnd = Bin("page-end.bin", 0x800);
    const std::string small = Bin("small.bin", 0x10);
    std::vector<std::vector<std::string>> pageRows, aliasRows;
    std::vector<std::string> pageBoxes;
    qz::maintenance::OfflineOptionRecord optionRecord;
    int optionRuns = 0;
    SetOptionBytesDialogDriver([&](COptionBytesConfigDlg& dialog) {
        gui_.PumpUntil([&] { return dialog.IsShownOnScreen(); });
        if (++optionRuns == 2)
            qz::optionbytes::testing::TypeAndCommit(dialog.Editor().Tree(), "OPTR1_VALUE", "12345678");
        wxWindow* ok = dialog.FindWindow(wxID_OK);
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->ProcessWindowEvent(press);
        gui_.PumpUntil([&] { return !dialog.IsShown(); });
        return dialog.GetReturnCode();
    });
    gui_.ClearDialogs();
    UpdateFile([&](CUpdateFileDlg& dlg) {
        dlg.OnPartNoSelChange("QZ3201R512");  // 2 KB pages
        dlg.OnDropFile(threeParts);
        dlg.OnDropFile(onePage);
        addresses_ = {"08003000"};
        dlg.OnDropFile(pageEnd);  // ends exactly at the page end 0x08003800
        dlg.OnDropFile(tooMany);  // three parts with six rows listed
        addresses_ = {"08003800"};
        dlg.OnDropFile(small);  // starts at the next page: touches the file before
        addresses_ = {"08003804"};
        dlg.OnDropFile(small);  // inside the next page without touching it
        pageRows = dlg.ListTexts();
        pageBoxes = MessageBoxes(gui_);

        // Series 21: addresses are compared without the alias bit; the part chosen again (the
        // series' only part with flash) keeps the aliased file.
        for (long row = 0; row < dlg.List().GetItemCount(); ++row)
            dlg.List().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        dlg.OnDeleteFile();
        gui_.ClearDialogs();
        dlg.OnPartNoSelChange("QZ32101R256");
        addresses_ = {"0C000000", "08010000", "0C010000"};
        for (int i = 0; i < 3; ++i)
            dlg.OnDropFile(small);  // the last, aliased over the plain file, is refused
        dlg.OnPartNoSelChange("QZ32101R256");
        aliasRows = dlg.ListTexts();

        // Two option configurations: the second's bytes, the first record moved only once.
        dlg.OnConfigOptionBytes();
        dlg.OnConfigOptionBytes();
        if (!qz::maintenance::OfflineOptionData.empty())
            optionRecord = qz::maintenance::OfflineOptionData.begin()->second;
        dlg.OnCancelUpdate();
    });
    SetOptionBytesDialogDriver({});
    const auto row = [](const std::string& path, const char* size, const char* address) {
        return std::vector<std::string>{"", path, size, address};
    };
    std::vector<std::vector<std::string>> expectedPages{row(threeParts + "(part0)", "0x20", "0x08000000"),
                                                        row(threeParts + "(part1)", "0x20", "0x08000800"),
                                                        row(threeParts + "(part2)", "0x11", "0x08001000"),
                                                        row(onePage + "(part0)", "0x10", "0x08002000"),
                                                        row(onePage + "(part1)", "0x10", "0x08002100"),
                                                        row(pageEnd, "0x800", "0x08003000"),
                                                        row(small, "0x10", "0x08003804")};
    for (size_t i = 0; i < expectedPages.size(); ++i)
        expectedPages[i][0] = std::to_string(i + 1);
    EXPECT_EQ(pageRows, expectedPages);
    EXPECT_EQ(pageBoxes, (std::vector<std::string>{dialog_text::kTooManyFiles, dialog_text::kRowConflict}));
    EXPECT_EQ(aliasRows, (std::vector<std::vector<std::string>>{{"1", small, "0x10", "0x0C000000"},
                                                                {"2", small, "0x10", "0x08010000"}}));
    EXPECT_EQ(MessageBoxes(gui_), std::vector<std::string>{dialog_text::kRowConflict});
    EXPECT_EQ(optionRuns, 2);
    EXPECT_EQ(optionRecord.BaseAddress, 0x50022040u) << "the description's address + 0x10000000";
    ASSERT_GE(optionRecord.Data.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(optionRecord.Data.begin() + 4, optionRecord.Data.begin() + 8),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}))
        << "the second configuration's bytes";
    EXPECT_TRUE(qz::maintenance::DownloadFileMap.empty() && qz::maintenance::OfflineOptionData.empty())
        << "Cancel empties the selection";

    const std::string first = Bin("first.bin", 0x100);
    const std::string touching = Bin("touching.bin", 0x40);
    gui_.ClearDialogs();
    UpdateFile([&](CUpdateFileDlg& dlg) {
        // A typed part number that is not listed refuses Add.
        dlg.PartNo().SetValue("QZ99");
        dlg.OnAddFile();
        // A listed part typed in other case is taken for Add.
        dlg.PartNo().SetValue("qz3201c064");
        addresses_ = {"08000000"};
        chosen_ = first;
        dlg.OnAddFile();
        // A file touching the listed one is refused.
        addresses_ = {"08000100"};
        dlg.OnDropFile(touching);
        // Eight rows in distinct pages, then Add and drop are refused.
        for (int i = 1; i < 8; ++i) {
            addresses_.push_back(wxString::Format("%08X", 0x08000000u + 0x1000u * unsigned(i)).utf8_string());
            dlg.OnDropFile(touching);
        }
        dlg.OnAddFile();
        dlg.OnDropFile(touching);
        EXPECT_EQ(dlg.List().GetItemCount(), 8);
        // A part of series 14 and back: the files are checked against each.
        dlg.OnPartNoSelChange("QZ32100C128");
        dlg.OnPartNoSelChange("QZ3201C064");
        // Rows 2 to 8 deleted; the one left is the first file.
        for (long row = 1; row < dlg.List().GetItemCount(); ++row)
            dlg.List().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        dlg.OnDeleteFile();
        // Update asks, the command asks: Yes to both.
        gui_.AnswerNext(wxID_YES);
        gui_.AnswerNext(wxID_YES);
        dlg.OnUpdateFile();
    });

    const std::vector<std::string> boxes = MessageBoxes(gui_);
    ASSERT_GE(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], dialog_text::kSelectPart) << "the unknown part refused Add";
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(dialog_text::kRowConflict)), 1);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(dialog_text::kTooManyFiles)), 2);
    EXPECT_EQ(boxes[boxes.size() - 2], dialog_text::kConfirmUpdate);
    EXPECT_EQ(boxes.back(), update_file_command_text::kConfirmSave);
    EXPECT_EQ(g_worker.Result(), WorkerResult::Succeeded);
    // The verdict and the time the whole update took, however fast it ran.
    ASSERT_EQ(verdicts_.size(), 1u);
    EXPECT_EQ(verdicts_[0].detail, "Updating Offline-Programming File Successfully!");
    EXPECT_TRUE(std::regex_match(verdicts_[0].elapsed, std::regex("[0-9]+\\.[0-9]{3} s")))
        << verdicts_[0].elapsed;
    // On screen whole: the verdict is longer than any text the dialog opened with.
    EXPECT_EQ(verdicts_[0].detailCut, "");
    EXPECT_EQ(verdicts_[0].elapsedCut, "");

    const std::vector<std::string> lines = gui_.OutputLines();
    const std::vector<std::string> written{"Updating offline-programming file:", "-----Erasing complete!",
                                           "-----Updating complete!"};
    ASSERT_GE(lines.size(), written.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), written);
    EXPECT_TRUE(CurrentTarget && typeid(*CurrentTarget) == typeid(QZ32MCU))
        << "a plain target after the write";
    EXPECT_TRUE(qz::maintenance::DownloadFileMap.empty()) << "the selection went with the probe object";
}

// Both questions of Update File answered by Escape and by a close request (the window manager's
// close button, Alt+F4): the dialog's question keeps the dialog open, the command's question
// writes nothing.
TEST_F(UpdateFileWindowTest, EscAndCloseAnswerNoToBothQuestions) {
    constexpr int kCloseRequest = -1;
    std::deque<int> answers;
    gui_.WhileShown("wxGenericMessageDialog", [&](wxDialog& box) {
        if (!box.IsShownOnScreen() || answers.empty())
            return false;
        const int answer = answers.front();
        answers.pop_front();
        if (answer == kCloseRequest)
            gui_.CloseAsWindowManager(box);
        else
            gui_.PressKey(answer);
        return true;
    });
    const std::string file = Bin("file.bin", 0x100);
    for (int commandAnswer : {int(WXK_ESCAPE), kCloseRequest}) {
        SCOPED_TRACE(commandAnswer == kCloseRequest ? "closed" : "Escape");
        gui_.ClearDialogs();
        std::vector<bool> openAfterNo;
        UpdateFile([&](CUpdateFileDlg& dlg) {
            dlg.PartNo().SetValue("QZ3201C064");
            addresses_ = {"08000000"};
            chosen_ = file;
            dlg.OnAddFile();
            for (int answer : {int(WXK_ESCAPE), kCloseRequest}) {
                answers = {answer};
                dlg.OnUpdateFile();
                openAfterNo.push_back(dlg.IsModal());
            }
            // Return answers Yes: the dialog ends, the command asks next.
            answers = {WXK_RETURN, commandAnswer};
            dlg.OnUpdateFile();
        });
        EXPECT_EQ(openAfterNo, (std::vector<bool>{true, true}));
        EXPECT_EQ(
            MessageBoxes(gui_),
            (std::vector<std::string>{dialog_text::kConfirmUpdate, dialog_text::kConfirmUpdate,
                                      dialog_text::kConfirmUpdate, update_file_command_text::kConfirmSave}));
        EXPECT_TRUE(verdicts_.empty()) << "no update ran";
        for (const std::string& line : gui_.OutputLines())
            EXPECT_EQ(line.find("Updating"), std::string::npos) << line;
    }
    gui_.WhileShown("wxGenericMessageDialog", {});
}

}  // namespace
