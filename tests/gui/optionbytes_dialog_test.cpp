// The option-byte dialog on the window bench: the painted tree driven through the X server (clicks,
// typing, Enter, the check window, the divider and the expand box), OK, Cancel and Reset against a
// simulated chip, and the offline hand-over.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>

#include "QZDap.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "gui/optionbytes/window/option_tree_ctrl.h"
#include "gui_bench.h"
#include "targets/class_registry.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"
#include "tests/optionbytes/tree_helpers.h"
#include "tests/support/fresh_target_globals.h"
#include "tests/support/temp_dir.h"
#include "x_capture.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;
using qz::optionbytes::ItemKind;
using qz::optionbytes::OptionTreeItem;

constexpr const char* kSectorPart = "QZ3215R512";  // series 7: two option blocks and OTP lines
constexpr uint32_t kOptionBlock = 0x1FFFC000;
constexpr uint32_t kOtpWord = 0x1FFF7800;
constexpr uint32_t kOtpLockLine1 = 0x1FFF7A01;

std::string Scenario(const std::string& part) {
    return R"({"probes": [{"transport": "bulk", "serial": "F1", "target": {"part": ")" + part +
           R"(", "startState": "swd"}}]})";
}

// The series object of the simulated part as the connect leaves it: recognised, halted, its
// option bytes read.
std::unique_ptr<QZ32MCU> ConnectSeries(const std::string& part) {
    qz::targets::testing::FreshTargetGlobals();
    std::vector<std::vector<char>> storage(QZDAP_SERIAL_SLOTS, std::vector<char>(QZDAP_SERIAL_SIZE));
    std::vector<char*> serials;
    for (auto& s : storage) {
        serials.push_back(s.data());
    }
    EXPECT_EQ(QZDAP_DLL_Init(), 1);
    EXPECT_EQ(HIDDev_GetDeviceNum(serials.data()), 1);
    EXPECT_EQ(QZ32MCU::SelectProbeByIndex("F1"), 1);
    auto plain = std::make_unique<QZ32MCU>();
    if (plain->ConnectProbe() != 1 || plain->DebugInit() != 1 || plain->InitTarget() != 1 ||
        plain->HaltCPU() != 1) {
        ADD_FAILURE() << "the simulated " << part << " did not connect";
        return nullptr;
    }
    const SimpleStr name = MCUClassName(plain->SeriesCode, plain->FlashKB);
    std::unique_ptr<QZ32MCU> series = MCUClassRegistry::Instance().Create(std::string(name.View()).c_str());
    if (!series || series->InitTarget() != 1 || series->ReadOPTBytes() != 1 || series->HaltCPU() != 1) {
        ADD_FAILURE() << "the series object of " << part << " (" << name.View() << ") did not take over";
        return nullptr;
    }
    return series;
}

std::vector<uint8_t> ChipBytes(QZ32MCU& target, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(target.Bus().ReadBlock(address, bytes.data(), length)) << std::hex << address;
    return bytes;
}

// Works the shown dialog through the X server, as a user does.
class DialogUser {
public:
    DialogUser(GuiSession& gui, COptionBytesConfigDlg& dialog) : gui_(gui), dialog_(dialog) {}

    OptionTreeCtrl& Ctrl() { return dialog_.TreeCtrl(); }
    OptionTreeItem* Item(const std::string& label) {
        OptionTreeItem* item = qz::optionbytes::testing::FindItem(dialog_.Editor().Tree(), label);
        EXPECT_NE(item, nullptr) << label;
        return item;
    }

    void ClickAt(wxWindow& window, wxPoint point) {
        gui_.PointAt(window, point);
        input_.MouseClick();
        gui_.SyncInput();
    }
    void DragIn(wxWindow& window, wxPoint from, wxPoint to) {
        gui_.PointAt(window, from);
        input_.MouseDown();
        gui_.SyncInput();
        gui_.PointAt(window, to);
        input_.MouseUp();
        gui_.SyncInput();
    }
    void Type(const char* text) {
        input_.Text(text);
        gui_.SyncInput();
    }
    void Key(int code, int modifiers = wxMOD_NONE) {
        input_.Char(code, modifiers);
        gui_.SyncInput();
    }

