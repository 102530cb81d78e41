// Saved pane layouts from older builds: the side dock of the properties pane widened on load,
// everything else the user arranged kept as saved.
#include <gtest/gtest.h>

#include <string>

#include "gui/frame/window/saved_layout.h"

namespace qz::gui {
namespace {

// A pane entry as the pane manager writes it.
std::string Pane(const std::string& name, unsigned state, int dir, int bestw) {
    // Fields end with a semicolon and the entry with a bar. Layer and row are fixed at 0, so the
    // matching dock entry is dock_size(dir,0,0). Only the best width varies among the sizes, which
    // lets a case build its expected text with the same helper.
    return "name=" + name + ";caption=" + name + ";state=" + std::to_string(state) +
           ";dir=" + std::to_string(dir) + ";layer=0;row=0;pos=0;prop=100000;bestw=" + std::to_string(bestw) +
           ";besth=200;minw=260;minh=200;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;floath=-1|";
}

// Each case compares the whole layout text, so a change to any other field or entry fails as well.
TEST(SavedLayout, OnlyANarrowSideDockOfThePaneIsWidened) {
    // A neighbour whose best width of 100 is also below 400; it has to come through unchanged.
    const std::string output = Pane("Output", 2099196, 3, 100);
    const std::string bottom = "dock_size(3,0,0)=162|";
    struct Case {
        const char* what;
        std::string saved;
        std::string expected;
    };
    // In the directions, 2 is right, 3 bottom and 4 left. The states differ in their low bits:
    // 2099196 is docked, adding 1 makes the pane floating and adding 2 hides it. A raised pane
    // gets best width 400 and its dock 404. The two number cases differ: an unreadable direction
    // leaves the whole text alone, even the narrow best width, while an oversized dock width is
    // kept but the best width still goes from 1 to 400.
    const Case cases[] = {
        {"a narrow right dock and best width are raised",
         "layout2|" + output + Pane("Properties", 2099196, 2, 200) + bottom + "dock_size(2,0,0)=262|",
         "layout2|" + output + Pane("Properties", 2099196, 2, 400) + bottom + "dock_size(2,0,0)=404|"},
        {"a left dock too", "layout2|" + Pane("Properties", 2099196, 4, 200) + "dock_size(4,0,0)=262|",
         "layout2|" + Pane("Properties", 2099196, 4, 400) + "dock_size(4,0,0)=404|"},
        {"a dock the user made wider stays",
         "layout2|" + Pane("Properties", 2099196, 2, 500) + "dock_size(2,0,0)=620|",
         "layout2|" + Pane("Properties", 2099196, 2, 500) + "dock_size(2,0,0)=620|"},
        {"a hidden pane gets its best width for when it is shown again",
         "layout2|" + Pane("Properties", 2099198, 2, 200) + bottom,
         "layout2|" + Pane("Properties", 2099198, 2, 400) + bottom},
        {"a floating pane is left alone",
         "layout2|" + Pane("Properties", 2099197, 2, 200) + "dock_size(2,0,0)=262|",
         "layout2|" + Pane("Properties", 2099197, 2, 200) + "dock_size(2,0,0)=262|"},
        {"a bottom dock is a height", "layout2|" + Pane("Properties", 2099196, 3, 200) + bottom,
         "layout2|" + Pane("Properties", 2099196, 3, 200) + bottom},
        {"another pane's dock is not touched",
         "layout2|" + Pane("Other", 2099196, 2, 200) + "dock_size(2,0,0)=262|",
         "layout2|" + Pane("Other", 2099196, 2, 200) + "dock_size(2,0,0)=262|"},
        {"escaped delimiters in a caption survive",
         "layout2|name=Properties;caption=a\\|b\\;c;state=0;dir=2;layer=1;row=0;bestw=10|dock_size(2,1,0)=5|",
         "layout2|name=Properties;caption=a\\|b\\;c;state=0;dir=2;layer=1;row=0;bestw=400|dock_size(2,1,0)="
         "404|"},
        {"not a layout", "layout1|" + Pane("Properties", 0, 2, 200),
         "layout1|" + Pane("Properties", 0, 2, 200)},
        {"a number that is no number leaves the text",
         "layout2|name=Properties;state=0;dir=2x;layer=0;row=0;bestw=1|dock_size(2,0,0)=1|",
         "layout2|name=Properties;state=0;dir=2x;layer=0;row=0;bestw=1|dock_size(2,0,0)=1|"},
        {"a width too large for a number is kept",
         "layout2|name=Properties;state=0;dir=2;layer=0;row=0;bestw=1|dock_size(2,0,0)=99999999999999999999|",
         "layout2|name=Properties;state=0;dir=2;layer=0;row=0;bestw=400|dock_size(2,0,0)="
         "99999999999999999999|"},
        {"empty", "", ""},
    };
    // EXPECT keeps the loop going after a mismatch, and the case's description in the message
    // tells which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(WidenSavedSideDock(c.saved, "Properties", 400, 2), c.expected) << c.what;
}

}  // namespace
}  // namespace qz::gui
