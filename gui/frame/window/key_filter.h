// The dialogs' key filters: a filtered edit takes only the characters of its kind (backspace and
// delete always). Keys that type no character (arrows, Home, End) and the dialog keys Tab, Enter
// and Escape pass.
#pragma once

class wxTextCtrl;

namespace qz::gui {

enum class TypedKind { Hex, Decimal };

// Whether a typed character reaches the edit.
bool KeyAllowed(int character, TypedKind kind);
void FilterTypedKeys(wxTextCtrl& edit, TypedKind kind);

}  // namespace qz::gui