    // Scrolls the item's row into the window's top rows (three rows above it stay in sight).
    void ShowRow(const std::string& label) {
        qz::optionbytes::OptionTree& tree = dialog_.Editor().Tree();
        const std::vector<OptionTreeItem*> rows = tree.VisibleItems();
        const auto at = std::find(rows.begin(), rows.end(), Item(label));
        ASSERT_NE(at, rows.end()) << label;
        tree.SetScrollPosition(int32_t(at - rows.begin() - 3) * qz::optionbytes::kRowHeight);
        Ctrl().Sync();
        gui_.Pump();
    }
    // A click in the item's value column: the check window or the edit opens there.
    void ClickValue(const std::string& label) {
        ShowRow(label);
        const wxRect value = Ctrl().ValueRect(Item(label));
        ClickAt(Ctrl(), wxPoint(value.x + 20, value.y + value.height / 2));
    }
    // Ticks or clears a check-box item: its check window, then a click inside the drawn frame.
    void ClickCheck(const std::string& label) {
        ClickValue(label);
        ASSERT_EQ(Ctrl().EditedItem(), Item(label));
        ASSERT_TRUE(Ctrl().CheckWindow().IsShown());
        ClickAt(Ctrl().CheckWindow(), wxPoint(8, 11));
    }
    // Opens the item's edit, selects its text and types over it (no Enter).
    void TypeOver(const std::string& label, const char* text) {
        ClickValue(label);
        ASSERT_EQ(Ctrl().EditedItem(), Item(label));
        ASSERT_TRUE(Ctrl().EditWindow().IsShown());
        ASSERT_TRUE(gui_.PumpUntil([&] { return Ctrl().EditWindow().HasFocus(); }));
        Ctrl().EditWindow().SelectAll();
        Type(text);
    }
    void Press(wxWindowID button) {
        wxWindow* window = dialog_.FindWindow(button);
        ASSERT_NE(window, nullptr);
        ClickAt(*window, wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2));
    }

private:
    GuiSession& gui_;
    COptionBytesConfigDlg& dialog_;
    wxUIActionSimulator input_;
};

using Flow = std::function<void(DialogUser&, COptionBytesConfigDlg&)>;

// Runs the dialog through `run` (one of the Run entries) with `flow` working it; returns the
// dialog's answer.
int Drive(GuiSession& gui, const Flow& flow, const std::function<int()>& run) {
    SetOptionBytesDialogDriver([&](COptionBytesConfigDlg& dialog) {
        gui.PumpUntil([&] { return dialog.IsShownOnScreen(); });
        gui.Pump();
        DialogUser user(gui, dialog);
        flow(user, dialog);
        gui.PumpUntil([&] { return !dialog.IsShown(); });
        return dialog.GetReturnCode();
    });
    const int answer = run();
    SetOptionBytesDialogDriver({});
    return answer;
}

int RunOnline(GuiSession& gui, QZ32MCU& target, const Flow& flow) {
    return Drive(gui, flow, [&] { return RunOptionBytesDialogOnline(nullptr, target); });
}

void SaveScreenshot(wxWindow& window, const std::string& name) {
    window.Refresh();
    window.Update();
    const wxRect rect = window.GetScreenRect();
    std::vector<uint8_t> rgb =
        qz::gui::testing::CaptureScreenRect(wxGetDisplay(), rect.x, rect.y, rect.width, rect.height);
    ASSERT_FALSE(rgb.empty());
    auto* data = static_cast<unsigned char*>(malloc(rgb.size()));
    std::copy(rgb.begin(), rgb.end(), data);
    wxImage image(rect.width, rect.height, data);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    const std::string png = std::string(QZ_SCREENSHOT_DIR) + "/" + name;
    ASSERT_TRUE(image.SaveFile(png, wxBITMAP_TYPE_PNG));
}

