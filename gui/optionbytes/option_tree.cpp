/*
 * Holds the option tree's items and behaviour without drawing: it turns mouse, wheel and key input
 * into selection, expansion and edits, and reports them through one notify function. Items hang
 * under a hidden root, and VisibleItems flattens the open branches into the rows that hit testing,
 * scrolling and key moves share. StartEditing opens an item's editor, CommitEdit stores the typed
 * text, and deselecting an edit drops it, so an open edit must be committed before the selection
 * moves if its text is to be kept. For divider drags, expansion and edits started by mouse, a
 * nonzero reply from the notify function refuses the action.
 */
#include "gui/optionbytes/option_tree.h"

#include <algorithm>

#include "gui/optionbytes/bit_functions.h"
#include "imagefile/image_text.h"

namespace qz::optionbytes {

namespace {

constexpr int32_t kMinColumn = 12;
constexpr int32_t kDividerSlack = 5;
constexpr int32_t kDragMinimum = 37;
constexpr int32_t kDragRightMargin = 25;
constexpr int32_t kWheelLine = 84;
constexpr int32_t kExpandBoxLeft = 2;
constexpr int32_t kExpandBoxTop = 5;
constexpr int32_t kExpandBoxSize = 9;
constexpr char32_t kBackspace = 8;
constexpr char32_t kPassThrough = 16;

bool IsHexDigit(char c) {
    return qz::imagefile::HexDigitValue(c) >= 0;
}

std::string WithoutPrefix(const std::string& text) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // "0X" is not taken as a prefix.
    return text.rfind("0x", 0) == 0 ? text.substr(2) : text;
}

}  // namespace

std::optional<uint32_t> ParseHexEditText(const std::string& text) {
    const std::string digits = WithoutPrefix(text);
    // A bare "0x", a sign or a blank is refused here, not read as 0.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
        return std::nullopt;
    }
    // Only digits after the leading zeros count towards the limit of 8: "0000000012" gives 0x12,
    // while "123456789" is refused because it needs more than 32 bits. Text of zeros alone has no
    // such digit and gives 0.
    const size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : digits) {
        value = value << 4 | uint32_t(qz::imagefile::HexDigitValue(c));
    }
    return value;
}

OptionTreeItem* OptionTreeItem::NextSibling() const {
    if (!parent_) {
        return nullptr;
    }
    const auto& siblings = parent_->children_;
    // The loop stops before the last child, which has no next sibling.
    for (size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            return siblings[i + 1].get();
        }
    }
    return nullptr;
}

bool OptionTreeItem::IsTopLevel() const {
    return parent_ && !parent_->parent_;
}

int32_t OptionTreeItem::Depth() const {
    // Starting at -1 gives the hidden root -1, a top-level item 0 and its children 1, so top-level
    // rows are not indented.
    int32_t depth = -1;
    for (const OptionTreeItem* p = parent_; p; p = p->parent_) {
        ++depth;
    }
    return depth;
}

std::string OptionTreeItem::GrandparentWord() const {
    const OptionTreeItem* grandparent = parent_ ? parent_->parent_ : nullptr;
    if (!grandparent) {
        return {};
    }
    const std::string& label = grandparent->label_;
    const size_t begin = label.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return {};
    }
    // For " Bank 1" the word starts at 1 and ends at the blank at 5, giving "Bank". Without a
    // later blank the length is huge and substr stops at the end of the label.
    return label.substr(begin, label.find(' ', begin) - begin);
}

OptionTree::OptionTree() : root_(std::make_unique<OptionTreeItem>(ItemKind::Plain, "")) {
    root_->expanded_ = true;
}

OptionTree::~OptionTree() = default;

void OptionTree::SetNotifyWindow(bool on, NotifyFn notify) {
    notify_ = on ? std::move(notify) : NotifyFn();
}

