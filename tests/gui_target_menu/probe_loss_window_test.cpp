// The probe as the window's user meets it going away: pulled out in the middle of an erase (the
// window shows it disconnected and connects again once it is back), and held by another program
// (the reason reaches the output pane, not only a terminal). Driven by the function keys through
// the X server.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/main_frame.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "gui/probesession/probe_loss.h"
#include "gui_bench.h"
#include "probe/probe_claim.h"
#include "target_menu_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::Contains;
using qz::gui::testing::GuiSession;
using qz::gui::testing::TargetMenuBench;
using Lines = std::vector<std::string>;

constexpr const char* kSerial = "ZV00000001";

std::string Probe(const std::string& faults = "") {
    return R"({"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
               "target": {"part": "QZ3201C064", "wire": "swd"})" +
           faults + "}";
}

// Requests the probe took so far: each written packet is one.
size_t RequestsIn(const std::string& trace) {
    size_t count = 0;
    for (size_t at = trace.find(" OUT len="); at != std::string::npos; at = trace.find(" OUT len=", at + 1))
        ++count;
    return count;
}

std::string StatusText(CMainFrame& frame) {
    return std::string(frame.GetStatusBar()->GetStatusText(0).utf8_str());
}

// The requests a connect and a chip erase take on this probe, so that the probe below can be
// made to leave in the middle of the erase whatever the packing of those requests.
std::pair<size_t, size_t> RequestsOfConnectAndErase() {
    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.StartSimulator(R"({"probes": [)" + Probe() + "]}", /*trace=*/true);
    gui.Start();
    bench.PressInFrame(WXK_F2);
    const size_t connected = RequestsIn(gui.SimulatorTrace());
    bench.ScriptProgress();
    bench.PressInFrame(WXK_F4);
    EXPECT_EQ(bench.Seen().size(), 1u);
    return {connected, RequestsIn(gui.SimulatorTrace())};
}

TEST(ProbeLossWindow, AProbePulledMidEraseShowsDisconnectedAndConnectWorksOnceItIsBack) {
    const auto [connected, erased] = RequestsOfConnectAndErase();
    ASSERT_GT(erased, connected + 2);
    const size_t leaveAfter = connected + (erased - connected) / 2;

    GuiSession gui;
    TargetMenuBench bench(gui);
    // The same probe comes back on the bus once it left.
    gui.StartSimulator(R"({"probes": [)" +
                       Probe(R"(, "faults": {"leaveBus": {"afterRequests": )" + std::to_string(leaveAfter) +
                             R"(, "returnAs": )" + Probe() + "}}") +
                       "]}");
    CMainFrame& frame = gui.Start();
    bench.PressInFrame(WXK_F2);
    ASSERT_NE(TargetConnectState.load(), 0);
    bench.NewLines();
    bench.ScriptProgress();

    bench.PressInFrame(WXK_F4);
    // The progress dialog the user looks at says why the erase failed, under its verdict.
    ASSERT_EQ(bench.Seen().size(), 1u);
    std::string verdict = bench.Seen()[0].verdict;
    EXPECT_EQ(verdict.rfind("Chip Erase Failed!\n", 0), 0u) << verdict;
    std::replace(verdict.begin(), verdict.end(), '\n', ' ');  // the cause wraps in the dialog
    EXPECT_NE(verdict.find(ProbeGoneLine(kSerial)), std::string::npos) << verdict;
    const Lines lines = bench.NewLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ProbeGoneLine(kSerial)) << ::testing::PrintToString(lines);
    EXPECT_EQ(TargetConnectState.load(), 0);
    EXPECT_EQ(StatusText(frame), kProbeGoneStatus);
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    EXPECT_FALSE(gui.MenuItemEnabled(kIdTargetMassErase));
    EXPECT_FALSE(gui.MenuItemEnabled(kIdTargetProgram));

    // Back on the bus: Connect, and the erase that failed runs through.
    bench.ExpectConnectAndEraseByKeys();
    EXPECT_EQ(StatusText(frame), "Ready");
}

