// A failed option-byte write in the window says, in the box the user answers, what the chip holds
// afterwards: the option bytes may be left erased, and the chip then comes up read-protected at its
// next reset. Driven by F2, F8 and a click on the option-byte dialog's Reset.
#include <gtest/gtest.h>
#include <wx/button.h>

#include <string>
#include <vector>

#include "gui_bench.h"
#include "target_menu_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;
using qz::gui::testing::TargetMenuBench;
using Lines = std::vector<std::string>;

std::string Scenario(const std::string& flashFaults) {
    return R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
               "target": {"part": "QZ3201C064", "wire": "swd", "flashFaults": )" +
           flashFaults + "}}]}";
}

// The message boxes of F8's option-byte dialog after its Reset was clicked.
Lines BoxesOfResetByF8(TargetMenuBench& bench) {
    bench.ResetOptionBytesByF8();
    Lines boxes = bench.NewBoxes();
    // The description file is not beside the test program: its box comes before any write.
    std::erase(boxes, "XML open failed!");
    return boxes;
}

TEST(OptionWriteFailureWindow, TheFailureBoxSaysWhatTheChipHoldsNow) {
    const std::string leftErased =
        "Setting option bytes failed!\r\n"
        "The option bytes are erased: the chip will be read-protected after a reset.";
    struct Case {
        const char* flashFaults;
        Lines boxes;  // the target's own box first, then the dialog's
    };
    const Case cases[] = {
        // Both leave the option bytes erased (erased read protection byte: protected at reset).
        {R"({"optionProgramFails": true})", {"Fail to set option bytes", leftErased}},
        {R"({"optionProgramIgnored": true})", {"Fail to set option bytes", leftErased}},
        // Nothing went wrong: no line about the chip.
        {"{}", {"Setting option bytes successfully!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashFaults);
        GuiSession gui;
        TargetMenuBench bench(gui);
        gui.StartSimulator(Scenario(c.flashFaults));
        gui.Start();
        bench.PressInFrame(WXK_F2);
        ASSERT_NE(TargetConnectState.load(), 0);
        bench.NewBoxes();
        EXPECT_EQ(BoxesOfResetByF8(bench), c.boxes);
    }
}

}  // namespace
