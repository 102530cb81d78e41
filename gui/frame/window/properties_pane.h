// The properties pane: the probe, the link settings, the connected chip and its flash in four
// groups of a property grid. Every item takes typed text as well as a choice from its options;
// editing "Device Interface", "Initial Speed", "MCU Part No." and "Connect" changes what the next
// connection uses.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxPropertyGridManager;
class wxPropertyGridEvent;
class wxPGProperty;
class wxToolBar;

namespace qz::gui {

// Groups and the items the frame sets by index.
enum PropertyGroup : int { kGroupDevice = 0, kGroupLink = 1, kGroupMcu = 2, kGroupFlash = 3 };
inline constexpr int kItemConnect = 0;
inline constexpr int kItemDeviceInterface = 1;
inline constexpr int kItemFirmwareVersion = 2;
inline constexpr int kItemProbeUid = 3;
inline constexpr int kItemInitialSpeed = 0;
inline constexpr const char* kUnknownText = "Unknown";
inline constexpr int kToolSortProperties = 151;
inline constexpr int kToolProperties1 = 152;
inline constexpr int kToolProperties2 = 153;
inline constexpr int kToolExpandAll = 154;

// TargetInterface of a "Device Interface" text at start-up: case ignored, "JTAG" 0, "CJTAG" 2,
// anything else SWD (1).
int32_t InterfaceFromSavedText(const std::string& text);
// TargetClockHz of an "Initial Speed" text: 1000 x the decimal number before the first blank, as
// 64-bit arithmetic, low 32 bits kept; a text without a blank gives 0.
uint32_t ClockHzFromSpeedText(const std::string& text);

class CPropertiesWnd : public wxPanel {
public:
    // Builds the grid from the settings' interface and speed texts.
    CPropertiesWnd(wxWindow* parent, const std::string& connectInterface, const std::string& connectSpeed);

    // False (nothing changed) when the group or the item does not exist.
    bool SetPropertyValue(int group, int item, const std::string& text);
    bool SetPropertyOptions(int group, int item, const std::vector<std::string>& options);
    void ResetPropertyValue(int group, int item);
    // What a connection learns of the chip (MCU Info but the part number and the access port,
    // which the user chooses for the next connection, and Flash Info) back to "Unknown".
    void ForgetChip();
    // The item's value text ("" when it does not exist).
    std::string PropertyValue(int group, int item) const;
    std::vector<std::string> PropertyOptions(int group, int item) const;
    // Item names of every group, in order (tests read the grid through them).
    std::vector<std::string> ItemNames() const;

    wxPropertyGridManager& Grid() { return *grid_; }
    // The pane's width that shows every name and a chip's whole UID at the grid's font.
    int WantedWidth() const;
    // The name column's width: the longest item name and its gutter.
    int LabelWidth() const;
    // The description area's height: an item's name and the longest one-line description.
    int DescriptionHeight() const;

    // The pane's toolbar: 154 expands every group, 151 switches between sorted-by-name and
    // grouped display (its button checked while sorted), 152 and 153 do nothing.
    void OnToolCommand(int id);
    bool Sorted() const { return sorted_; }

    // A changed item, as the grid reports it (also called by tests to type a value).
    void ApplyChange(int group, int item, const std::string& text);
    // What a change of "AP" runs (the frame's access-port selection).
    void SetAccessPortHandler(std::function<void(const std::string&)> handler) {
        accessPortHandler_ = std::move(handler);
    }

protected:
    // At least the wanted width: a dock or sizer that honours it shows whole values.
    wxSize DoGetBestSize() const override;

private:
    void InitPropList(const std::string& connectInterface, const std::string& connectSpeed);
    wxPGProperty* Item(int group, int item) const;
    void OnPropertyChanged(wxPropertyGridEvent& event);

    wxPropertyGridManager* grid_ = nullptr;
    wxToolBar* toolbar_ = nullptr;
    bool sorted_ = false;
    std::vector<wxPGProperty*> groups_;
    std::function<void(const std::string&)> accessPortHandler_;
};

}  // namespace qz::gui
