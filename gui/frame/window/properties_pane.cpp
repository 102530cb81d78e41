#include <algorithm>

#include "gui/frame/window/properties_pane.h"

#include <wx/artprov.h>
#include <wx/combobox.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include <strings.h>
#include <set>

#include "chipdb/qz_mcu_dll.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/probesession/connect_commands.h"
#include "gui/probesession/frame_globals.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

// The smallest pane side that is laid out (see the constructor).
constexpr int kLeastLaidOutSide = 16;

struct ItemSpec {
    const char* name;
    const char* description;
};

struct GroupSpec {
    const char* name;
    std::vector<ItemSpec> items;
};

const std::vector<GroupSpec>& Groups() {
    static const std::vector<GroupSpec> groups{
        {"Device(Zorvek)",
         {{"Connect", "The current Zorvek connect to device"},
          {"Device Interface", "Zorvek connect interface"},
          {"Firmware Version", "Zorvek Internal Firmware Version"},
          {"UID", "Zorvek Internal UID"}}},
        {"JTAG/SWD", {{"Initial Speed", "JTAG Initial Transfer Speed"}}},
        {"MCU Info",
         {{"MCU Part No.", "Current Connected MCU Part No."},
          {"AP", ""},
          {"Endian", ""},
          {"CPU ID", ""},
          {"Core ID", ""},
          {"AP ID", ""},
          {"RAM Address", ""},
          {"RAM Size", ""},
          {"UID", ""}}},
        {"Flash Info", {{"Size", "Flash Size"}, {"Flash Base Address", ""}}},
    };
    return groups;
}

// The widest and the tallest of one text of every item, at the window's font.
wxSize LargestExtent(const wxWindow& window, const char* ItemSpec::*text) {
    wxSize largest;
    for (const auto& group : Groups())
        for (const ItemSpec& spec : group.items) {
            const wxSize extent = window.GetTextExtent(spec.*text);
            largest.x = std::max(largest.x, extent.x);
            largest.y = std::max(largest.y, extent.y);
        }
    return largest;
}

const std::vector<std::string> kInterfaces{"SWD", "JTAG", "CJTAG"};
const std::vector<std::string> kSpeeds{"5 kHz",    "10 kHz",   "20 kHz",   "30 kHz",   "50 kHz",   "100 kHz",
                                       "200 kHz",  "300 kHz",  "400 kHz",  "500 kHz",  "600 kHz",  "750 kHz",
                                       "900 kHz",  "1000 kHz", "1334 kHz", "1600 kHz", "2000 kHz", "2667 kHz",
                                       "3200 kHz", "4000 kHz", "10000 kHz"};

wxPGChoices ChoicesOf(const std::vector<std::string>& options) {
    wxPGChoices choices;
    for (const std::string& option : options)
        choices.Add(wxString::FromUTF8(option));
    return choices;
}

// The part numbers of the chip-parameter library, sorted by byte value, duplicates and blank
// texts left out.
std::vector<std::string> PartNumberOptions() {
    QZ32MCU_DLL_Init();
    const int32_t count = QZ32MCU_GetMCUMapSize();
    if (count <= 0)
        return {};
    std::vector<const char*> texts(static_cast<size_t>(count), nullptr);
    QZ32MCU_GetPartNoList(texts.data());
    std::set<std::string> sorted;
    for (const char* text : texts)
        if (text != nullptr)
            sorted.insert(text);
    std::vector<std::string> options;
    for (const std::string& text : sorted)
        if (text.find_first_not_of(' ') != std::string::npos)
            options.push_back(text);
    return options;
}

std::string Utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

}  // namespace

int32_t InterfaceFromSavedText(const std::string& text) {
    if (strcasecmp(text.c_str(), "JTAG") == 0)
        return 0;
    if (strcasecmp(text.c_str(), "CJTAG") == 0)
        return 2;
    return 1;
}

