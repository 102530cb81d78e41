// The option tree's logic: notifications and their cancelling answers, the editing life cycle,
// the hexadecimal edit's rules, keys, and the mouse by row geometry.
#include "gui/optionbytes/option_tree.h"

#include <gtest/gtest.h>

#include <map>

namespace qz::optionbytes {
namespace {

// The defaulted comparison lets a whole sequence be checked in one go, both codes and order. Items
// are compared by address and not read, so an entry may outlive its item.
struct Sent {
    TreeNotification code;
    OptionTreeItem* item;
    bool operator==(const Sent&) const = default;
};

class OptionTreeTest : public ::testing::Test {
protected:
    // The rows are inserted before the notify window is set, so sent_ starts empty in each test.
    // Expanded, the tree has four visible rows: header 0, register 1, check box 2, edit 3.
    void SetUp() override {
        tree_.SetClientSize(400, 300);
        tree_.SetColumnWidth(180);
        header_ = tree_.InsertPlain("OptionBytes 0x1FFFF800", nullptr);
        reg_ = tree_.InsertStatic("USER", "0xFF", header_);
        check_ = tree_.InsertCheck("WDG_SW", true, reg_);
        edit_ = tree_.InsertEdit("USER_SPARE", "0x1F", reg_);
        tree_.ExpandAllItems();
        tree_.SetNotifyWindow(true, [this](TreeNotification code, OptionTreeItem* item) {
            sent_.push_back({code, item});
            // The answer goes back to the tree, where 1 cancels the actions that can be cancelled.
            // Looking with count first keeps the map free of entries the test did not set.
            return answers_.count(code) ? answers_[code] : 0;
        });
    }
    // Row r's vertical middle; the value column and the label column of it.
    static int32_t RowY(int r) { return r * kRowHeight + 10; }
    std::vector<TreeNotification> Codes() const {
        std::vector<TreeNotification> codes;
        for (const Sent& s : sent_) {
            codes.push_back(s.code);
        }
        return codes;
    }

