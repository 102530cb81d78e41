// The option tree without a display: its items, the notifications it sends with their cancelling
// answers, the editing life cycle, the hexadecimal edit's rules, selection, keys and the mouse by
// row geometry. A window control paints the visible rows and forwards its events here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz::optionbytes {

enum class TreeNotification : int32_t {
    ItemInserted = -1101,
    ItemDeleting = -1102,
    ItemChanged = -1105,
    SelChanged = -1107,
    ItemExpanding = -1108,
    DividerDrag = -1109,
    EditStarting = -1110,
    CheckChanged = -1111,
};

enum class ItemKind { Plain, Static, CheckBox, Edit };

inline constexpr int32_t kRowHeight = 21;
inline constexpr int32_t kGutterWidth = 12;
inline constexpr int32_t kIndentPerLevel = 5;
inline constexpr int32_t kAttributeValueWidth = 80;
inline constexpr uint32_t kHeaderColour = 0xFF9600;  // COLORREF: blue 0xFF, green 0x96
inline constexpr uint32_t kStaticColour = 0x969696;

// The value of a hexadecimal edit text: an optional "0x", then at least one hexadecimal digit and
// nothing else, fitting in 32 bits; none for any other text.
std::optional<uint32_t> ParseHexEditText(const std::string& text);

class OptionTree;