uint32_t ClockHzFromSpeedText(const std::string& text) {
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return 0;
    // The number before the blank, read as the C library reads a decimal (sign, then digits),
    // in unsigned 64-bit arithmetic so that no length of digits overflows.
    size_t pos = 0;
    bool negative = false;
    if (pos < blank && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    uint64_t number = 0;
    for (; pos < blank && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        number = number * 10u + static_cast<uint64_t>(text[pos] - '0');
    if (negative)
        number = 0u - number;
    return static_cast<uint32_t>(number * 1000u);
}

CPropertiesWnd::CPropertiesWnd(wxWindow* parent, const std::string& connectInterface,
                               const std::string& connectSpeed)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize(320, 480))) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* combo = new wxComboBox(this, wxID_ANY, "Properties Window", wxDefaultPosition, wxDefaultSize, 0,
                                 nullptr, wxCB_READONLY);
    combo->Append("Properties Window");
    combo->SetSelection(0);
    sizer->Add(combo, 0, wxEXPAND);
    toolbar_ = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    const wxSize icon(16, 16);
    toolbar_->AddTool(kToolExpandAll, "Expand All", wxArtProvider::GetBitmap(wxART_PLUS, wxART_TOOLBAR, icon),
                      "Expand All");
    toolbar_->AddCheckTool(kToolSortProperties, "Sort",
                           wxArtProvider::GetBitmap(wxART_LIST_VIEW, wxART_TOOLBAR, icon), wxNullBitmap,
                           "Sort");
    toolbar_->AddTool(kToolProperties1, "Properties",
                      wxArtProvider::GetBitmap(wxART_REPORT_VIEW, wxART_TOOLBAR, icon), "Properties");
    toolbar_->AddTool(kToolProperties2, "Properties",
                      wxArtProvider::GetBitmap(wxART_HELP_BOOK, wxART_TOOLBAR, icon), "Properties");
    toolbar_->Realize();
    toolbar_->Bind(wxEVT_TOOL, [this](wxCommandEvent& event) { OnToolCommand(event.GetId()); });
    sizer->Add(toolbar_, 0, wxEXPAND);
    // The description area comes after the grid's first size event: made with it, that event sizes
    // the area before the grid knows its own width (a negative width the toolkit complains of).
    grid_ = new wxPropertyGridManager(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(260, 300)),
                                      wxPG_BOLD_MODIFIED);
    grid_->SendSizeEvent();
    grid_->SetWindowStyleFlag(grid_->GetWindowStyleFlag() | wxPG_DESCRIPTION);
    // Never laid out smaller than its description area needs, whatever the first layout gives.
    grid_->SetMinSize(FromDIP(wxSize(160, 200)));
    sizer->Add(grid_, 1, wxEXPAND);
    SetSizer(sizer);
    // While a window manager places the frame its first sizes may leave the pane next to no width,
    // from which the grid would size its description area negative: such a size is not laid out,
    // the next real one is.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        const int least = FromDIP(kLeastLaidOutSide);
        if (event.GetSize().x >= least && event.GetSize().y >= least)
            event.Skip();
    });
    InitPropList(connectInterface, connectSpeed);
    // The name column as wide as its longest name; the values take the rest.
    grid_->GetGrid()->SetSplitterPosition(LabelWidth());
    // The rows take the room; the description area only what its texts need.
    grid_->SetDescBoxHeight(DescriptionHeight());
    grid_->Bind(wxEVT_PG_CHANGED, &CPropertiesWnd::OnPropertyChanged, this);
}

int CPropertiesWnd::WantedWidth() const {
    // A chip's UID: twelve bytes, each two digits and a blank.
    const wxString longestValue = "DD DD DD DD DD DD DD DD DD DD DD DD";
    wxPropertyGrid* grid = grid_->GetGrid();
    // Expander gutter, cell padding on both sides of both columns, the scroll bar.
    const int margins = grid->GetMarginWidth() + FromDIP(64);
    return LabelWidth() + grid->GetTextExtent(longestValue).x + margins;
}

wxSize CPropertiesWnd::DoGetBestSize() const {
    wxSize best = wxPanel::DoGetBestSize();
    best.x = std::max(best.x, WantedWidth());
    return best;
}

int CPropertiesWnd::DescriptionHeight() const {
    wxPropertyGrid* grid = grid_->GetGrid();
    const int line = LargestExtent(*grid, &ItemSpec::description).y;
    // The grid manager puts the item's name (a row's font height) 5 pixels under the splitter and
    // the description 3 under the name; a few more keep the descenders off the bottom edge.
    return 5 + grid->GetFontHeight() + 3 + line + FromDIP(6);
}

int CPropertiesWnd::LabelWidth() const {
    wxPropertyGrid* grid = grid_->GetGrid();
    return grid->GetMarginWidth() + LargestExtent(*grid, &ItemSpec::name).x + FromDIP(16);
}

void CPropertiesWnd::InitPropList(const std::string& connectInterface, const std::string& connectSpeed) {
    grid_->AddPage("Properties");
    const auto& groups = Groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        wxPGProperty* category =
            grid_->Append(new wxPropertyCategory(groups[g].name, wxString::Format("g%zu", g)));
        groups_.push_back(category);
        for (size_t i = 0; i < groups[g].items.size(); ++i) {
            const ItemSpec& spec = groups[g].items[i];
            // A text item with a drop-down of choices: typed text stays as typed (the toolkit's
            // editable choice item would swap it for a choice that differs in case only).
            auto* property =
                new wxStringProperty(spec.name, wxString::Format("g%zui%zu", g, i), kUnknownText);
            property->SetHelpString(spec.description);
            grid_->AppendIn(category, property);
            grid_->SetPropertyEditor(property, wxPGEditor_ComboBox);
        }
    }
    SetPropertyOptions(kGroupDevice, kItemDeviceInterface, kInterfaces);
    SetPropertyValue(kGroupDevice, kItemDeviceInterface, connectInterface);
    TargetInterface = InterfaceFromSavedText(connectInterface);
    // The clock keeps its start value until the user changes the item.
    SetPropertyOptions(kGroupLink, kItemInitialSpeed, kSpeeds);
    SetPropertyValue(kGroupLink, kItemInitialSpeed, connectSpeed);
    SetPropertyOptions(kGroupMcu, 0, PartNumberOptions());
    grid_->ExpandAll();
}

