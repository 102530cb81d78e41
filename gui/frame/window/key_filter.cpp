/*
 * Restricts a text control to decimal or hexadecimal digits, both for typed keys and for pastes.
 * FilterTypedKeys binds two handlers to the edit: one puts each character to KeyAllowed, the other
 * reads the clipboard and has PastedText check the whole text. A handler that calls Skip leaves
 * the event to the control; one that returns without it swallows the event. FocusWhenShown is
 * independent of the filter.
 */
#include "gui/frame/window/key_filter.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cctype>

namespace qz::gui {

namespace {

bool IsHexLetter(int character) {
    return (character >= 'A' && character <= 'F') || (character >= 'a' && character <= 'f');
}

std::optional<std::string> ClipboardText() {
    // Holds the clipboard open for this scope and closes it on every return.
    wxClipboardLocker locker;
    if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT))
        return std::nullopt;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data))
        return std::nullopt;
    return data.GetText().utf8_string();
}

}  // namespace

bool KeyAllowed(int character, TypedKind kind) {
    if (character == 8 || character == 127 || character == WXK_TAB || character == WXK_RETURN ||
        character == WXK_ESCAPE)
        return true;
    if (character >= '0' && character <= '9')
        return true;
    return kind == TypedKind::Hex && IsHexLetter(character);
}

// As Hex, " 0x1f" gives "1F"; as Decimal it is refused at the "x". A text of blanks alone gives
// none.
std::optional<std::string> PastedText(const std::string& clipboard, TypedKind kind) {
    const size_t first = clipboard.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    std::string text = clipboard.substr(first, clipboard.find_last_not_of(" \t\r\n") - first + 1);
    // A bare "0x" is too short to be stripped, so its "x" makes the loop below refuse it.
    if (kind == TypedKind::Hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    for (char& c : text) {
        // Bytes of non-ASCII text may be negative as char, which isdigit and toupper do not
        // accept.
        const int character = static_cast<unsigned char>(c);
        if (!std::isdigit(character) && !(kind == TypedKind::Hex && IsHexLetter(character)))
            return std::nullopt;
        c = static_cast<char>(std::toupper(character));
    }
    return text;
}

void FilterTypedKeys(wxTextCtrl& edit, TypedKind kind) {
    edit.Bind(wxEVT_CHAR, [&edit, kind](wxKeyEvent& event) {
        const int character = static_cast<int>(event.GetUnicodeKey());
        // Keys without a character (arrows, Home, End) move the caret; Ctrl and Alt keys are the
        // edit's own shortcuts.
        if (character == WXK_NONE || event.ControlDown() || event.AltDown() || event.RawControlDown()) {
            event.Skip();
            return;
        }
        // No Skip here, so the refused character never reaches the edit.
        if (!KeyAllowed(character, kind))
            return;
        if (kind == TypedKind::Hex && character >= 'a' && character <= 'f') {
            // Written in place of the typed key: the caret stays after it, a selection is replaced.
            edit.WriteText(wxString(wxUniChar(character - 'a' + 'A')));
            return;
        }
        event.Skip();
    });
    // Replaces the control's own paste: without Skip, only the checked text is written.
    edit.Bind(wxEVT_TEXT_PASTE, [&edit, kind](wxClipboardTextEvent&) {
        const std::optional<std::string> clipboard = ClipboardText();
        const std::optional<std::string> text = clipboard ? PastedText(*clipboard, kind) : std::nullopt;
        if (!text) {
            wxBell();
            return;
        }
        edit.WriteText(wxString::FromUTF8(*text));
    });
}

void FocusWhenShown(wxTextCtrl& edit) {
    // The dialog's buttons take the focus when they are made; the first field gets it back once
    // the dialog shows.
    edit.SetFocus();
    wxWindow* top = wxGetTopLevelParent(&edit);
    top->Bind(wxEVT_INIT_DIALOG, [&edit](wxInitDialogEvent& event) {
        edit.SetFocus();
        edit.SelectAll();
        // Lets the dialog's own handling of the event run as well.
        event.Skip();
    });
}

}  // namespace qz::gui