int32_t OptionTree::Notify(TreeNotification code, OptionTreeItem* item) {
    // Without a notify function the reply is 0, which callers take as consent.
    return notify_ ? notify_(code, item) : 0;
}

OptionTreeItem* OptionTree::Insert(std::unique_ptr<OptionTreeItem> item, OptionTreeItem* parent) {
    OptionTreeItem* owner = parent ? parent : root_.get();
    item->parent_ = owner;
    item->number_ = ++counter_;
    // The plain pointer is taken before the move below empties `item`; the parent's child list
    // owns the item from then on.
    OptionTreeItem* raw = item.get();
    owner->children_.push_back(std::move(item));
    // The item is linked and numbered when the handler hears of it, but InsertStatic and
    // InsertEdit set its text only afterwards.
    Notify(TreeNotification::ItemInserted, raw);
    return raw;
}

OptionTreeItem* OptionTree::InsertPlain(const std::string& label, OptionTreeItem* parent) {
    return Insert(std::make_unique<OptionTreeItem>(ItemKind::Plain, label), parent);
}

OptionTreeItem* OptionTree::InsertStatic(const std::string& label, const std::string& text,
                                         OptionTreeItem* parent) {
    OptionTreeItem* item = Insert(std::make_unique<OptionTreeItem>(ItemKind::Static, label), parent);
    item->text_ = text;
    return item;
}

OptionTreeItem* OptionTree::InsertCheck(const std::string& label, bool checked, OptionTreeItem* parent) {
    OptionTreeItem* item = Insert(std::make_unique<OptionTreeItem>(ItemKind::CheckBox, label), parent);
    // Going through SetCheck sends CheckChanged during insertion too, even for an unchecked box,
    // so the handler must be ready while the tree is still being built.
    SetCheck(item, checked);
    return item;
}

OptionTreeItem* OptionTree::InsertEdit(const std::string& label, const std::string& text,
                                       OptionTreeItem* parent) {
    OptionTreeItem* item = Insert(std::make_unique<OptionTreeItem>(ItemKind::Edit, label), parent);
    item->text_ = text;
    return item;
}

void OptionTree::ClearDeleted(OptionTreeItem* item) {
    for (const auto& child : item->children_) {
        ClearDeleted(child.get());
    }
    // Erasing the item destroys its whole subtree, so a selection anywhere inside it must be
    // dropped first or selected_ would dangle.
    if (selected_ == item) {
        selected_ = nullptr;
    }
}

void OptionTree::DeleteItem(OptionTreeItem* item) {
    if (!item || item == root_.get() || !item->parent_) {
        return;
    }
    // Sent before anything is removed, so the handler can still read the item and its children.
    Notify(TreeNotification::ItemDeleting, item);
    ClearDeleted(item);
    auto& siblings = item->parent_->children_;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(),
                       [item](const std::unique_ptr<OptionTreeItem>& c) { return c.get() == item; }),
        siblings.end());
}

void OptionTree::DeleteAllItems() {
    // A null item stands for the whole tree.
    Notify(TreeNotification::ItemDeleting, nullptr);
    selected_ = nullptr;
    root_->children_.clear();
    counter_ = 0;
}

void OptionTree::SetClientSize(int32_t width, int32_t height) {
    clientWidth_ = width;
    clientHeight_ = height;
    // Passing the current values back through their setters fits them to the new size. A column
    // narrowed by a small window does not widen again by itself.
    SetColumnWidth(columnWidth_);
    SetScrollPosition(scroll_);
}

void OptionTree::SetColumnWidth(int32_t width) {
    // The minimum is applied last and wins in a very narrow window: a client width of 20 leaves 8
    // for the upper bound, and the column becomes 12. std::clamp would not allow bounds in that
    // order.
    columnWidth_ = std::max(kMinColumn, std::min(width, clientWidth_ - kMinColumn));
}

int32_t OptionTree::ContentHeight() const {
    return int32_t(VisibleItems().size()) * kRowHeight;
}