void CPropertiesWnd::OnToolCommand(int id) {
    if (id == kToolExpandAll) {
        grid_->ExpandAll();
    } else if (id == kToolSortProperties) {
        // Sorted: the items by name without their groups; grouped: the groups in their order.
        sorted_ = !sorted_;
        wxPropertyGrid* grid = grid_->GetGrid();
        grid->EnableCategories(!sorted_);
        if (sorted_)
            grid->Sort();
        toolbar_->ToggleTool(kToolSortProperties, sorted_);
    }
}

wxPGProperty* CPropertiesWnd::Item(int group, int item) const {
    if (group < 0 || static_cast<size_t>(group) >= groups_.size())
        return nullptr;
    wxPGProperty* category = groups_[static_cast<size_t>(group)];
    if (item < 0 || static_cast<unsigned>(item) >= category->GetChildCount())
        return nullptr;
    return category->Item(static_cast<unsigned>(item));
}

bool CPropertiesWnd::SetPropertyValue(int group, int item, const std::string& text) {
    wxPGProperty* property = Item(group, item);
    if (property == nullptr)
        return false;
    // The text as it stands: a choice that differs only in case must not replace it.
    property->SetValue(wxVariant(wxString::FromUTF8(text)));
    grid_->RefreshProperty(property);
    return true;
}

bool CPropertiesWnd::SetPropertyOptions(int group, int item, const std::vector<std::string>& options) {
    wxPGProperty* property = Item(group, item);
    if (property == nullptr)
        return false;
    const wxVariant value = property->GetValue();
    property->SetChoices(ChoicesOf(options));
    property->SetValue(value);
    return true;
}

void CPropertiesWnd::ResetPropertyValue(int group, int item) {
    SetPropertyOptions(group, item, {});
    SetPropertyValue(group, item, kUnknownText);
}

void CPropertiesWnd::ForgetChip() {
    for (int item = kItemEndian; item <= kItemChipUid; ++item)
        ResetPropertyValue(kGroupMcu, item);
    ResetPropertyValue(kGroupFlash, kItemFlashSize);
    ResetPropertyValue(kGroupFlash, kItemFlashBase);
}

std::string CPropertiesWnd::PropertyValue(int group, int item) const {
    const wxPGProperty* property = Item(group, item);
    return property ? Utf8(property->GetValueAsString()) : std::string();
}

std::vector<std::string> CPropertiesWnd::PropertyOptions(int group, int item) const {
    std::vector<std::string> options;
    if (const wxPGProperty* property = Item(group, item)) {
        const wxPGChoices& choices = property->GetChoices();
        for (unsigned i = 0; i < choices.GetCount(); ++i)
            options.push_back(Utf8(choices.GetLabel(i)));
    }
    return options;
}

std::vector<std::string> CPropertiesWnd::ItemNames() const {
    std::vector<std::string> names;
    for (const wxPGProperty* category : groups_)
        for (unsigned i = 0; i < category->GetChildCount(); ++i)
            names.push_back(Utf8(category->Item(i)->GetLabel()));
    return names;
}

void CPropertiesWnd::OnPropertyChanged(wxPropertyGridEvent& event) {
    wxPGProperty* property = event.GetProperty();
    if (property == nullptr || property->GetParent() == nullptr)
        return;
    wxPGProperty* category = property->GetParent();
    for (size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g] == category)
            ApplyChange(static_cast<int>(g), static_cast<int>(property->GetIndexInParent()),
                        Utf8(property->GetValueAsString()));
}

void CPropertiesWnd::ApplyChange(int group, int item, const std::string& text) {
    wxPGProperty* property = Item(group, item);
    if (property == nullptr)
        return;
    if (PropertyValue(group, item) != text)
        SetPropertyValue(group, item, text);
    const std::string name = Utf8(property->GetLabel());
    if (group == kGroupDevice && name == "Device Interface") {
        // Typed text is compared as it stands: an unknown text leaves the wire as it was.
        if (text == "SWD")
            TargetInterface = 1;
        else if (text == "CJTAG")
            TargetInterface = 2;
        else if (text == "JTAG")
            TargetInterface = 0;
        if (g_settings)
            g_settings->ConnectInterface = text;
    } else if (group == kGroupLink && name == "Initial Speed") {
        if (g_settings)
            g_settings->ConnectSpeed = text;
        TargetClockHz = ClockHzFromSpeedText(text);
    } else if (group == kGroupMcu && name == "MCU Part No.") {
        SelectedPartNo = text.c_str();
    } else if (group == kGroupMcu && name == "AP") {
        if (accessPortHandler_)
            accessPortHandler_(text);
    } else if (group == kGroupDevice && name == "Connect") {
        if (CurrentTarget)
            CurrentTarget->DisconnectProbe();
        maintenance::g_probeSerial = text.c_str();
    }
}

}  // namespace qz::gui
