// Keys and the pointer through the X server: the function keys and Ctrl+O dispatch their command
// ids wherever the focus is, the left edge of the client area swallows keys, the right button
// opens nothing and the menu key opens the output pane's menu.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/propgrid/manager.h>
#include <wx/timer.h>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/output_pane.h"
#include "gui/frame/window/properties_pane.h"
#include "gui_bench.h"
#include "targets/target_globals.h"

namespace {

using namespace qz::gui;
using qz::gui::testing::GuiSession;

// Sends key presses and clicks to a real frame and checks which command ids, menus and focus
// changes come out. The hook set in SetUp records each id in place of running the command, so a
// test that needs a command's effect takes the hook off first. What a key does depends on three
// things the tests set beforehand: TargetConnectState, the window with the focus and the position
// of the pointer. SetUp puts the pointer in the middle of the document area, because keys are
// swallowed at the left edge.
class FrameKeys : public ::testing::Test {
protected:
    void SetUp() override {
        gui_.StartSimulator(R"({"probes": []})");
        frame_ = &gui_.Start();
        frame_->SetCommandHook([this](int32_t id) {
            dispatched_.push_back(id);
            return true;
        });
        PointAtCentre();
    }
    // The state is a global that outlives the fixture. It is reset here, before gui_ is destroyed,
    // so that the next test starts disconnected.
    void TearDown() override { TargetConnectState = 0; }

    void PointAtCentre() {
        wxWindow& documents = *frame_->GetClientWindow();
        gui_.PointAt(documents, wxPoint(documents.GetClientSize().x / 2, documents.GetClientSize().y / 2));
    }

    // Presses each key and returns the ids dispatched.
    std::vector<int32_t> Press(const std::vector<std::pair<int, int>>& keys) {
        // Only this call's ids are returned. A key that dispatches nothing leaves no gap, so it
        // shows as a shorter list.
        dispatched_.clear();
        for (const auto& [code, modifiers] : keys)
            gui_.PressKey(code, modifiers);
        return dispatched_;
    }