class OptionTreeItem {
public:
    OptionTreeItem(ItemKind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

    ItemKind Kind() const { return kind_; }
    const std::string& Label() const { return label_; }
    void SetLabel(std::string label) { label_ = std::move(label); }
    const std::string& AttributeText() const { return attribute_; }
    void SetAttributeText(std::string text) { attribute_ = std::move(text); }
    // Static items: the value column's text; edits: the stored text ("0x..." for hexadecimal ones).
    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    // What an edit's window holds while it is open (typed, not yet committed).
    const std::string& EditorText() const { return editorText_; }
    bool Checked() const { return checked_; }
    bool Hex() const { return hex_; }
    uint32_t TopLevelColour() const { return topLevelColour_; }
    void SetTopLevelColour(uint32_t colour) { topLevelColour_ = colour; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool Expanded() const { return expanded_; }
    bool Selected() const { return selected_; }
    bool Editing() const { return editing_; }
    bool EditorShown() const { return editorShown_; }
    int32_t Number() const { return number_; }

    OptionTreeItem* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<OptionTreeItem>>& Children() const { return children_; }
    OptionTreeItem* NextSibling() const;
    bool IsTopLevel() const;
    int32_t Depth() const;
    // The first blank-separated word of the grandparent's label ("" without a grandparent).
    std::string GrandparentWord() const;

private:
    friend class OptionTree;
    ItemKind kind_;
    std::string label_;
    std::string attribute_;
    std::string text_;
    std::string editorText_;
    bool checked_ = false;
    bool hex_ = true;
    uint32_t topLevelColour_ = 0;
    bool enabled_ = true;
    bool readOnly_ = false;
    bool expanded_ = false;
    bool selected_ = false;
    bool editing_ = false;
    bool committed_ = false;
    bool editorShown_ = false;
    int32_t number_ = 0;
    OptionTreeItem* parent_ = nullptr;
    std::vector<std::unique_ptr<OptionTreeItem>> children_;
};

enum class TreeKey { Tab, ShiftTab, Enter, Home, End, Left, Right, Up, Down };
enum class HitArea { Nothing, Divider, Value, ExpandBox, Label };

struct TreeHit {
    HitArea area = HitArea::Nothing;
    OptionTreeItem* item = nullptr;
};

class OptionTree {
public:
    // The answer of the notify window; nonzero cancels where a notification allows it.
    using NotifyFn = std::function<int32_t(TreeNotification code, OptionTreeItem* item)>;

    OptionTree();
    ~OptionTree();
    OptionTree(const OptionTree&) = delete;
    OptionTree& operator=(const OptionTree&) = delete;

    // Notifications go out only while a notify function is set.
    void SetNotifyWindow(bool on, NotifyFn notify);

    OptionTreeItem* InsertPlain(const std::string& label, OptionTreeItem* parent);
    OptionTreeItem* InsertStatic(const std::string& label, const std::string& text, OptionTreeItem* parent);
    // Setting the initial state already sends CheckChanged, as every SetCheck does.
    OptionTreeItem* InsertCheck(const std::string& label, bool checked, OptionTreeItem* parent);
    OptionTreeItem* InsertEdit(const std::string& label, const std::string& text, OptionTreeItem* parent);
    void DeleteItem(OptionTreeItem* item);
    void DeleteAllItems();
    OptionTreeItem& Root() { return *root_; }
    const std::vector<std::unique_ptr<OptionTreeItem>>& TopLevel() const { return root_->children_; }

    // Geometry: the window's client size and the label column's width (kept in 12 .. width - 12).
    void SetClientSize(int32_t width, int32_t height);
    void SetColumnWidth(int32_t width);
    int32_t ColumnWidth() const { return columnWidth_; }
    void SetScrollPosition(int32_t position);
    int32_t ScrollPosition() const { return scroll_; }
    int32_t ContentHeight() const;

    void ExpandAllItems();
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool ReadOnly() const { return readOnly_; }
    OptionTreeItem* SelectedItem() const { return selected_; }
    // Selects the item, expanding its collapsed ancestors (no notification).
    void SetSelectedItem(OptionTreeItem* item);
    // Deselects every item (open editors close, check boxes commit), selects the last visible
    // item and sends SelChanged with the previously selected one.
    void SelectLastVisible();
    // Rows in display order: expanded items followed by their children.
    std::vector<OptionTreeItem*> VisibleItems() const;

    // Item operations of the editing life cycle.
    void SetCheck(OptionTreeItem* item, bool checked);
    void StartEditing(OptionTreeItem* item);
    void CommitChanges(OptionTreeItem* item);
    void Select(OptionTreeItem* item, bool selected);
    void SetEditNumber(OptionTreeItem* item, uint32_t value);

    // Events of an open edit: a typed character (refused ones return false), a pasted or set text,
    // Enter, and the focus moving to another window of the tree (both commit; a hexadecimal text
    // that is not a 32-bit number is refused and the stored text comes back).
    bool TypeChar(OptionTreeItem* item, char32_t ch, bool wholeTextSelected = false);
    void SetEditorText(OptionTreeItem* item, const std::string& text);
    void CommitEdit(OptionTreeItem* item);
    // The edit that is open, if any; committing it is what OK does before it applies.
    OptionTreeItem* OpenEdit() const;
    void CommitOpenEdit();

    // Mouse and keys of the list window (ignored while read-only).
    TreeHit HitTest(int32_t x, int32_t y) const;
    void MouseDown(int32_t x, int32_t y);
    void MouseUp(int32_t x);
    bool DraggingDivider() const { return dragging_; }
    // A double click; `widestLabel` is the widest visible label in pixels, which only the
    // painting side can measure.
    void DoubleClick(int32_t x, int32_t y, int32_t widestLabel);
    // Wheel turns: one line (84 pixels) per notch, up for positive counts.
    void Wheel(int32_t notches);
    void ToggleCheckWindow(OptionTreeItem* item);  // a click inside the drawn check frame
    // Returns whether the key was the tree's: Tab and Shift+Tab that have no row to move to from
    // the selected one, and Enter on a row that cannot be edited, are left to the window around
    // the tree (the focus moves on, the default button is pressed). Up and Down with no row
    // selected select the first row.
    bool KeyDown(TreeKey key);

private:
    OptionTreeItem* Insert(std::unique_ptr<OptionTreeItem> item, OptionTreeItem* parent);
    int32_t Notify(TreeNotification code, OptionTreeItem* item);
    void DeselectAll();
    void MoveSelection(OptionTreeItem* item);
    bool Toggle(OptionTreeItem* item);
    void ClearDeleted(OptionTreeItem* item);
    bool CanEdit(const OptionTreeItem* item) const;

    std::unique_ptr<OptionTreeItem> root_;
    NotifyFn notify_;
    OptionTreeItem* selected_ = nullptr;
    int32_t counter_ = 0;
    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    int32_t columnWidth_ = 100;
    int32_t scroll_ = 0;
    bool readOnly_ = false;
    bool dragging_ = false;
};

}  // namespace qz::optionbytes
