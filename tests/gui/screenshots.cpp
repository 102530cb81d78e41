// Pictures of the window for a reviewer: the frame (disconnected; connected with a HEX image open)
// and each dialog, written as PNG files into the folder QZ_SCREENSHOT_OUT names. The real frame
// runs on a private X server against qzsim; every dialog is shown for real, pictured, and left by
// a key or its answer. scripts/screenshots.sh builds and runs it.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/main_frame.h"
#include "gui/maintenance/window/update_file_dlg.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui_bench.h"
#include "targets/target_globals.h"
#include "tests/maintenance/hex_parts_text.h"

namespace qz::gui::testing {
namespace {

constexpr const char* kChip64 = R"({"probes": [{"transport": "bulk", "serial": "Z1",
                                    "target": {"part": "QZ3201C064", "wire": "swd"}}]})";

std::string Out(const std::string& name) {
    const char* folder = std::getenv("QZ_SCREENSHOT_OUT");
    const std::string dir = folder != nullptr && *folder != '\0' ? folder : "screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// How a pictured dialog is left: a key, or an answer given directly.
using Leave = std::function<void(GuiSession&, wxDialog&)>;

Leave ByKey(int key) {
    return [key](GuiSession& gui, wxDialog&) { gui.PressKey(key); };
}

// The next dialog of this class is pictured once `ready` holds, then left.
void Picture(GuiSession& gui, const std::string& className, const std::string& name, Leave leave,
             std::function<bool(wxDialog&)> ready = {}) {
    gui.WhileShown(className, [&gui, name, leave, ready](wxDialog& dialog) {
        if (!dialog.IsShownOnScreen() || (ready && !ready(dialog)))
            return false;
        // GTK paints on its frame clock: a few rounds let the last texts reach the screen.
        int rounds = 0;
        gui.PumpUntil([&rounds] { return ++rounds > 10; });
        EXPECT_TRUE(gui.Screenshot(dialog, Out(name)).IsOk()) << name;
        leave(gui, dialog);
        return true;
    });
}

void Picture(GuiSession& gui, const std::string& className, const std::string& name, int key,
             std::function<bool(wxDialog&)> ready = {}) {
    Picture(gui, className, name, ByKey(key), std::move(ready));
}

std::string Label(wxDialog& dialog, int id) {
    wxWindow* label = dialog.FindWindow(id);
    return label != nullptr ? label->GetLabel().utf8_string() : std::string();
}

bool AtVerdict(wxDialog& dialog) {
    return static_cast<CShowProgressDlg&>(dialog).OkButton().IsEnabled();
}

std::string Scenario(const std::string& file) {
    std::ifstream in(std::string(QZ_SOURCE_DIR) + "/sim/scenarios/" + file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Screenshots, FrameAndTargetDialogs) {
    GuiSession gui;
    gui.StartSimulator(kChip64);
    CMainFrame& frame = gui.Start();
    gui.Pump();
    ClickPropertyName(gui, frame.Properties(), "Connect");
    EXPECT_TRUE(gui.Screenshot(Out("frame-disconnected.png")).IsOk());

    Picture(gui, "wxDialog", "configuration.png", WXK_ESCAPE);
    frame.DispatchCommand(kIdZorvekConfiguration);

    const std::string bin = gui.HomeFolder() + "/image.bin";
    std::ofstream(bin, std::ios::binary) << std::string(64, '\x11');
    Picture(gui, "wxDialog", "address.png", WXK_ESCAPE);
    frame.OpenDocumentFile(bin);

    gui.PressKey(WXK_F2);
    EXPECT_NE(TargetConnectState, 0);
    const std::string hex = gui.HomeFolder() + "/image.hex";
    std::ofstream(hex) << qz::test_support::HexText({{0x08000000, 0x80}});
    frame.OpenDocumentFile(hex);
    gui.Pump();
    ClickPropertyName(gui, frame.Properties(), "Firmware Version");
    EXPECT_TRUE(gui.Screenshot(Out("frame-connected-hex.png")).IsOk());

    uint32_t start = 0;
    uint32_t end = 0;
    Picture(gui, "wxDialog", "range.png", WXK_ESCAPE);
    CSetAddressRangeDlg range(&frame, start, end);
    range.ShowModal();

    Picture(gui, "CDialogSelectPage", "page-selection.png", WXK_ESCAPE);
    gui.PressKey(WXK_F3);

    Picture(gui, "wxDialog", "option-bytes.png", WXK_ESCAPE, [&gui](wxDialog& dialog) {
        // A chosen item shows its description under the tree.
        wxWindow* tree = dialog.FindWindow(1020);
        if (tree != nullptr) {
            gui.ClickOn(*tree, wxPoint(tree->GetClientSize().x / 2, 30));
            gui.PressKey(WXK_DOWN);
        }
        return true;
    });
    gui.PressKey(WXK_F8);

    Picture(gui, "CShowProgressDlg", "progress-verdict.png", WXK_RETURN, AtVerdict);
    gui.PressKey(WXK_F7);

    // Continuous programming at its waiting text, after the first chip: its question answered Yes.
    frame.DispatchCommand(kIdTargetDisconnect);
    Picture(gui, "CShowProgressDlg", "continuous-programming.png", WXK_ESCAPE, [](wxDialog& dialog) {
        if (Label(dialog, kIdProgressDetail).find("waiting for") == std::string::npos)
            return false;
        EXPECT_EQ(WhyNotWhollyShown(*dialog.FindWindow(kIdProgressDetail)), "");
        return true;
    });
    gui.AnswerNext(wxID_YES);
    frame.DispatchCommand(kIdTargetContinuousProgram);
    gui.WhileShown("CShowProgressDlg", {});
}

TEST(Screenshots, ProbeMaintenanceDialogs) {
    GuiSession gui;
    // A probe waiting in its firmware upgrade mode: Update Firmware asks, then writes the firmware.
    gui.StartSimulator(Scenario("upgrade-mode.json"));
    CMainFrame& frame = gui.Start();
    gui.Pump();
    // The offline image's dialog with a part chosen and a HEX file listed.
    const std::string hex = gui.HomeFolder() + "/offline.hex";
    std::ofstream(hex) << qz::test_support::HexText({{0x08000000, 0x400}});
    Picture(gui, "CUpdateFileDlg", "offline-image.png", WXK_ESCAPE, [hex](wxDialog& dialog) {
        auto& files = static_cast<CUpdateFileDlg&>(dialog);
        files.OnPartNoSelChange("QZ3201C064");
        files.OnDropFile(hex);
        return true;
    });
    frame.DispatchCommand(kIdZorvekUpdateFile);
    gui.WhileShown("CUpdateFileDlg", {});

    Picture(gui, "wxGenericMessageDialog", "firmware-update-question.png",
            [](GuiSession&, wxDialog& dialog) { dialog.EndModal(wxID_YES); });
    Picture(gui, "CShowProgressDlg", "firmware-update.png", WXK_RETURN, AtVerdict);
    frame.DispatchCommand(kIdZorvekUpdateFirmware);
    gui.WhileShown("wxGenericMessageDialog", {});
    gui.WhileShown("CShowProgressDlg", {});
}

}  // namespace
}  // namespace qz::gui::testing
