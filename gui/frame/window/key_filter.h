// The dialogs' key filters: a filtered edit takes only the characters of its kind (backspace and
// delete always); a hex edit shows its letters upper-case. Keys that type no character (arrows,
// Home, End), the dialog keys Tab, Enter and Escape, and the edit's own Ctrl shortcuts (select
// all, copy, cut, paste, undo) pass; a pasted text goes in only when all of it is of the kind.
#pragma once

#include <optional>
#include <string>

class wxTextCtrl;

namespace qz::gui {

enum class TypedKind { Hex, Decimal };

// Whether a typed character reaches the edit.
bool KeyAllowed(int character, TypedKind kind);
// The text a paste puts into the edit: blanks around it dropped, a hex text without its "0x" and
// upper-cased; none when anything else is left that the kind refuses.
std::optional<std::string> PastedText(const std::string& clipboard, TypedKind kind);
void FilterTypedKeys(wxTextCtrl& edit, TypedKind kind);
// Opens the dialog of `edit` with the focus in it and its text selected, so typing replaces it.
void FocusWhenShown(wxTextCtrl& edit);

}  // namespace qz::gui
