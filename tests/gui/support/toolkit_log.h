// Every warning or critical that the toolkit's libraries (GTK, GDK, GLib, GObject) log while a test
// runs fails that test with the message: each one means a call the toolkit refused (a negative
// size, a widget of the wrong kind), whose effect on screen is left undefined.
#pragma once

namespace qz::gui::testing {

// Routes the libraries' log through the bench; before the toolkit starts. The messages are still
// printed as before.
void CatchToolkitWarnings();

}  // namespace qz::gui::testing