TEST(OptionBytesDialog, OnlineAgainstTheSimulatedSectorChip) {
    GuiSession gui;
    gui.StartSimulator(Scenario(kSectorPart));
    std::unique_ptr<QZ32MCU> target = ConnectSeries(kSectorPart);
    ASSERT_NE(target, nullptr);
    const std::vector<uint8_t> optionsBefore = ChipBytes(*target, kOptionBlock, 16);

    // OK with no edit writes nothing and shows nothing.
    EXPECT_EQ(RunOnline(gui, *target,
                        [&](DialogUser& user, COptionBytesConfigDlg& dialog) {
                            EXPECT_EQ(dialog.GetTitle(), kOptionBytesDialogTitle);
                            EXPECT_EQ(dialog.TipText(), qz::optionbytes::kTipText);
                            EXPECT_TRUE(dialog.ResetButton().IsShown());
                            EXPECT_EQ(user.Item("WP_S0")->AttributeText(), "0x08000000~0x08003FFF");
                            user.Press(wxID_OK);
                        }),
              wxID_OK);
    EXPECT_TRUE(gui.Dialogs().empty());
    EXPECT_EQ(ChipBytes(*target, kOptionBlock, 16), optionsBefore);

    // The expand box, the divider and the keys reach the tree; a pasted text that is no number and
    // a refused letter change nothing; "1fd" into a 2-bit field keeps its low bits; a ticked bit
    // and the typed field are written once by OK.
    EXPECT_EQ(RunOnline(gui, *target,
                        [&](DialogUser& user, COptionBytesConfigDlg& dialog) {
                            OptionTreeCtrl& ctrl = user.Ctrl();
                            OptionTreeItem* header = dialog.Editor().Tree().TopLevel().front().get();
                            user.ClickAt(ctrl, wxPoint(5, 9));
                            EXPECT_FALSE(header->Expanded());
                            user.ClickAt(ctrl, wxPoint(5, 9));
                            EXPECT_TRUE(header->Expanded());
                            EXPECT_EQ(dialog.Editor().Tree().ColumnWidth(),
                                      qz::optionbytes::kLabelColumnWidth);
                            user.DragIn(ctrl, wxPoint(180, 30), wxPoint(20, 30));
                            EXPECT_EQ(dialog.Editor().Tree().ColumnWidth(), 37);
                            user.DragIn(ctrl, wxPoint(37, 30), wxPoint(180, 30));

                            user.TypeOver("OB_SPC_VALUE", "1g");
                            EXPECT_EQ(ctrl.EditWindow().GetValue(), "1") << "g is refused as it is typed";
                            ctrl.EditWindow().SetValue("12 34");  // as a paste puts it there
                            user.Key(WXK_RETURN);
                            EXPECT_EQ(user.Item("OB_SPC_VALUE")->Text(), "0xAA");
                            EXPECT_FALSE(dialog.Editor().OptionBytesChanged());

                            EXPECT_EQ(user.Item("OB_USER")->Text(), "0xEC");
                            user.TypeOver("BOR_LEVEL", "1fd");
                            user.Key(WXK_RETURN);
                            EXPECT_FALSE(ctrl.EditWindow().IsShown());
                            EXPECT_EQ(user.Item("BOR_LEVEL")->Text(), "0x1");
                            EXPECT_EQ(user.Item("OB_USER")->Text(), "0xE4");

                            user.ClickCheck("WP_S0");
                            EXPECT_FALSE(user.Item("WP_S0")->Checked());
                            EXPECT_EQ(user.Item("OB_WP0")->Text(), "0x0FFE");
                            // The keys move the selection; the description follows it.
                            dialog.Editor().Tree().SetSelectedItem(user.Item("WP_S0"));
                            ctrl.SetFocus();
                            user.Key(WXK_DOWN);
                            EXPECT_EQ(dialog.Editor().Tree().SelectedItem(), user.Item("WP_S1"));
                            EXPECT_EQ(dialog.DescriptionText(),
                                      "Write protection of sector 1: 0 protects, 1 leaves it writable.");
                            // The description reads whole, under the tree and clear of it.
                            wxWindow& description = *dialog.FindWindow(kIdOptionDescription);
                            EXPECT_EQ(qz::gui::testing::WhyNotWhollyShown(description), "");
                            EXPECT_FALSE(description.GetScreenRect().Intersects(ctrl.GetScreenRect()));
                            EXPECT_GT(description.GetScreenRect().y, ctrl.GetScreenRect().GetBottom());
                            // As high as its lines, no empty band above the tip.
                            wxClientDC dc(&description);
                            dc.SetFont(description.GetFont());
                            const wxSize lines = dc.GetMultiLineTextExtent(description.GetLabel());
                            EXPECT_LT(description.GetSize().y, lines.y + description.GetCharHeight() / 2);
                            user.Press(wxID_OK);
                        }),
              wxID_OK);
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Setting option bytes successfully!\r\n"});
    std::vector<uint8_t> expected = optionsBefore;
    expected[0] = uint8_t((optionsBefore[0] & ~0x0C) | 0x04);
    expected[8] = uint8_t(optionsBefore[8] & ~0x01);
    EXPECT_EQ(ChipBytes(*target, kOptionBlock, 16), expected);
    ASSERT_EQ(target->ReadOPTBytes(), 1);
    gui.ClearDialogs();

    // A lock ticked with the mouse and cancelled reaches neither the OTP buffer nor the chip; a
    // ticked lock cannot be cleared.
    const std::vector<uint8_t> buffer = target->OneTPBuffer;
    ASSERT_FALSE(buffer.empty()) << "the dialog gave the class its OTP buffer";
    EXPECT_EQ(RunOnline(gui, *target,
                        [&](DialogUser& user, COptionBytesConfigDlg&) {
                            user.ClickCheck("OTP_LINE01");
                            EXPECT_TRUE(user.Item("OTP_LINE01")->Checked());
                            user.ClickCheck("OTP_LINE01");
                            EXPECT_TRUE(user.Item("OTP_LINE01")->Checked());
                            user.Press(wxID_CANCEL);
                        }),
              wxID_CANCEL);
    EXPECT_EQ(gui.BoxTexts(), (std::vector<std::string>{"Lock otp block", "Lock otp block"}));
    EXPECT_EQ(target->OneTPBuffer, buffer);
    EXPECT_EQ(ChipBytes(*target, kOtpLockLine1, 1)[0], 0xFF);
    gui.ClearDialogs();

    // An OTP word typed and left open (the focus goes to OK, outside the tree) is written by OK.
    // The screenshot shows the OTP lines: lock check boxes with their address column and the
    // open hexadecimal edit.
    EXPECT_EQ(RunOnline(gui, *target,
                        [&](DialogUser& user, COptionBytesConfigDlg& dialog) {
                            user.TypeOver("0x1FFF7800~0x1FFF7803", "12345678");
                            SaveScreenshot(dialog, "optionbytes-online-sector.png");
                            user.Press(wxID_OK);
                        }),
              wxID_OK);
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Setting otp bytes successfully!"});
    EXPECT_EQ(ChipBytes(*target, kOtpWord, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(ChipBytes(*target, kOtpLockLine1, 1)[0], 0xFF);
    gui.ClearDialogs();

    // Reset writes the description's reset values and closes.
    EXPECT_EQ(RunOnline(gui, *target,
                        [&](DialogUser& user, COptionBytesConfigDlg&) { user.Press(kIdOptionReset); }),
              wxID_OK);
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Setting option bytes successfully!"});
    const std::vector<uint8_t> reset = ChipBytes(*target, kOptionBlock, 16);
    EXPECT_EQ(reset[0], 0xEC);
    EXPECT_EQ(reset[1], 0xAA);
    EXPECT_EQ(reset[8], 0xFF);
    EXPECT_EQ(reset[9] & 0x0F, 0x0F);
}

// A sector controller stuck busy stores the typed OTP word yet reports the write failed: the box
// the user answers says so under the failure.
TEST(OptionBytesDialog, AFailedOtpWriteSaysWhatTheBlockHoldsNow) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": [{"transport": "bulk", "serial": "F1", "target": {"part": ")" +
                       std::string(kSectorPart) +
                       R"(", "startState": "swd", "sectorFlashFaults": {"stuckBusy": true}}}]})");
    std::unique_ptr<QZ32MCU> target = ConnectSeries(kSectorPart);
    ASSERT_NE(target, nullptr);
    // By keys alone: the arrows reach the word, Enter opens its edit and then commits the typed
    // value, Home leaves it for the first row and Enter there presses OK.
    const int answer = RunOnline(gui, *target, [&](DialogUser& user, COptionBytesConfigDlg& dialog) {
        qz::optionbytes::OptionTree& tree = dialog.Editor().Tree();
        OptionTreeItem* word = user.Item("0x1FFF7800~0x1FFF7803");
        for (size_t press = 0; press < tree.VisibleItems().size() && tree.SelectedItem() != word; ++press)
            user.Key(WXK_DOWN);
        ASSERT_EQ(tree.SelectedItem(), word);
        user.Key(WXK_RETURN);
        ASSERT_TRUE(gui.PumpUntil([&] { return user.Ctrl().EditWindow().HasFocus(); }));
        user.Key('A', wxMOD_CONTROL);
        user.Type("12345678");
        user.Key(WXK_RETURN);
        EXPECT_EQ(word->Text(), "0x12345678");
        user.Key(WXK_HOME);
        user.Key(WXK_RETURN);
    });
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Setting otp bytes failed!\r\n"
                                                       "The OTP block holds all the bytes given now."});
    EXPECT_EQ(ChipBytes(*target, kOtpWord, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

// A target that answers without a chip: its option write fails.
class FailingWriteTarget : public QZ32MCU {
public:
    FailingWriteTarget() {
        SeriesCode = 1;
        PartNumber = "QZ3201C064";
        FlashEnd = 0x0800FFFF;
        FlashKB = 64;
        SetOPTBytesImage(16, 0xFF);
        OPTBytesImageValid = true;
    }
    int32_t WriteOPTBytes() override {
        ++writes;
        return 0;
    }
    int writes = 0;
};

TEST(OptionBytesDialog, OfflineHandOverAndAFailedResetThatStaysOpen) {
    GuiSession gui;
    FailingWriteTarget target;
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records;
    auto runOffline = [&](const Flow& flow) {
        return Drive(gui, flow, [&] {
            return RunOptionBytesDialogOffline(nullptr, target, target.OPTBytesSize, records);
        });
    };

    // Offline: no Reset; the reset values go over, with an edit, and a second run replaces them.
    EXPECT_EQ(runOffline([&](DialogUser& user, COptionBytesConfigDlg& dialog) {
                  EXPECT_FALSE(dialog.ResetButton().IsShown());
                  EXPECT_EQ(user.Item("WP0")->Text(), "0xFF");
                  user.Press(wxID_OK);
              }),
              wxID_OK);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<uint8_t> first = records.begin()->second.Data;
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(runOffline([&](DialogUser& user, COptionBytesConfigDlg&) {
                  user.ClickCheck("WP0_0");
                  user.Press(wxID_OK);
              }),
              wxID_OK);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records.begin()->second.Data, first);
    EXPECT_TRUE(gui.Dialogs().empty());

    // A description that does not open: its message, an empty tree, and OK hands nothing over.
    const std::vector<uint8_t> kept = records.begin()->second.Data;
    qz::test_support::TempDir folder;
    std::filesystem::create_directories(folder.Path() / "OptionBytesXML");
    folder.Write("OptionBytesXML/QZ32S01.xml", "not a description");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    EXPECT_EQ(runOffline([&](DialogUser& user, COptionBytesConfigDlg& dialog) {
                  EXPECT_TRUE(dialog.Editor().Tree().TopLevel().empty());
                  EXPECT_EQ(dialog.TipText(), "");
                  user.Press(wxID_OK);
              }),
              wxID_OK);
    std::filesystem::current_path(before);
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"XML open failed!"});
    EXPECT_EQ(records.begin()->second.Data, kept);
    gui.ClearDialogs();

    // Online, a Reset whose write fails shows its message and the dialog stays open.
    EXPECT_EQ(RunOnline(gui, target,
                        [&](DialogUser& user, COptionBytesConfigDlg& dialog) {
                            user.Press(kIdOptionReset);
                            EXPECT_TRUE(dialog.IsShown());
                            EXPECT_EQ(gui.BoxTexts(),
                                      std::vector<std::string>{"Setting option bytes failed!"});
                            user.Press(wxID_CANCEL);
                        }),
              wxID_CANCEL);
    EXPECT_EQ(target.writes, 1);
}