void OptionTree::SetScrollPosition(int32_t position) {
    const int32_t range = ContentHeight() - (clientHeight_ + 1);
    // Content that fits always sits at 0. With content 300 high in a client height of 199,
    // positions run from 0 to 100.
    scroll_ = range <= 0 ? 0 : std::clamp(position, 0, range);
}

void OptionTree::ExpandAllItems() {
    std::function<void(OptionTreeItem*)> expand = [&](OptionTreeItem* item) {
        // Items are opened directly, without the ItemExpanding question that Toggle asks.
        item->expanded_ = true;
        for (const auto& child : item->children_) {
            expand(child.get());
        }
    };
    expand(root_.get());
}

void OptionTree::SetSelectedItem(OptionTreeItem* item) {
    // Opens every ancestor so that the item becomes a visible row. No notification is sent, and
    // the item's own selected_ flag is left alone.
    for (OptionTreeItem* p = item ? item->parent_ : nullptr; p; p = p->parent_) {
        p->expanded_ = true;
    }
    selected_ = item;
}

std::vector<OptionTreeItem*> OptionTree::VisibleItems() const {
    std::vector<OptionTreeItem*> rows;
    std::function<void(const OptionTreeItem*)> walk = [&](const OptionTreeItem* item) {
        for (const auto& child : item->children_) {
            rows.push_back(child.get());
            // A closed child is still a row itself; only what lies beneath it is skipped.
            if (child->expanded_) {
                walk(child.get());
            }
        }
    };
    walk(root_.get());
    return rows;
}

void OptionTree::DeselectAll() {
    // Walks closed branches too, so an editor left open beneath a collapsed item is shut as well.
    // The tree's selected_ pointer is not touched; callers set it themselves.
    std::function<void(OptionTreeItem*)> walk = [&](OptionTreeItem* item) {
        for (const auto& child : item->children_) {
            Select(child.get(), false);
            walk(child.get());
        }
    };
    walk(root_.get());
}

void OptionTree::SelectLastVisible() {
    OptionTreeItem* previous = selected_;
    DeselectAll();
    const std::vector<OptionTreeItem*> rows = VisibleItems();
    selected_ = rows.empty() ? nullptr : rows.back();
    if (selected_) {
        Select(selected_, true);
    }
    // The handler receives the item selected before, which may be null, whereas MoveSelection
    // passes the new one.
    Notify(TreeNotification::SelChanged, previous);
}

void OptionTree::SetCheck(OptionTreeItem* item, bool checked) {
    // Stored before the notification so that the handler reads the new state. It is sent even when
    // the value did not change.
    item->checked_ = checked;
    Notify(TreeNotification::CheckChanged, item);
}

void OptionTree::StartEditing(OptionTreeItem* item) {
    item->editing_ = true;
    // Arms CommitChanges, which reports an edit only while this is false.
    item->committed_ = false;
    if (item->kind_ == ItemKind::CheckBox || item->kind_ == ItemKind::Edit) {
        item->editorShown_ = true;
    }
    if (item->kind_ == ItemKind::Edit) {
        // A hexadecimal edit drops the "0x" while it has the focus.
        item->editorText_ = item->hex_ ? WithoutPrefix(item->text_) : item->text_;
    }
}

void OptionTree::CommitChanges(OptionTreeItem* item) {
    item->editing_ = false;
    // Only the first commit after StartEditing is reported; the repeated ones that DeselectAll
    // causes for check boxes find committed_ set and stay silent.
    if (!item->committed_) {
        item->committed_ = true;
        item->editorShown_ = false;
        Notify(TreeNotification::ItemChanged, item);
    }
}

