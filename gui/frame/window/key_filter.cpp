#include "gui/frame/window/key_filter.h"

#include <wx/textctrl.h>

namespace qz::gui {

bool KeyAllowed(int character, TypedKind kind) {
    if (character == 8 || character == 127 || character == WXK_TAB || character == WXK_RETURN ||
        character == WXK_ESCAPE)
        return true;
    if (character >= '0' && character <= '9')
        return true;
    return kind == TypedKind::Hex &&
           ((character >= 'A' && character <= 'F') || (character >= 'a' && character <= 'f'));
}

void FilterTypedKeys(wxTextCtrl& edit, TypedKind kind) {
    edit.Bind(wxEVT_CHAR, [kind](wxKeyEvent& event) {
        const int character = static_cast<int>(event.GetUnicodeKey());
        // Keys without a character (arrows, Home, End) move the caret.
        if (character == WXK_NONE || KeyAllowed(character, kind))
            event.Skip();
    });
}

}  // namespace qz::gui
