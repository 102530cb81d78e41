// The file list that takes one dropped file: a drop of two is refused with a box, one path is
// kept whole and the parent hears of it with the list's item count, an empty drop still tells it.
#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/panel.h>

#include "gui/frame/window/list_ctrl_ex.h"
#include "gui_bench.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;

TEST(ListCtrlEx, TakesOneDroppedFileAndTellsItsParent) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": []})");
    CMainFrame& frame = gui.Start();
    auto* parent = new wxPanel(&frame);
    auto* list = new CListCtrlEx(parent, wxID_ANY);
    list->AppendColumn("File");
    list->InsertItem(0, "first.hex");
    std::vector<int> counts;
    parent->Bind(EVT_LIST_FILE_DROPPED, [&](wxCommandEvent& event) { counts.push_back(event.GetInt()); });
    wxDropTarget* target = list->GetDropTarget();
    ASSERT_NE(target, nullptr);
    auto drop = [&](wxArrayString files) {
        static_cast<wxFileDropTarget*>(target)->OnDropFiles(5, 5, files);
    };

    wxArrayString two;
    two.Add("/a.hex");
    two.Add("/b.hex");
    drop(two);
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{kOnlyOneFileText});
    EXPECT_TRUE(counts.empty());
    EXPECT_EQ(list->DroppedFile(), "");

    const std::string longPath = "/" + std::string(400, 'p') + "/image.hex";
    wxArrayString one;
    one.Add(wxString::FromUTF8(longPath));
    drop(one);
    EXPECT_EQ(list->DroppedFile(), longPath) << "the path whole, however long";
    EXPECT_EQ(counts, std::vector<int>{1});

    drop(wxArrayString());
    EXPECT_EQ(counts, (std::vector<int>{1, 1})) << "an empty drop still tells the parent";
    EXPECT_EQ(list->DroppedFile(), longPath);
    parent->Destroy();
}

}  // namespace