void OptionTree::Select(OptionTreeItem* item, bool selected) {
    item->selected_ = selected;
    if (!selected) {
        if (item->kind_ == ItemKind::CheckBox) {
            CommitChanges(item);
        } else if (item->kind_ == ItemKind::Edit) {
            // The edit is hidden without a commit: what was typed is not applied.
            item->editorShown_ = false;
            item->editing_ = false;
        }
    }
    // Runs when a check box is selected as well. For a deselected one it is a second call, which
    // reports nothing.
    if (item->kind_ == ItemKind::CheckBox) {
        CommitChanges(item);
    }
}

void OptionTree::SetEditNumber(OptionTreeItem* item, uint32_t value) {
    item->text_ = HexText(value);
}

bool OptionTree::TypeChar(OptionTreeItem* item, char32_t ch, bool wholeTextSelected) {
    if (item->kind_ != ItemKind::Edit || !item->editorShown_) {
        return false;
    }
    const bool digit = ch >= U'0' && ch <= U'9';
    const bool hexLetter = (ch >= U'a' && ch <= U'f') || (ch >= U'A' && ch <= U'F');
    // A minus is accepted only as the first character or in place of the whole text. A hexadecimal
    // edit takes it while typing, but CommitEdit then refuses the text.
    const bool minus = ch == U'-' && (item->editorText_.empty() || wholeTextSelected);
    if (!(digit || ch == kBackspace || ch == kPassThrough || (item->hex_ && hexLetter) || minus)) {
        return false;
    }
    if (ch == kBackspace) {
        if (wholeTextSelected) {
            item->editorText_.clear();
        } else if (!item->editorText_.empty()) {
            item->editorText_.pop_back();
        }
    } else if (ch != kPassThrough) {
        if (wholeTextSelected) {
            item->editorText_.clear();
        }
        item->editorText_.push_back(char(ch));
    }
    return true;
}

void OptionTree::SetEditorText(OptionTreeItem* item, const std::string& text) {
    if (item->kind_ == ItemKind::Edit && item->editorShown_) {
        item->editorText_ = text;
    }
}

void OptionTree::CommitEdit(OptionTreeItem* item) {
    if (item->kind_ != ItemKind::Edit || !item->editorShown_) {
        return;
    }
    const std::string typed = WithoutPrefix(item->editorText_);
    if (item->hex_ && !ParseHexEditText(typed)) {
        // Refused: the stored text shows again and nothing is reported.
        item->editorText_.clear();
        item->editorShown_ = false;
        item->editing_ = false;
        // Marks the refused edit as settled, so that a later CommitChanges does not report it.
        item->committed_ = true;
        return;
    }
    // Typed "1F" and pasted "0x1F" are both stored as "0x1F". The text is set before CommitChanges
    // so that it is in place when ItemChanged goes out.
    item->text_ = item->hex_ ? "0x" + typed : typed;
    item->editorText_.clear();
    item->editorShown_ = false;
    CommitChanges(item);
}

OptionTreeItem* OptionTree::OpenEdit() const {
    // Only visible rows are searched, so an editor beneath a collapsed item is not found.
    for (OptionTreeItem* row : VisibleItems()) {
        if (row->kind_ == ItemKind::Edit && row->editorShown_) {
            return row;
        }
    }
    return nullptr;
}

void OptionTree::CommitOpenEdit() {
    if (OptionTreeItem* edit = OpenEdit()) {
        CommitEdit(edit);
    }
}