    GuiSession gui_;
    CMainFrame* frame_ = nullptr;
    std::vector<int32_t> dispatched_;
};

// Keys expected to work with TargetConnectState at 0. The expected ids in the tests follow this
// order.
const std::vector<std::pair<int, int>> kDisconnectedKeys{
    {WXK_F2, wxMOD_NONE}, {WXK_F5, wxMOD_NONE}, {WXK_F6, wxMOD_NONE}, {'O', wxMOD_CONTROL}};
// Keys that dispatch only while TargetConnectState is not 0; the tests use 1 and 3 for that.
const std::vector<std::pair<int, int>> kConnectedKeys{{WXK_F3, wxMOD_NONE},
                                                      {WXK_F4, wxMOD_NONE},
                                                      {WXK_F7, wxMOD_NONE},
                                                      {WXK_F8, wxMOD_NONE},
                                                      {WXK_F9, wxMOD_NONE}};

TEST_F(FrameKeys, FunctionKeysAndCtrlODispatchWhereverTheFocusIs) {
    wxWindow& grid = *frame_->Properties().Grid().GetGrid();
    // The cast gives both entries the type wxWindow*; a braced list in a range-for needs one
    // element type.
    for (wxWindow* focus : {static_cast<wxWindow*>(&frame_->Output().List()), &grid}) {
        SCOPED_TRACE(std::string(wxString(focus->GetClassInfo()->GetClassName()).utf8_str()));
        gui_.FocusOn(*focus);
        TargetConnectState = 0;
        EXPECT_EQ(Press(kDisconnectedKeys),
                  (std::vector<int32_t>{kIdTargetConnect, kIdZorvekUpdateFirmwareDoc,
                                        kIdRefreshPropertiesList, kIdFileOpen}));
        TargetConnectState = 3;
        EXPECT_EQ(Press(kConnectedKeys),
                  (std::vector<int32_t>{kIdTargetPageErase, kIdTargetMassErase, kIdTargetProgram,
                                        kIdTargetConfigOptionBytes, kIdTargetRunApp}));
    }

    // A document window: its own table first, then the frame's (F8, Ctrl+O).
    frame_->SetCommandHook({});
    frame_->DispatchCommand(kIdFileNew);
    gui_.Pump();
    frame_->SetCommandHook([this](int32_t id) {
        dispatched_.push_back(id);
        return true;
    });
    auto* view = dynamic_cast<CZorvekView*>(frame_->GetDocumentManager()->GetCurrentView());
    // Without a view of the expected type there is no canvas to take the focus, so the test ends
    // here.
    ASSERT_NE(view, nullptr);
    gui_.FocusOn(*view->Canvas());
    PointAtCentre();
    TargetConnectState = 0;
    // F2 and F6 now give the document's own ids, while F5 and Ctrl+O give the same ids as from the
    // panes.
    EXPECT_EQ(Press(kDisconnectedKeys), (std::vector<int32_t>{kIdTargetConnectDoc, kIdZorvekUpdateFirmwareDoc,
                                                              kIdRefreshPropertiesListDoc, kIdFileOpen}));
    TargetConnectState = 3;
    // F8 alone keeps the id it had from the panes; the other four keys give the document's ids.
    EXPECT_EQ(Press(kConnectedKeys),
              (std::vector<int32_t>{kIdTargetPageEraseDoc, kIdTargetMassEraseDoc, kIdTargetProgramDoc,
                                    kIdTargetConfigOptionBytes, kIdTargetRunAppDoc}));
}

TEST_F(FrameKeys, DisabledCommandsAreNotDispatchedByTheirKeys) {
    TargetConnectState = 0;
    gui_.FocusOn(frame_->Output().List());
    // The pointer is still in the middle from SetUp, so it is the state and not the left edge that
    // holds the keys back.
    EXPECT_TRUE(Press(kConnectedKeys).empty());
}

TEST_F(FrameKeys, AtTheLeftEdgeKeysDoNothingWhileTimersFireAndTheFramePaints) {
    // Any state but 0 enables F7, so an empty result below can come only from the pointer's
    // position.
    TargetConnectState = 1;
    gui_.FocusOn(frame_->Output().List());
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    int paints = 0;
    wxWindow& list = frame_->Output().List();
    list.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        // Lets the list's own paint handling run after the count.
        event.Skip();
    });
    timer.Start(5);
    // Both ends of the strip, which covers x from 0 to 19; the press at 20 below is the first one
    // outside it.
    for (int x : {19, 0}) {
        SCOPED_TRACE(x);
        gui_.PointAt(*frame_, wxPoint(x, frame_->GetClientSize().y / 2));
        const int ticksBefore = ticks;
        const int paintsBefore = paints;
        EXPECT_TRUE(Press({{WXK_F7, wxMOD_NONE}}).empty());
        list.Refresh();
        // Two more ticks are asked for, as one could already have been due when the count was
        // taken: from 7, the wait ends at 9. The paint must come from the Refresh above or later.
        EXPECT_TRUE(gui_.PumpUntil([&] { return ticks > ticksBefore + 1 && paints > paintsBefore; }));
    }
    timer.Stop();
    // One pixel further the same key works.
    gui_.PointAt(*frame_, wxPoint(20, frame_->GetClientSize().y / 2));
    EXPECT_EQ(Press({{WXK_F7, wxMOD_NONE}}), std::vector<int32_t>{kIdTargetProgram});
}