    OptionTree tree_;
    OptionTreeItem* header_ = nullptr;
    OptionTreeItem* reg_ = nullptr;
    OptionTreeItem* check_ = nullptr;
    OptionTreeItem* edit_ = nullptr;
    std::vector<Sent> sent_;
    std::map<TreeNotification, int32_t> answers_;
};

TEST(OptionTreeQuiet, WithoutANotifyWindowNothingIsSent) {
    OptionTree tree;
    tree.SetClientSize(400, 300);
    OptionTreeItem* header = tree.InsertPlain("OptionBytes 0x0", nullptr);
    OptionTreeItem* check = tree.InsertCheck("BIT", false, tree.InsertStatic("REG", "0x00", header));
    tree.ExpandAllItems();
    tree.MouseDown(200, 2 * kRowHeight + 10);
    // The box starts clear and ends ticked after this one toggle, so the click before it must not
    // have changed the value.
    tree.ToggleCheckWindow(check);
    EXPECT_TRUE(check->Checked());
    EXPECT_EQ(tree.SelectedItem(), check);
}

TEST_F(OptionTreeTest, ItemsAreNumberedAndInsertingAndCheckingNotify) {
    EXPECT_EQ(check_->Number(), 3);
    // The first word of the top-level label two levels up, cut at the space before the address.
    EXPECT_EQ(edit_->GrandparentWord(), "OptionBytes");
    OptionTreeItem* added = tree_.InsertCheck("STOP_NRST", false, reg_);
    // Inserting a check box reports its state as well, even when it is clear, and the insertion
    // comes first.
    EXPECT_EQ(sent_, (std::vector<Sent>{{TreeNotification::ItemInserted, added},
                                        {TreeNotification::CheckChanged, added}}));
    EXPECT_EQ(added->Number(), 5);
    sent_.clear();
    tree_.DeleteItem(reg_);
    // Deleting a register with three children sends one notification, not one per child.
    EXPECT_EQ(Codes(), std::vector<TreeNotification>{TreeNotification::ItemDeleting});
    EXPECT_TRUE(header_->Children().empty());
}

TEST_F(OptionTreeTest, ColumnWidthAndDividerDragKeepTheirLimits) {
    tree_.SetColumnWidth(5);
    // In a client width of 400 the column is held between 12 and 400 - 12 = 388.
    EXPECT_EQ(tree_.ColumnWidth(), 12);
    tree_.SetColumnWidth(1000);
    EXPECT_EQ(tree_.ColumnWidth(), 388);
    tree_.SetColumnWidth(180);
    // Two pixels beside the divider still grabs it. Dragging has tighter limits than setting the
    // width: 37 on the left and 400 - 25 = 375 on the right.
    tree_.MouseDown(182, RowY(1));
    ASSERT_TRUE(tree_.DraggingDivider());
    tree_.MouseUp(20);
    EXPECT_EQ(tree_.ColumnWidth(), 37);
    tree_.MouseDown(37, RowY(1));
    tree_.MouseUp(1000);
    EXPECT_EQ(tree_.ColumnWidth(), 375);
    answers_[TreeNotification::DividerDrag] = 1;
    tree_.MouseDown(375, RowY(1));
    EXPECT_FALSE(tree_.DraggingDivider());
}

TEST_F(OptionTreeTest, ExpandingAndEditingCanBeCancelledByTheAnswer) {
    // The same notification precedes collapsing, so the answer 1 keeps the open header open.
    answers_[TreeNotification::ItemExpanding] = 1;
    tree_.MouseDown(3, RowY(0) - 4);  // the header's expand box
    EXPECT_TRUE(header_->Expanded());
    answers_[TreeNotification::ItemExpanding] = 0;
    tree_.MouseDown(3, RowY(0) - 4);
    EXPECT_FALSE(header_->Expanded());
    EXPECT_EQ(tree_.VisibleItems().size(), 1u);
    // Expands the header again; otherwise row 3 would not be there for the clicks that follow.
    tree_.MouseDown(3, RowY(0) - 4);

    answers_[TreeNotification::EditStarting] = 1;
    tree_.MouseDown(250, RowY(3));
    // Refusing the edit does not refuse the selection.
    EXPECT_EQ(tree_.SelectedItem(), edit_);
    EXPECT_FALSE(edit_->EditorShown());
    answers_[TreeNotification::EditStarting] = 0;
    tree_.MouseDown(250, RowY(3));
    EXPECT_TRUE(edit_->EditorShown());
    // A hexadecimal edit shows its value without "0x" while it is open, with it afterwards.
    EXPECT_EQ(edit_->EditorText(), "1F");
    tree_.CommitEdit(edit_);
    EXPECT_EQ(edit_->Text(), "0x1F");
}

TEST_F(OptionTreeTest, CollapsingTheSelectedRowAwayDropsTheSelection) {
    tree_.MouseDown(50, RowY(2));
    ASSERT_EQ(tree_.SelectedItem(), check_);
    sent_.clear();
    tree_.MouseDown(3, RowY(0) - 4);
    EXPECT_EQ(tree_.SelectedItem(), nullptr);
    // Nothing is selected any more, so the notification carries null; a handler has to expect
    // that.
    EXPECT_EQ(sent_.back(), (Sent{TreeNotification::SelChanged, nullptr}));
}

// Tracing the accepted keys: a minus, the same minus typed over the whole text, then a, F and 9
// give -aF9, and the backspace (8) leaves -aF. Letter case is kept. A minus may be typed although
// a commit refuses a negative number.
TEST_F(OptionTreeTest, TypedCharactersFollowTheHexadecimalEditsRules) {
    tree_.StartEditing(edit_);
    tree_.SetEditorText(edit_, "");
    for (const char32_t refused : {U'g', U'x', U'G', U' ', U'+'}) {
        EXPECT_FALSE(tree_.TypeChar(edit_, refused)) << char(refused);
    }
    EXPECT_TRUE(tree_.TypeChar(edit_, U'-'));  // only into an empty edit
    EXPECT_FALSE(tree_.TypeChar(edit_, U'-'));
    EXPECT_TRUE(tree_.TypeChar(edit_, U'-', true));  // or over the whole text
    for (const char32_t accepted : {U'a', U'F', U'9'}) {
        EXPECT_TRUE(tree_.TypeChar(edit_, accepted));
    }
    EXPECT_TRUE(tree_.TypeChar(edit_, 8));
    EXPECT_EQ(edit_->EditorText(), "-aF");
}

TEST_F(OptionTreeTest, ACommitNotifiesOnceAndARefusedTextChangesNothing) {
    tree_.StartEditing(edit_);
    tree_.SetEditorText(edit_, "0x7");
    tree_.CommitEdit(edit_);
    EXPECT_EQ(edit_->Text(), "0x7");
    // Opening the editor by StartEditing sends nothing, unlike a click, which asks with
    // EditStarting first.
    EXPECT_EQ(sent_, (std::vector<Sent>{{TreeNotification::ItemChanged, edit_}}));
    // With no editor open there is nothing to commit, so no second notification may follow.
    tree_.CommitChanges(edit_);
    EXPECT_EQ(sent_.size(), 1u);
    sent_.clear();
    for (const char* refused : {"1G", "", "-1", "123456789", "12 34", "0x"}) {
        tree_.StartEditing(edit_);
        tree_.SetEditorText(edit_, refused);
        tree_.CommitEdit(edit_);
        EXPECT_EQ(edit_->Text(), "0x7") << refused;
        // A refused text still closes the editor; the item falls back to its last value.
        EXPECT_FALSE(edit_->EditorShown());
    }
    EXPECT_TRUE(sent_.empty());
    // The value decides, not the number of digits: leading zeros are allowed as long as the result
    // fits 32 bits.
    EXPECT_EQ(ParseHexEditText("0x00000000FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseHexEditText("1FF"), 0x1FFu);
}

TEST_F(OptionTreeTest, AClickElsewhereInTheTreeCommitsTheOpenEditAndDeselectingDoesNot) {
    tree_.MouseDown(250, RowY(3));
    tree_.SetEditorText(edit_, "3");
    // The click is on another row's label, yet the open edit is committed before the selection
    // moves.
    tree_.MouseDown(50, RowY(1));
    EXPECT_EQ(edit_->Text(), "0x3");
    tree_.MouseDown(250, RowY(3));
    tree_.SetEditorText(edit_, "4");
    tree_.Select(edit_, false);  // the editor is hidden; what was typed is not applied
    EXPECT_EQ(edit_->Text(), "0x3");
    EXPECT_EQ(tree_.OpenEdit(), nullptr);
}

// With no row selected the arrow keys select the first row; keys the tree has no use for are
// left to the window around it: Tab from a top-level row or past the last row, Enter on a row it
// cannot edit.
TEST_F(OptionTreeTest, ArrowsSelectFromNoRowAndKeysWithoutUseAreLeftToTheWindow) {
    EXPECT_TRUE(tree_.KeyDown(TreeKey::Down));
    EXPECT_EQ(tree_.SelectedItem(), header_);
    EXPECT_FALSE(tree_.KeyDown(TreeKey::Enter)) << "a top-level row is not edited";
    EXPECT_FALSE(tree_.KeyDown(TreeKey::Tab)) << "not from a top-level row";
    EXPECT_FALSE(tree_.KeyDown(TreeKey::ShiftTab));
    // Moves to the last visible row, from which Tab has nowhere to go. It returns false and leaves
    // the selection, while ShiftTab still finds a row above.
    EXPECT_TRUE(tree_.KeyDown(TreeKey::End));
    OptionTreeItem* last = tree_.SelectedItem();
    EXPECT_FALSE(tree_.KeyDown(TreeKey::Tab)) << "no row after the last";
    EXPECT_EQ(tree_.SelectedItem(), last);
    EXPECT_TRUE(tree_.KeyDown(TreeKey::ShiftTab));
}

TEST_F(OptionTreeTest, KeysMoveTheSelectionAndStartEditing) {
    tree_.KeyDown(TreeKey::Home);
    EXPECT_EQ(tree_.SelectedItem(), header_);
    tree_.KeyDown(TreeKey::Tab);  // not from a top-level row
    EXPECT_EQ(tree_.SelectedItem(), header_);
    tree_.KeyDown(TreeKey::Down);
    // From a register, Tab steps to the next row and starts editing it at once, so a chain of Tabs
    // walks through the fields.
    tree_.KeyDown(TreeKey::Tab);
    EXPECT_EQ(tree_.SelectedItem(), check_);
    EXPECT_TRUE(check_->Editing());
    tree_.KeyDown(TreeKey::Tab);
    EXPECT_EQ(tree_.SelectedItem(), edit_);
    EXPECT_TRUE(edit_->EditorShown());
    tree_.KeyDown(TreeKey::ShiftTab);
    EXPECT_EQ(tree_.SelectedItem(), check_);
    tree_.KeyDown(TreeKey::Up);
    EXPECT_EQ(tree_.SelectedItem(), reg_);
    tree_.KeyDown(TreeKey::Left);  // collapses the register
    EXPECT_FALSE(reg_->Expanded());
    tree_.KeyDown(TreeKey::Left);  // already collapsed: moves up
    EXPECT_EQ(tree_.SelectedItem(), header_);
    tree_.KeyDown(TreeKey::End);
    // The register is collapsed, so it is itself the last visible row; its children do not count.
    EXPECT_EQ(tree_.SelectedItem(), reg_);
    tree_.KeyDown(TreeKey::Right);
    EXPECT_TRUE(reg_->Expanded());
    sent_.clear();
    // Home would move from the register to the header and send SelChanged. In a read-only tree the
    // key must have no such effect.
    tree_.SetReadOnly(true);
    tree_.KeyDown(TreeKey::Home);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(OptionTreeTest, DoubleClicksToggleRowsWithChildrenAndFitTheDivider) {
    tree_.DoubleClick(50, RowY(1), 90);
    EXPECT_EQ(tree_.SelectedItem(), reg_);
    EXPECT_FALSE(reg_->Expanded());
    tree_.DoubleClick(50, RowY(1), 90);
    EXPECT_TRUE(reg_->Expanded());
    // The divider is set to the given width plus 5, so 90 becomes 95. The width of 1000 below is
    // held at the drag limit of 375.
    tree_.DoubleClick(180, RowY(3), 90);  // on the divider of a row without children
    EXPECT_EQ(tree_.ColumnWidth(), 95);
    tree_.DoubleClick(95, RowY(3), 1000);
    EXPECT_EQ(tree_.ColumnWidth(), 375);
}

TEST_F(OptionTreeTest, TheWheelScrollsOnlyContentTallerThanTheWindow) {
    tree_.SetClientSize(400, 40);
    tree_.Wheel(-1);
    EXPECT_EQ(tree_.ScrollPosition(), 43);  // four rows of 21 in a window of 40 (page 41)
    // Row 2 covers content positions 42 to 62, so at scroll position 43 it lies under the window's
    // top edge. Hit testing has to add the scroll position.
    EXPECT_EQ(tree_.HitTest(50, 0).item, check_);
    tree_.Wheel(1);
    EXPECT_EQ(tree_.ScrollPosition(), 0);
    tree_.SetClientSize(400, 300);
    // Four rows take 84 pixels and fit in 300, so the wheel does nothing.
    tree_.Wheel(-1);
    EXPECT_EQ(tree_.ScrollPosition(), 0);
}

TEST_F(OptionTreeTest, ADisabledItemIsNotEdited) {
    // Disabling blocks the editor but not the selection, so the row can still be chosen to read
    // its description.
    edit_->SetEnabled(false);
    tree_.MouseDown(250, RowY(3));
    EXPECT_EQ(tree_.SelectedItem(), edit_);
    EXPECT_FALSE(edit_->EditorShown());
}

TEST_F(OptionTreeTest, SelectLastVisibleReportsThePreviousSelection) {
    tree_.MouseDown(50, RowY(1));
    sent_.clear();
    tree_.SelectLastVisible();
    EXPECT_EQ(tree_.SelectedItem(), edit_);
    // Here the notification names the row that was selected before, not the new one; a handler
    // must ask the tree for the current selection.
    EXPECT_EQ(sent_.back(), (Sent{TreeNotification::SelChanged, reg_}));
}

}  // namespace
}  // namespace qz::optionbytes
