/*
 * Keeps the commands and key bindings in constant tables and answers lookups on them. A key stroke
 * goes through LookUpKey to a command id; FindCommand takes either id of a command to its row, and
 * IsEnabled weighs the row's rule against the connection state, probe kind and firmware age flags.
 * The tables live as long as the program, so the spans and row pointers handed out stay valid. Ids
 * here are the program's own, so a menu event's id must go through FromWxId first.
 */
#include "gui/frame/window/command_table.h"

#include <wx/defs.h>

#include <algorithm>
#include <array>

#include "gui/frame/window/command_ids.h"

namespace qz::gui {

// Depends on its arguments alone. Example: not connected, probe kind 5 and no age flags enables
// ContinuousProgram but neither UpdateFile nor UpdateFirmware; with probe kind 3 and bit 31 set,
// UpdateFirmware is the only one of the three left.
bool IsEnabled(EnableRule rule, const EnableInputs& in) {
    const bool connected = in.connectState != 0;
    const bool updateRequired = (in.ageFlags & kAgeUpdateRequired) != 0;
    const bool otherMaker = in.probeKind == kProbeKindOtherMaker;
    switch (rule) {
        case EnableRule::Always:
            return true;
        case EnableRule::Connected:
            return connected;
        case EnableRule::NotConnected:
            return !connected;
        case EnableRule::ContinuousProgram:
            return !connected && !updateRequired;
        case EnableRule::UpdateFile:
            return !connected && !otherMaker && !updateRequired;
        // The update-required bit is left out on purpose of the rule: the firmware update stays
        // available while that bit blocks the other two commands.
        case EnableRule::UpdateFirmware:
            return !connected && !otherMaker;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn about a new rule without a case.
    return false;
}

namespace {

using R = EnableRule;

// Menu order of the Target, Zorvek and Refresh popups. Configure OptionBytes and Configuration pass
// no gate.
constexpr std::array kCommands{
    CommandRow{"Connect", kIdTargetConnect, kIdTargetConnectDoc, R::NotConnected, true},
    CommandRow{"Disconnect", kIdTargetDisconnect, kIdTargetDisconnectDoc, R::Connected, true},
    CommandRow{"Low", kIdTargetSecurityLow, kIdTargetSecurityLowDoc, R::Connected, true},
    CommandRow{"High", kIdTargetSecurityHigh, kIdTargetSecurityHighDoc, R::Connected, true},
    CommandRow{"Insecurity", kIdTargetInsecurity, kIdTargetInsecurityDoc, R::Connected, true},
    CommandRow{"Configure OptionBytes", kIdTargetConfigOptionBytes, kIdTargetConfigOptionBytesDoc,
               R::Connected, false},
    CommandRow{"Mass Erase", kIdTargetMassErase, kIdTargetMassEraseDoc, R::Connected, true},
    CommandRow{"Page Erase", kIdTargetPageErase, kIdTargetPageEraseDoc, R::Connected, true},
    CommandRow{"Check Blank", kIdTargetCheckBlank, kIdTargetCheckBlankDoc, R::Connected, true},
    CommandRow{"Compare data with opened file", kIdTargetCompare, kIdTargetCompareDoc, R::Connected, true},
    CommandRow{"Program", kIdTargetProgram, kIdTargetProgramDoc, R::Connected, true},
    CommandRow{"Continuous Program", kIdTargetContinuousProgram, kIdTargetContinuousProgramDoc,
               R::ContinuousProgram, true},
    CommandRow{"Read Full Chip", kIdTargetReadFullChip, kIdTargetReadFullChipDoc, R::Connected, true},
    CommandRow{"Read Range", kIdTargetReadRange, kIdTargetReadRangeDoc, R::Connected, true},
    CommandRow{"Run App", kIdTargetRunApp, kIdTargetRunAppDoc, R::Connected, true},
    CommandRow{"Update File", kIdZorvekUpdateFile, kIdZorvekUpdateFileDoc, R::UpdateFile, true},
    CommandRow{"Configuration", kIdZorvekConfiguration, kIdZorvekConfigurationDoc, R::Always, false},
    CommandRow{"Update Firmware", kIdZorvekUpdateFirmware, kIdZorvekUpdateFirmwareDoc, R::UpdateFirmware,
               true},
    CommandRow{"Properties List", kIdRefreshPropertiesList, kIdRefreshPropertiesListDoc, R::NotConnected,
               true},
};

// These four helpers set at most one modifier, and key strokes compare in all fields: Ctrl+Shift+C
// does not match Ctrl('C'). Letters are entered in upper case, so the caller has to pass them that
// way too.
constexpr KeyStroke Key(int32_t code) {
    return KeyStroke{code, false, false, false};
}
constexpr KeyStroke Ctrl(int32_t code) {
    return KeyStroke{code, true, false, false};
}
constexpr KeyStroke Shift(int32_t code) {
    return KeyStroke{code, false, true, false};
}
constexpr KeyStroke Alt(int32_t code) {
    return KeyStroke{code, false, false, true};
}

// F5 and F6 of the frame's table name the document menu's Update Firmware and the frame menu's
// Properties List; both ids reach the same handler.
constexpr std::array kFrameKeys{
    KeyBinding{Key(WXK_F2), kIdTargetConnect},
    KeyBinding{Key(WXK_F3), kIdTargetPageErase},
    KeyBinding{Key(WXK_F4), kIdTargetMassErase},
    KeyBinding{Key(WXK_F5), kIdZorvekUpdateFirmwareDoc},
    KeyBinding{Key(WXK_F6), kIdRefreshPropertiesList},
    KeyBinding{Key(WXK_F7), kIdTargetProgram},
    KeyBinding{Key(WXK_F8), kIdTargetConfigOptionBytes},
    KeyBinding{Key(WXK_F9), kIdTargetRunApp},
    KeyBinding{Ctrl('N'), kIdFileNew},
    KeyBinding{Ctrl('O'), kIdFileOpen},
    KeyBinding{Ctrl('S'), kIdFileSave},
    KeyBinding{Ctrl('C'), kIdEditCopy},
    KeyBinding{Ctrl(WXK_INSERT), kIdEditCopy},
    KeyBinding{Ctrl('X'), kIdEditCut},
    KeyBinding{Shift(WXK_DELETE), kIdEditCut},
    KeyBinding{Ctrl('V'), kIdEditPaste},
    KeyBinding{Shift(WXK_INSERT), kIdEditPaste},
    KeyBinding{Ctrl('Z'), kIdEditUndo},
    KeyBinding{Alt(WXK_BACK), kIdEditUndo},
    KeyBinding{Key(WXK_F13), kIdNextPane},
    KeyBinding{Shift(WXK_F13), kIdPrevPane},
};

// F8 and the file, edit and pane keys are absent here; LookUpKey finds them in the frame's table
// even with a document active.
constexpr std::array kDocumentKeys{
    KeyBinding{Key(WXK_F2), kIdTargetConnectDoc},         KeyBinding{Key(WXK_F3), kIdTargetPageEraseDoc},
    KeyBinding{Key(WXK_F4), kIdTargetMassEraseDoc},       KeyBinding{Key(WXK_F5), kIdZorvekUpdateFirmwareDoc},
    KeyBinding{Key(WXK_F6), kIdRefreshPropertiesListDoc}, KeyBinding{Key(WXK_F7), kIdTargetProgramDoc},
    KeyBinding{Key(WXK_F9), kIdTargetRunAppDoc},
};

// The first match wins, so a second binding of the same key further down a table would never be
// reached.
std::optional<int32_t> Find(std::span<const KeyBinding> table, const KeyStroke& key) {
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const KeyBinding& b) { return b.key == key; });
    if (it == table.end())
        return std::nullopt;
    return it->commandId;
}

}  // namespace

