// Update File end to end in the window program against qzsim: the offline-image dialog's window
// driven through its controls' handlers (refusals, the part number typed, files listed), the
// questions, and the image written into the simulated probe by the worker. One started frame.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/frame/address_dialogs.h"
#include "gui/frame/command_ids.h"
#include "gui/frame/firmware_update_command.h"
#include "gui/frame/frame_globals.h"
#include "gui/frame/list_ctrl_ex.h"
#include "gui/frame/update_file_command.h"
#include "gui/frame/update_file_dlg.h"
#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/update_file_model.h"
#include "gui/worker/worker_owner.h"
#include "maintenance_bench.h"
#include "platform/sleep.h"
#include "targets/target_globals.h"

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
        qz::gui::testing::CloseProgressAtVerdict(gui_);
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

    const std::vector<std::string> lines = gui_.OutputLines();
    const std::vector<std::string> written{"Updating offline-programming file:", "-----Erasing complete!",
                                           "-----Updating complete!"};
    ASSERT_GE(lines.size(), written.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), written);
    EXPECT_TRUE(CurrentTarget && typeid(*CurrentTarget) == typeid(QZ32MCU))
        << "a plain target after the write";
    EXPECT_TRUE(qz::maintenance::DownloadFileMap.empty()) << "the selection went with the probe object";
}

}  // namespace