TreeHit OptionTree::HitTest(int32_t x, int32_t y) const {
    const int32_t row = (y + scroll_) / kRowHeight;
    const std::vector<OptionTreeItem*> rows = VisibleItems();
    // Division rounds toward zero, so a point just above the first row would also give row 0; the
    // separate sign test refuses it.
    if (y + scroll_ < 0 || row >= int32_t(rows.size())) {
        return {};
    }
    OptionTreeItem* item = rows[size_t(row)];
    const int32_t top = row * kRowHeight - scroll_;
    const int32_t indent = kIndentPerLevel * item->Depth();
    // Top-level rows have no value column and skip both tests. With the column at 180, x from 175
    // to 185 is the divider and 186 onwards the value.
    if (!item->IsTopLevel() && std::abs(x - columnWidth_) <= kDividerSlack) {
        return {HitArea::Divider, item};
    }
    if (!item->IsTopLevel() && x > columnWidth_ + kDividerSlack) {
        return {HitArea::Value, item};
    }
    const int32_t boxX = indent + kExpandBoxLeft;
    const int32_t boxY = top + kExpandBoxTop;
    // At depth 0 the box covers x from 2 to 10 and y from 5 to 13 below the row's top. An item
    // without children has no box, and the same spot counts as label.
    if (!item->children_.empty() && x >= boxX && x < boxX + kExpandBoxSize && y >= boxY &&
        y < boxY + kExpandBoxSize) {
        return {HitArea::ExpandBox, item};
    }
    return {HitArea::Label, item};
}

bool OptionTree::Toggle(OptionTreeItem* item) {
    // The handler is asked only when there is something to open or close.
    if (item->children_.empty() || Notify(TreeNotification::ItemExpanding, item) != 0) {
        return false;
    }
    item->expanded_ = !item->expanded_;
    // The content height has changed, so the old position may now lie past the end.
    SetScrollPosition(scroll_);
    const std::vector<OptionTreeItem*> rows = VisibleItems();
    // Collapsing may have hidden the selected row; the selection is then cleared and reported as
    // null.
    if (selected_ && std::find(rows.begin(), rows.end(), selected_) == rows.end()) {
        DeselectAll();
        selected_ = nullptr;
        Notify(TreeNotification::SelChanged, nullptr);
    }
    return true;
}

bool OptionTree::CanEdit(const OptionTreeItem* item) const {
    // A disabled item's editor cannot take the focus.
    return item && !item->IsTopLevel() && !item->readOnly_ && item->enabled_;
}

void OptionTree::MoveSelection(OptionTreeItem* item) {
    // Null means there is no row that way, so Tab-less moves past either end leave the selection
    // where it is.
    if (!item) {
        return;
    }
    const bool changed = item != selected_;
    DeselectAll();
    Select(item, true);
    selected_ = item;
    if (changed) {
        Notify(TreeNotification::SelChanged, item);
    }
}

void OptionTree::MouseDown(int32_t x, int32_t y) {
    if (readOnly_) {
        return;
    }
    // The list takes the focus: an open edit loses it to a window of the tree and commits.
    CommitOpenEdit();
    // Looked up after the commit, so the hit fits the tree as the ItemChanged handler left it.
    const TreeHit hit = HitTest(x, y);
    switch (hit.area) {
        case HitArea::Divider:
            dragging_ = Notify(TreeNotification::DividerDrag, hit.item) == 0;
            return;
        case HitArea::ExpandBox:
            Toggle(hit.item);
            return;
        case HitArea::Value:
        case HitArea::Label: {
            const bool changed = hit.item != selected_;
            DeselectAll();
            Select(hit.item, true);
            selected_ = hit.item;
            if (changed) {
                Notify(TreeNotification::SelChanged, hit.item);
            }
            // A click on the label only selects; the editor opens from the value column, and only
            // if the handler replies 0.
            if (hit.area == HitArea::Value && CanEdit(hit.item) &&
                Notify(TreeNotification::EditStarting, hit.item) == 0) {
                StartEditing(hit.item);
            }
            // Set again so that the clicked row stays current even if a handler above moved the
            // selection.
            selected_ = hit.item;
            return;
        }
        case HitArea::Nothing:
            DeselectAll();
            selected_ = nullptr;
            Notify(TreeNotification::SelChanged, nullptr);
            return;
    }
}

void OptionTree::MouseUp(int32_t x) {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    // With a client width of 400, releasing at 390 gives 375 and releasing at 10 gives 37.
    // SetColumnWidth still has the last word: at a client width of 40, that 37 becomes 28.
    SetColumnWidth(x < kDragMinimum ? kDragMinimum : std::min(x, clientWidth_ - kDragRightMargin));
}

