// The device node whose open the system refused for lack of permission (a hidraw or USB node
// without the installed udev rule): noted where the open fails, printed as a console line, and
// kept until the next scan or open so that a program can add the line to its own output.
#pragma once

#include <string>

namespace qz::probe {

// Keeps the line for `node` and prints it, the first time `node` is refused in this process.
void NotePermissionRefused(const std::string& node);
void ClearPermissionRefused();
// The line for the node refused since the last scan or open; empty when none.
const std::string& PermissionRefusedLine();

}  // namespace qz::probe
