// The program's message boxes: the toolkit's generic message dialog (tests find and answer it
// through the modal-dialog hook), captioned with the program's name.
#pragma once

#include <string>

class wxWindow;

namespace qz::gui {

inline constexpr const char* kMessageBoxCaption = "Zorvek";

// Shows the box modally; returns the id of the button pressed (wxID_OK, wxID_YES ...).
int ShowMessageBox(wxWindow* parent, const std::string& text, long style);

}  // namespace qz::gui
