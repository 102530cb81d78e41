/*
 * Turns an appearance id into a set of colours and paints the docking panes with it.
 * ApplyAppearance gets a Look for the id, writes it into the manager's art provider and updates
 * the manager. The last id from 215 to 218 stays in a file-wide variable and stands in for ids
 * outside the table.
 */
#include "gui/frame/window/appearance.h"

#include <wx/aui/framemanager.h>
// After the manager: the art provider's header uses its pane type.
#include <wx/aui/dockart.h>
#include <wx/colour.h>

#include <array>

namespace qz::gui {

namespace {

// The rows flagged true are 215 to 218, the range ApplyAppearance tests. A new look needs a row
// here, a case in LookOf and a change to those bounds.
constexpr std::array kRows{
    AppearanceRow{210, "Windows 2000(&2)", false},
    AppearanceRow{211, "Office XP(&X)", false},
    AppearanceRow{212, "Windows XP(&W)", false},
    AppearanceRow{213, "Office 2003(&3)", false},
    AppearanceRow{214, "Visual Studio.NET 2005(&5)", false},
    AppearanceRow{215, "\xE8\x93\x9D\xE8\x89\xB2\xE6\xA0\xB7\xE5\xBC\x8F(&B)", true},  // blue style
    AppearanceRow{216, "\xE9\xBB\x91\xE8\x89\xB2\xE6\xA0\xB7\xE5\xBC\x8F(&L)", true},  // black style
    AppearanceRow{217, "\xE9\x93\xB6\xE8\x89\xB2\xE6\xA0\xB7\xE5\xBC\x8F(&S)", true},  // silver style
    AppearanceRow{218, "\xE6\xB0\xB4\xE7\xBB\xBF\xE8\x89\xB2\xE6\xA0\xB7\xE5\xBC\x8F(&A)",
                  true},  // aqua style
};

struct Look {
    wxColour background;
    wxColour caption;
    wxColour captionText;
};

// 215 has no case of its own and takes the default, so an id without a case comes out in the
// colours of 215.
Look LookOf(int32_t id) {
    switch (id) {
        case 210:
            return {wxColour(212, 208, 200), wxColour(10, 36, 106), *wxWHITE};
        case 211:
            return {wxColour(219, 216, 209), wxColour(182, 189, 210), *wxBLACK};
        case 212:
            return {wxColour(236, 233, 216), wxColour(0, 84, 227), *wxWHITE};
        case 213:
            return {wxColour(195, 218, 249), wxColour(89, 135, 214), *wxWHITE};
        case 214:
            return {wxColour(238, 238, 242), wxColour(204, 199, 186), *wxBLACK};
        case 216:
            return {wxColour(83, 83, 83), wxColour(30, 30, 30), *wxWHITE};
        case 217:
            return {wxColour(208, 212, 221), wxColour(165, 172, 181), *wxBLACK};
        case 218:
            return {wxColour(196, 221, 219), wxColour(94, 158, 160), *wxWHITE};
        default:
            return {wxColour(191, 219, 255), wxColour(101, 147, 207), *wxWHITE};  // 215
    }
}

int32_t g_office2007Style = 215;

}  // namespace

std::span<const AppearanceRow> AppearanceRows() {
    return kRows;
}

void ApplyAppearance(wxAuiManager& manager, int32_t id) {
    if (id >= 215 && id <= 218)
        g_office2007Style = id;
    // Example: 217, then 212, then 500 ends in the look of 217, because 212 paints its own colours
    // without replacing the remembered style.
    const Look look = LookOf(id >= 210 && id <= 218 ? id : g_office2007Style);
    wxAuiDockArt* art = manager.GetArtProvider();
    art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, look.background);
    art->SetColour(wxAUI_DOCKART_SASH_COLOUR, look.background);
    // Both gradient ends get one colour, which makes the captions flat, and active and inactive
    // captions look the same.
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, look.caption);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, look.caption);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, look.caption);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, look.caption);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, look.captionText);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, look.captionText);
    // The new colours reach the screen through this update, so it has to follow the last
    // SetColour.
    manager.Update();
}

}  // namespace qz::gui