TEST_F(FrameKeys, TheMenuKeyOpensTheOutputMenuAndTheRightButtonNothing) {
    OutputList& list = frame_->Output().List();
    std::vector<std::string> menus;
    // Takes the place of the popup, which would wait for a user: it notes the labels and answers
    // as if Copy had been chosen.
    list.SetMenuPresenter([&](wxMenu& menu) {
        std::string items;
        for (const wxMenuItem* item : menu.GetMenuItems())
            items += std::string(item->GetItemLabel().utf8_str()) + "|";
        menus.push_back(items);
        return ToWxId(kIdEditCopy);
    });
    gui_.PointAt(list, wxPoint(list.GetClientSize().x / 2, list.GetClientSize().y / 2));
    gui_.FocusOn(list);

    // Same pointer position and focus as for the menu key below, so only the way of asking
    // differs.
    gui_.ClickRight();
    EXPECT_TRUE(menus.empty()) << "a right click opens no menu";

    gui_.PressKey(WXK_MENU);
    ASSERT_EQ(menus.size(), 1u);
    // A separator has an empty label, which gives the two bars in a row before Hide.
    EXPECT_EQ(menus[0], "Copy(&C)|Clear(&C)||Hide(&H)|");
    EXPECT_EQ(gui_.BoxTexts(), std::vector<std::string>{"Copy output text"});
    EXPECT_EQ(gui_.OutputLines(), std::vector<std::string>{kOutputFirstLine}) << "Copy copies nothing";
}

// Next pane and previous pane (F13 and Shift+F13 in the key tables) move the focus round the
// shown panes: a document window, the output pane and the properties pane. (Xvfb's keymap gives
// F13 another keysym, so the commands are dispatched here; the key tables are tested apart.)
TEST_F(FrameKeys, NextAndPreviousPaneMoveTheFocusRound) {
    // The commands must really run here, both to open the document and to move the focus.
    frame_->SetCommandHook({});
    frame_->DispatchCommand(kIdFileNew);
    gui_.Pump();
    wxWindow* document = frame_->GetActiveChild();
    ASSERT_NE(document, nullptr);
    wxWindow* output = &frame_->Output();
    wxWindow* properties = &frame_->Properties();
    // The focus usually sits in an inner window, so the search climbs the parents until it meets
    // one of the three panes; null means the focus is in none of them.
    auto paneWithFocus = [&]() -> wxWindow* {
        for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
            if (w == document || w == output || w == properties)
                return w;
        return nullptr;
    };
    auto step = [&](int32_t id) {
        frame_->DispatchCommand(id);
        gui_.Pump();
        return paneWithFocus();
    };
    gui_.FocusOn(frame_->Output().List());
    // The steps fix the order as document, output, properties. Next from properties wraps to the
    // document, and previous from the document wraps back to properties.
    EXPECT_EQ(step(kIdNextPane), properties);
    EXPECT_EQ(step(kIdNextPane), document) << "round to the first";
    EXPECT_EQ(step(kIdPrevPane), properties);
    EXPECT_EQ(step(kIdPrevPane), output);
}

// The properties pane's toolbar: Expand All opens every group; Sort switches to the items by name
// and back to the groups.
TEST_F(FrameKeys, PropertiesToolbarExpandsAndSorts) {
    CPropertiesWnd& pane = frame_->Properties();
    wxPropertyGrid& grid = *pane.Grid().GetGrid();
    // Collapsed first, so that Expand All has something to change.
    grid.Collapse(grid.GetProperty("g2"));
    EXPECT_FALSE(grid.GetProperty("g2")->IsExpanded());
    pane.OnToolCommand(kToolExpandAll);
    EXPECT_TRUE(grid.GetProperty("g2")->IsExpanded());

    pane.OnToolCommand(kToolSortProperties);
    EXPECT_TRUE(pane.Sorted());
    // The first child under the root tells the two modes apart: a category when grouped, a plain
    // item when sorted.
    EXPECT_FALSE(grid.GetFirstChild(grid.GetRoot())->IsCategory()) << "sorted: no groups shown";
    pane.OnToolCommand(kToolSortProperties);
    EXPECT_FALSE(pane.Sorted());
    EXPECT_TRUE(grid.GetFirstChild(grid.GetRoot())->IsCategory()) << "grouped again";
    pane.OnToolCommand(kToolProperties1);
    pane.OnToolCommand(kToolProperties2);
    EXPECT_EQ(pane.PropertyValue(kGroupDevice, 0), "Unknown") << "the other two buttons change nothing";
}

}  // namespace
