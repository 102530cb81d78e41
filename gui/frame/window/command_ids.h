// The window program's command ids. The command table, the enable rules, the handlers and the tests
// speak these ids; only the menus and the toolkit's events use the wx form, made by one fixed rule.
#pragma once

#include <cstdint>

namespace qz::gui {

// Target menu (menu 128 id / menu 130 id reach the same handler).
inline constexpr int32_t kIdTargetConnect = 32771;
inline constexpr int32_t kIdTargetConnectDoc = 32817;
inline constexpr int32_t kIdTargetDisconnect = 32782;
inline constexpr int32_t kIdTargetDisconnectDoc = 32816;
inline constexpr int32_t kIdTargetSecurityLow = 32790;
inline constexpr int32_t kIdTargetSecurityLowDoc = 32815;
inline constexpr int32_t kIdTargetSecurityHigh = 32791;
inline constexpr int32_t kIdTargetSecurityHighDoc = 32814;
inline constexpr int32_t kIdTargetInsecurity = 32783;
inline constexpr int32_t kIdTargetInsecurityDoc = 32812;
inline constexpr int32_t kIdTargetConfigOptionBytes = 32865;
inline constexpr int32_t kIdTargetConfigOptionBytesDoc = 32866;
inline constexpr int32_t kIdTargetMassErase = 32772;
inline constexpr int32_t kIdTargetMassEraseDoc = 32811;
inline constexpr int32_t kIdTargetPageErase = 32784;
inline constexpr int32_t kIdTargetPageEraseDoc = 32810;
inline constexpr int32_t kIdTargetCheckBlank = 32862;
inline constexpr int32_t kIdTargetCheckBlankDoc = 32863;
inline constexpr int32_t kIdTargetCompare = 32861;
inline constexpr int32_t kIdTargetCompareDoc = 32864;
inline constexpr int32_t kIdTargetProgram = 32785;
inline constexpr int32_t kIdTargetProgramDoc = 32801;
inline constexpr int32_t kIdTargetContinuousProgram = 32843;
inline constexpr int32_t kIdTargetContinuousProgramDoc = 32844;
inline constexpr int32_t kIdTargetReadFullChip = 32774;
inline constexpr int32_t kIdTargetReadFullChipDoc = 32803;
inline constexpr int32_t kIdTargetReadRange = 32804;
inline constexpr int32_t kIdTargetReadRangeDoc = 32805;
inline constexpr int32_t kIdTargetRunApp = 32807;
inline constexpr int32_t kIdTargetRunAppDoc = 32808;
// Zorvek and Refresh menus.
inline constexpr int32_t kIdZorvekUpdateFile = 32827;
inline constexpr int32_t kIdZorvekUpdateFileDoc = 32826;
inline constexpr int32_t kIdZorvekConfiguration = 32839;
inline constexpr int32_t kIdZorvekConfigurationDoc = 32838;
inline constexpr int32_t kIdZorvekUpdateFirmware = 32848;
inline constexpr int32_t kIdZorvekUpdateFirmwareDoc = 32846;
inline constexpr int32_t kIdRefreshPropertiesList = 32850;
inline constexpr int32_t kIdRefreshPropertiesListDoc = 32851;
// File, Edit, Window and Help: the platform's ids.
inline constexpr int32_t kIdFileNew = 57600;
inline constexpr int32_t kIdFileOpen = 57601;
inline constexpr int32_t kIdFileClose = 57602;
inline constexpr int32_t kIdFileSave = 57603;
inline constexpr int32_t kIdFileSaveAs = 57604;
inline constexpr int32_t kIdFileMru1 = 57616;  // the four recent files: 57616 to 57619
inline constexpr int32_t kIdEditClear = 57632;
inline constexpr int32_t kIdEditCopy = 57634;
inline constexpr int32_t kIdEditCut = 57635;
inline constexpr int32_t kIdEditPaste = 57637;
inline constexpr int32_t kIdEditUndo = 57643;
inline constexpr int32_t kIdAppExit = 57665;
inline constexpr int32_t kIdAppAbout = 57664;
inline constexpr int32_t kIdNextPane = 57680;
inline constexpr int32_t kIdPrevPane = 57681;
inline constexpr int32_t kIdViewStatusBar = 59393;
// View > Appearance, and the output pane's Hide.
inline constexpr int32_t kIdAppLookFirst = 210;
inline constexpr int32_t kIdAppLookLast = 218;
inline constexpr int32_t kIdAppLookDefault = 214;
inline constexpr int32_t kIdHideOutput = 149;
// View: the toolbar and the panes (checkable), and the default layout.
inline constexpr int32_t kIdViewToolbar = 59392;
inline constexpr int32_t kIdViewOutput = 35001;
inline constexpr int32_t kIdViewProperties = 35002;
inline constexpr int32_t kIdViewFileView = 35003;
inline constexpr int32_t kIdViewClassView = 35004;
inline constexpr int32_t kIdViewDefaultLayout = 35005;

// The toolkit refuses menu ids from 0x7FFF on, where nearly every command id lies: those move
// down by 0x7000 (32771 -> 4099, 57600 -> 28928), clear of the toolkit's own range 4999-5999;
// lower ids stay as they are. The rule is one-to-one over every id this program uses.
inline constexpr int32_t kWxIdLimit = 0x7FFF;
inline constexpr int32_t kWxIdShift = 0x7000;

constexpr int32_t ToWxId(int32_t commandId) {
    return commandId >= kWxIdLimit ? commandId - kWxIdShift : commandId;
}
constexpr int32_t FromWxId(int32_t wxId) {
    return wxId >= kWxIdLimit - kWxIdShift ? wxId + kWxIdShift : wxId;
}

}  // namespace qz::gui
