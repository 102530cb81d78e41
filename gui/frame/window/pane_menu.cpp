/*
 * One constant table ties each pane's command id to its name in the layout and its menu label; the
 * menu is built, checked and toggled by walking it, so a new row reaches all three. Whether a pane
 * is shown is kept by the AUI manager alone: toggling or hiding changes its record there, and the
 * menu's checks follow when MarkShownPanes reads it.
 */
#include "gui/frame/window/pane_menu.h"

#include <wx/aui/framemanager.h>
#include <wx/menu.h>

#include <array>

#include "gui/frame/window/command_ids.h"

namespace qz::gui {

namespace {

constexpr std::array kRows{
    PaneMenuRow{kIdViewToolbar, "Standard", "Standard Toolbar"},
    PaneMenuRow{kIdViewOutput, "Output", "Output"},
    PaneMenuRow{kIdViewProperties, "Properties", "Properties"},
    PaneMenuRow{kIdViewFileView, "FileView", "File View"},
    PaneMenuRow{kIdViewClassView, "ClassView", "Class View"},
};

}  // namespace

std::span<const PaneMenuRow> PaneMenuRows() {
    return kRows;
}

void AppendPaneItems(wxMenu& view) {
    for (const PaneMenuRow& row : kRows)
        view.AppendCheckItem(ToWxId(row.commandId), row.label);
    view.Append(ToWxId(kIdViewDefaultLayout), "&Default Layout");
}

void MarkShownPanes(wxMenuBar& bar, wxAuiManager& panes) {
    for (const PaneMenuRow& row : kRows)
        if (wxMenuItem* item = bar.FindItem(ToWxId(row.commandId)))
            item->Check(panes.GetPane(row.paneName).IsShown());
}

bool TogglePane(wxAuiManager& panes, int32_t commandId) {
    for (const PaneMenuRow& row : kRows) {
        if (row.commandId != commandId)
            continue;
        wxAuiPaneInfo& pane = panes.GetPane(row.paneName);
        pane.Show(!pane.IsShown());
        panes.Update();
        return true;
    }
    // Default Layout has no row in the table, so its command also ends here.
    return false;
}

void HidePane(wxAuiManager& panes, const char* paneName) {
    panes.GetPane(paneName).Hide();
    panes.Update();
}

}  // namespace qz::gui
