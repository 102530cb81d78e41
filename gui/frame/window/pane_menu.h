// The View menu's pane items: one checkable item per pane of the frame (its check shows whether the
// pane is shown, choosing it shows or hides the pane) and Default Layout, which puts every pane
// back where the frame first placed it.
#pragma once

#include <cstdint>
#include <span>

class wxAuiManager;
class wxMenu;
class wxMenuBar;

namespace qz::gui {

struct PaneMenuRow {
    int32_t commandId;
    const char* paneName;  // the pane's name in the frame's layout
    const char* label;
};

std::span<const PaneMenuRow> PaneMenuRows();
void AppendPaneItems(wxMenu& view);
// Checks each pane's item as the pane is shown now.
void MarkShownPanes(wxMenuBar& bar, wxAuiManager& panes);
// Shows or hides the pane of a pane item; false for any other command.
bool TogglePane(wxAuiManager& panes, int32_t commandId);
// Hides one pane by its name (the output pane's own Hide).
void HidePane(wxAuiManager& panes, const char* paneName);

}  // namespace qz::gui