void OptionTree::DoubleClick(int32_t x, int32_t y, int32_t widestLabel) {
    if (readOnly_) {
        return;
    }
    const TreeHit hit = HitTest(x, y);
    if (hit.area == HitArea::Divider) {
        SetColumnWidth(std::min(widestLabel + kDividerSlack, clientWidth_ - kDragRightMargin));
        return;
    }
    if (!hit.item || hit.item->children_.empty()) {
        return;
    }
    // A label or top-level row is selected and toggled, the expand box only toggles, and a value
    // does neither.
    if (hit.area == HitArea::Label || hit.item->IsTopLevel()) {
        MoveSelection(hit.item);
    }
    if (hit.area != HitArea::Value || hit.item->IsTopLevel()) {
        Toggle(hit.item);
    }
}

void OptionTree::Wheel(int32_t notches) {
    if (ContentHeight() >= clientHeight_) {
        // Positive notches scroll up: from 100, one notch leads to 16 and the next is held at 0.
        SetScrollPosition(scroll_ - notches * kWheelLine);
    }
}

void OptionTree::ToggleCheckWindow(OptionTreeItem* item) {
    if (!readOnly_ && item && item->kind_ == ItemKind::CheckBox && item->enabled_ && !item->readOnly_) {
        SetCheck(item, !item->checked_);
    }
}

bool OptionTree::KeyDown(TreeKey key) {
    if (readOnly_) {
        return false;
    }
    const std::vector<OptionTreeItem*> rows = VisibleItems();
    if (rows.empty()) {
        return false;
    }
    // With no selection, or one that is not a visible row, both neighbours stay null, as they do
    // past either end of the list.
    const auto at = std::find(rows.begin(), rows.end(), selected_);
    const bool found = at != rows.end();
    OptionTreeItem* previous = found && at != rows.begin() ? *(at - 1) : nullptr;
    OptionTreeItem* next = found && at + 1 != rows.end() ? *(at + 1) : nullptr;
    switch (key) {
        case TreeKey::Tab:
        case TreeKey::ShiftTab: {
            OptionTreeItem* to = key == TreeKey::Tab ? next : previous;
            if (!selected_ || selected_->IsTopLevel() || !to) {
                return false;
            }
            MoveSelection(to);
            // Editing by keyboard starts without the EditStarting question that MouseDown asks.
            if (CanEdit(selected_)) {
                StartEditing(selected_);
            }
            return true;
        }
        case TreeKey::Enter:
            if (!CanEdit(selected_)) {
                return false;
            }
            StartEditing(selected_);
            return true;
        case TreeKey::Home:
            MoveSelection(rows.front());
            return true;
        case TreeKey::End:
            MoveSelection(rows.back());
            return true;
        case TreeKey::Left:
        case TreeKey::Right: {
            if (!selected_) {
                return true;
            }
            const bool collapse = key == TreeKey::Left;
            // Left needs an open item and Right a closed one, each with children. Otherwise, or
            // when the handler refuses, the key moves one row: a first Left closes an open item, a
            // second goes to the row above.
            const bool canToggle = !selected_->children_.empty() && selected_->expanded_ == collapse;
            if (Notify(TreeNotification::ItemExpanding, selected_) == 0 && canToggle) {
                selected_->expanded_ = !collapse;
                // The selected item stays visible here, so the selection needs no clearing as it
                // does in Toggle.
                SetScrollPosition(scroll_);
            } else {
                MoveSelection(collapse ? previous : next);
            }
            return true;
        }
        case TreeKey::Up:
            // Without a visible selection, Up and Down both start at the first row.
            MoveSelection(found ? previous : rows.front());
            return true;
        case TreeKey::Down:
            MoveSelection(found ? next : rows.front());
            return true;
    }
    return false;
}

}  // namespace qz::optionbytes
