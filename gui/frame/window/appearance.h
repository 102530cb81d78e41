// View > Appearance: nine looks (210 to 218) as colours of the docking panes. The chosen id is kept
// as "ApplicationLook" in the program's config file in the user's config folder.
#pragma once

#include <cstdint>
#include <span>

class wxAuiManager;

namespace qz::gui {

struct AppearanceRow {
    int32_t id;
    const char* label;
    bool office2007;  // shown in the "Office 2007(&7)" submenu
};

std::span<const AppearanceRow> AppearanceRows();

// Paints the panes in the look of `id`. An id outside 210-218 takes the Office 2007 look with the
// style last chosen (blue at first).
void ApplyAppearance(wxAuiManager& manager, int32_t id);

}  // namespace qz::gui