// Without a mouse: the tree has the focus when the dialog opens and Tab comes back to it from the
// buttons; the arrow keys select rows from none selected; Enter on a row it cannot edit presses
// OK, which hands the option blocks over.
TEST(OptionBytesDialog, KeysAloneReachTheTreeMoveInItAndEnterPressesOk) {
    GuiSession gui;
    FailingWriteTarget target;
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records;
    auto focusIn = [](wxWindow& window) {
        for (wxWindow* at = wxWindow::FindFocus(); at != nullptr; at = at->GetParent())
            if (at == &window)
                return true;
        return false;
    };
    bool focusAtOpen = false;
    bool tabReachedTree = false;
    std::vector<OptionTreeItem*> selected;
    std::vector<OptionTreeItem*> rows;
    const int answer = Drive(
        gui,
        [&](DialogUser& user, COptionBytesConfigDlg& dialog) {
            qz::optionbytes::OptionTree& tree = dialog.Editor().Tree();
            rows = tree.VisibleItems();
            focusAtOpen = focusIn(user.Ctrl());
            user.Key(WXK_DOWN);
            selected.push_back(tree.SelectedItem());
            user.Key(WXK_DOWN);
            selected.push_back(tree.SelectedItem());
            gui.FocusOn(*dialog.FindWindow(wxID_CANCEL));
            for (int press = 0; press < 4 && !focusIn(user.Ctrl()); ++press)
                user.Key(WXK_TAB);
            tabReachedTree = focusIn(user.Ctrl());
            user.Key(WXK_HOME);
            user.Key(WXK_RETURN);
        },
        [&] { return RunOptionBytesDialogOffline(nullptr, target, target.OPTBytesSize, records); });
    EXPECT_TRUE(focusAtOpen) << "the tree has the focus when the dialog opens";
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(selected, (std::vector<OptionTreeItem*>{rows[0], rows[1]}));
    EXPECT_TRUE(tabReachedTree) << "Tab from the buttons reaches the tree";
    EXPECT_EQ(answer, wxID_OK) << "Enter pressed OK";
    EXPECT_EQ(records.size(), 1u) << "OK handed the option blocks over";
}

}  // namespace
