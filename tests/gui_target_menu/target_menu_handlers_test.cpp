// Target-menu handlers over a recording window and a target object without a chip: the rules that
// the simulated chip cannot show cheaply (a level set that did not take effect), and the first
// steps Mass Erase and Program share (their failures are output lines, not boxes).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/targetmenu/target_menu.h"
#include "imagefile/loaded_image.h"
#include "targets/current_target.h"
#include "targets/qz32mcu.h"

namespace {

using namespace qz::gui;
using Lines = std::vector<std::string>;

// Answers for the window without showing one. Questions are recorded among the boxes and answered
// Yes, while views, hosts and dialogs are refused with null or false, so no worker host is ever
// supplied.
class RecordingUi : public TargetMenuUi {
public:
    void Output(const std::string& line) override { lines.push_back(line); }
    void Box(const std::string& text) override { boxes.push_back(text); }
    bool AskYesNo(const std::string& text) override {
        boxes.push_back(text);
        return true;
    }
    // Runs the work at once on the caller's thread, so its output is recorded by the time the
    // handler returns.
    void Busy(const std::function<void()>& work) override { work(); }
    ImageModel* ActiveView() override { return view.get(); }
    ImageModel* NewView(const std::string&) override { return nullptr; }
    bool AskReadRange(ImageModel&) override { return false; }
    std::shared_ptr<WorkerHost> MakeWorkerHost(ImageModel*) override { return nullptr; }
    bool RunProgressDialog() override {
        ++progressDialogs;
        return false;
    }
    bool RunPageDialog(const std::vector<PageRecord>&, PageEraser) override { return false; }
    void RunOptionBytesDialog(QZ32MCU&) override {}

    Lines lines;
    Lines boxes;
    int progressDialogs = 0;
    std::unique_ptr<ImageModel> view;
};

// Stands in for a connected chip: a test sets the three result fields, where 0 is failure, and the
// handlers see them as the outcome of each step.
class ChiplessTarget : public QZ32MCU {
public:
    int32_t HaltCPU() override { return halts; }
    int32_t ReadOPTBytes() override {
        // Each value is followed by its complement, as in 0xBB and 0x44. The image is filled even
        // when the read is reported as failed.
        OPTBytesImage = {0xBB, 0x44, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                         0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
        return optionsRead;
    }
    int32_t ConfigReadProtect(int32_t) override { return 1; }
    int32_t CheckReadProtectWork() override { return protectionWorks; }
    int32_t GetRangeKind(uint32_t, uint32_t) override { return 0; }
    int32_t IsSpecialAddress(uint32_t) override { return 0; }

    int32_t halts = 1;
    int32_t optionsRead = 1;
    int32_t protectionWorks = 1;
};

class TargetMenuHandlers : public ::testing::Test {
protected:
    TargetMenuHandlers() {
        auto target = std::make_unique<ChiplessTarget>();
        // The raw pointer is taken before ownership moves to the current target; it stays valid
        // until the destructor replaces that target.
        target_ = target.get();
        ReplaceCurrentTarget(std::move(target));
        ui_.view = std::make_unique<ImageModel>();
        // Gives Program an image to work on, so that its first steps are reached.
        ui_.view->SetImage(qz::imagefile::SingleImage(std::vector<uint8_t>(64, 0x5A), 0x08000000));
    }
    ~TargetMenuHandlers() override { ReplaceCurrentTarget(nullptr); }

    RecordingUi ui_;
    // Declared after ui_, which it is constructed with, so the window exists first and is
    // destroyed last.
    TargetMenu menu_{ui_};
    ChiplessTarget* target_ = nullptr;
};

TEST_F(TargetMenuHandlers, LevelOneReportEndsWithTheNoteOnlyWhenTheProtectionIsNotInForce) {
    for (const int32_t works : {1, 0}) {
        SCOPED_TRACE(works);
        ui_.lines.clear();
        target_->protectionWorks = works;
        menu_.OnTargetSecurityLow();
        // The option-byte line keeps the space after its last byte, and the comparison is exact.
        Lines expected{"Setting level 1 read protection successfully!", "Getting option bytes successfully!",
                       "BB 44 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 "};
        if (works == 0)
            expected.push_back("Note: Option bytes did not work.");
        EXPECT_EQ(ui_.lines, expected);
        // Boxes are not cleared between rounds, so this covers the earlier round too.
        EXPECT_EQ(ui_.boxes, Lines{});
    }
}

TEST_F(TargetMenuHandlers, MassEraseAndProgramWriteAFailedHaltOrOptionReadAndStop) {
    struct Case {
        void (TargetMenu::*handler)();
        int32_t halts;
        int32_t optionsRead;
        const char* line;
    };
    // Each row fails one step and lets the other succeed, so the expected line identifies the step
    // that stopped the handler.
    const Case cases[] = {
        {&TargetMenu::OnTargetMassErase, 0, 1, "Halt CPU failed!"},
        {&TargetMenu::OnTargetMassErase, 1, 0, "Getting option bytes failed!"},
        {&TargetMenu::OnTargetProgram, 0, 1, "Halt CPU failed!"},
        {&TargetMenu::OnTargetProgram, 1, 0, "Getting option bytes failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ui_.lines.clear();
        // Both results are set for every row, so a failure from the previous row does not carry
        // over.
        target_->halts = c.halts;
        target_->optionsRead = c.optionsRead;
        (menu_.*c.handler)();
        // Comparing the whole list also proves the stop: a line from any later step would make it
        // differ.
        EXPECT_EQ(ui_.lines, Lines{c.line});
        EXPECT_EQ(ui_.boxes, Lines{});
        EXPECT_EQ(ui_.progressDialogs, 0);
    }
}

}  // namespace