// The option-byte dialog opened by F8 and its Reset clicked, which writes the option bytes; with
// `requestsBeforeWrite` the requests the connect and the opening took are counted.
void ResetOptionBytesByF8(GuiSession& gui, TargetMenuBench& bench, size_t* requestsBeforeWrite = nullptr) {
    bench.ResetOptionBytesByF8([&] {
        if (requestsBeforeWrite != nullptr)
            *requestsBeforeWrite = RequestsIn(gui.SimulatorTrace());
    });
}

// The probe leaves as the option bytes are written: the first box says so (not the halt's error
// code nor "Halt CPU failed!", which only follow from it); the window shows it disconnected.
TEST(ProbeLossWindow, AProbeLostAtTheOptionByteWriteIsSaidFirstInTheBox) {
    size_t beforeWrite = 0;
    {
        GuiSession gui;
        TargetMenuBench bench(gui);
        gui.StartSimulator(R"({"probes": [)" + Probe() + "]}", /*trace=*/true);
        gui.Start();
        bench.PressInFrame(WXK_F2);
        ResetOptionBytesByF8(gui, bench, &beforeWrite);
        const Lines boxes = bench.NewBoxes();
        ASSERT_TRUE(Contains(boxes, "Setting option bytes successfully!")) << ::testing::PrintToString(boxes);
    }
    ASSERT_GT(beforeWrite, 0u);

    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.StartSimulator(
        R"({"probes": [)" +
        Probe(R"(, "faults": {"leaveBus": {"afterRequests": )" + std::to_string(beforeWrite) + "}}") + "]}");
    CMainFrame& frame = gui.Start();
    bench.PressInFrame(WXK_F2);
    ASSERT_NE(TargetConnectState.load(), 0);
    bench.NewLines();
    bench.NewBoxes();
    ResetOptionBytesByF8(gui, bench);
    Lines boxes = bench.NewBoxes();
    // The description file is not beside the test program: its box comes before any write.
    std::erase(boxes, "XML open failed!");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), ProbeGoneLine(kSerial)) << ::testing::PrintToString(boxes);
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const std::string& box) {
                                return box.find("halt error") != std::string::npos ||
                                       box == "Halt CPU failed!";
                            }),
              0)
        << ::testing::PrintToString(boxes);
    // The probe line is said once, and the dialog's own failure box does not follow it.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), ProbeGoneLine(kSerial)), 1)
        << ::testing::PrintToString(boxes);
    EXPECT_TRUE(std::none_of(boxes.begin(), boxes.end(), [](const std::string& box) {
        return box.starts_with("Setting option bytes failed!");
    })) << ::testing::PrintToString(boxes);
    EXPECT_TRUE(Contains(bench.NewLines(), ProbeGoneLine(kSerial)));
    EXPECT_EQ(TargetConnectState.load(), 0);
    EXPECT_EQ(StatusText(frame), kProbeGoneStatus);
}

TEST(ProbeLossWindow, AProbeHeldByAnotherProgramSaysSoInTheOutputPane) {
    GuiSession gui;
    TargetMenuBench bench(gui);
    gui.StartSimulator(R"({"probes": [)" + Probe() + "]}");
    gui.Start();
    bench.NewLines();
    // Another program holds the probe (its claim, taken as every program of ours takes it).
    qz::probe::ProbeClaim other;
    ASSERT_TRUE(other.Take(kSerial, std::getenv("QZDAP_VUSB")));

    bench.PressInFrame(WXK_F2);
    const Lines lines = bench.NewLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"The probe ZV00000001 is in use by another program.", "Connection failed!"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The probe ZV00000001 is in use by another program."), 1)
        << "once per Connect: " << ::testing::PrintToString(lines);
    bench.PressInFrame(WXK_F2);
    EXPECT_EQ(bench.NewLines(),
              (Lines{"The probe ZV00000001 is in use by another program.", "Connection failed!"}))
        << "and again at the next Connect";
    EXPECT_EQ(TargetConnectState.load(), 0);

    other.Release();
    bench.PressInFrame(WXK_F2);
    EXPECT_TRUE(Contains(bench.NewLines(), "Connection successful!"));
}

}  // namespace