std::span<const CommandRow> ProgrammerCommands() {
    return kCommands;
}

// Each row has two nonzero ids at present. A row with document id 0 would also answer a lookup of
// 0, so callers should not use 0 to mean "no command".
const CommandRow* FindCommand(int32_t commandId) {
    for (const CommandRow& row : kCommands)
        if (row.frameId == commandId || row.documentId == commandId)
            return &row;
    return nullptr;
}

bool IsCommandEnabled(int32_t commandId, const EnableInputs& in) {
    const CommandRow* row = FindCommand(commandId);
    // The null test comes first and also decides the result: an id without a row, such as
    // kIdFileSave, counts as enabled.
    return row == nullptr || IsEnabled(row->rule, in);
}

std::span<const KeyBinding> FrameKeyTable() {
    return kFrameKeys;
}
std::span<const KeyBinding> DocumentKeyTable() {
    return kDocumentKeys;
}

// Example: F2 gives 32817 with a document active and 32771 without. F8 with a document active
// misses in the first table and gives the frame's 32865. An unbound key gives no value.
std::optional<int32_t> LookUpKey(const KeyStroke& key, bool documentActive) {
    if (documentActive)
        if (auto id = Find(kDocumentKeys, key))
            return id;
    return Find(kFrameKeys, key);
}

}  // namespace qz::gui
