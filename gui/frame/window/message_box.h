// The program's message boxes: the toolkit's generic message dialog (tests find and answer it
// through the modal-dialog hook), captioned with the program's name. The text shows as written:
// a CR LF pair is one line break, and a long line wraps at a readable width instead of widening
// the box.
#pragma once

#include <functional>
#include <string>

class wxWindow;

namespace qz::gui {

inline constexpr const char* kMessageBoxCaption = "Zorvek";
// The widest a box's line grows, in average characters of its font.
inline constexpr int kBoxLineChars = 64;

// Shows the box modally; returns the id of the button pressed (wxID_OK, wxID_YES ...). A Yes/No
// question without Cancel answers wxID_NO to Esc, the close button and Alt+F4.
int ShowMessageBox(wxWindow* parent, const std::string& text, long style);

// The text as the box shows it: CR LF and a lone CR become one line break; lines wider than
// `maxWidth` (as `width` measures a text) break at blanks.
std::string BoxText(const std::string& text, int maxWidth,
                    const std::function<int(const std::string&)>& width);

}  // namespace qz::gui
