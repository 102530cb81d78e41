// The command table: the enable rule of every Target, Zorvek and Refresh command over the
// connection state, the probe kind and the firmware age, the key tables and the id mapping.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <set>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/command_table.h"
#include "gui/frame/window/pane_menu.h"

namespace {

using namespace qz::gui;

struct EnableCase {
    int32_t connectState;
    int32_t probeKind;
    uint32_t ageFlags;
    // connect, disconnect/target commands, continuous, update file, update firmware
    bool connect, connected, continuous, updateFile, updateFirmware;
};

TEST(CommandEnabling, FollowsConnectionKindAndFirmwareAge) {
    const EnableCase cases[] = {
        // Not connected: Connect, Continuous Program, Update File and Update Firmware.
        {0, 3, 0, true, false, true, true, true},
        // A failed attempt (-1) counts as connected, as every value but 0 does.
        {-1, 3, 0, false, true, false, false, false},
        {1, 3, 0, false, true, false, false, false},
        {2, 3, 0, false, true, false, false, false},
        {3, 3, 0, false, true, false, false, false},
        // A probe of another maker: no firmware update, no offline file.
        {0, 5, 0, true, false, true, false, false},
        {0, 6, 0, true, false, true, true, true},
        // Update required: Continuous Program and Update File go; Update Firmware stays.
        {0, 3, 0x80000000u, true, false, false, false, true},
        {0, 6, 0x80000003u, true, false, false, false, true},
        // Outdated only: a warning, nothing disabled.
        {0, 3, 0x3u, true, false, true, true, true},
        {1, 5, 0x80000000u, false, true, false, false, false},
    };
    for (const EnableCase& c : cases) {
        const EnableInputs in{c.connectState, c.probeKind, c.ageFlags};
        SCOPED_TRACE(testing::Message() << "state " << c.connectState << " kind " << c.probeKind
                                        << " flags 0x" << std::hex << c.ageFlags);
        for (int32_t id :
             {kIdTargetConnect, kIdTargetConnectDoc, kIdRefreshPropertiesList, kIdRefreshPropertiesListDoc})
            EXPECT_EQ(IsCommandEnabled(id, in), c.connect) << id;
        for (int32_t id : {kIdTargetDisconnect, kIdTargetProgram, kIdTargetMassErase, kIdTargetPageErase,
                           kIdTargetSecurityLow, kIdTargetSecurityHighDoc, kIdTargetInsecurity,
                           kIdTargetConfigOptionBytes, kIdTargetCheckBlank, kIdTargetCompareDoc,
                           kIdTargetReadFullChip, kIdTargetReadRange, kIdTargetRunAppDoc})
            EXPECT_EQ(IsCommandEnabled(id, in), c.connected) << id;
        EXPECT_EQ(IsCommandEnabled(kIdTargetContinuousProgram, in), c.continuous);
        EXPECT_EQ(IsCommandEnabled(kIdTargetContinuousProgramDoc, in), c.continuous);
        EXPECT_EQ(IsCommandEnabled(kIdZorvekUpdateFile, in), c.updateFile);
        EXPECT_EQ(IsCommandEnabled(kIdZorvekUpdateFirmwareDoc, in), c.updateFirmware);
        EXPECT_TRUE(IsCommandEnabled(kIdZorvekConfiguration, in));
        EXPECT_TRUE(IsCommandEnabled(kIdFileOpen, in)) << "platform commands are always enabled";
    }
}

TEST(CommandEnabling, OnlyOptionBytesAndConfigurationPassNoGate) {
    std::set<int32_t> ungated;
    for (const CommandRow& row : ProgrammerCommands())
        if (!row.guarded)
            ungated.insert(row.frameId);
    EXPECT_EQ(ungated, (std::set<int32_t>{kIdTargetConfigOptionBytes, kIdZorvekConfiguration}));
}

TEST(CommandKeys, DocumentTableFirstThenFrameTable) {
    const KeyStroke f2{WXK_F2}, f8{WXK_F8}, f5{WXK_F5}, f6{WXK_F6}, ctrlO{'O', true};
    EXPECT_EQ(LookUpKey(f2, false), kIdTargetConnect);
    EXPECT_EQ(LookUpKey(f2, true), kIdTargetConnectDoc);
    // F8 and the Ctrl keys live only in the frame's table and still work over a document.
    EXPECT_EQ(LookUpKey(f8, true), kIdTargetConfigOptionBytes);
    EXPECT_EQ(LookUpKey(ctrlO, true), kIdFileOpen);
    EXPECT_EQ(LookUpKey(f5, false), kIdZorvekUpdateFirmwareDoc);
    EXPECT_EQ(LookUpKey(f6, false), kIdRefreshPropertiesList);
    EXPECT_EQ(LookUpKey(f6, true), kIdRefreshPropertiesListDoc);
    EXPECT_EQ(LookUpKey(KeyStroke{WXK_F13, false, true}, false), kIdPrevPane);
    EXPECT_EQ(LookUpKey(KeyStroke{WXK_F13}, false), kIdNextPane);
    EXPECT_FALSE(LookUpKey(KeyStroke{WXK_F10}, true));
    EXPECT_FALSE(LookUpKey(KeyStroke{'O'}, false)) << "O without Ctrl is no command";
}

TEST(CommandIds, EveryIdMapsBelowTheToolkitLimitAndBackUniquely) {
    std::vector<int32_t> ids{kIdFileNew,       kIdFileOpen,         kIdFileClose, kIdFileSave,  kIdFileSaveAs,
                             kIdEditClear,     kIdEditCopy,         kIdEditCut,   kIdEditPaste, kIdEditUndo,
                             kIdAppExit,       kIdAppAbout,         kIdNextPane,  kIdPrevPane,  kIdHideOutput,
                             kIdViewStatusBar, kIdViewDefaultLayout};
    for (const PaneMenuRow& row : PaneMenuRows())
        ids.push_back(row.commandId);
    for (int32_t id = kIdAppLookFirst; id <= kIdAppLookLast; ++id)
        ids.push_back(id);
    for (const CommandRow& row : ProgrammerCommands()) {
        ids.push_back(row.frameId);
        ids.push_back(row.documentId);
    }
    std::set<int32_t> wxIds;
    for (int32_t id : ids) {
        const int32_t wxId = ToWxId(id);
        EXPECT_LT(wxId, 0x7FFF) << id;
        EXPECT_TRUE(wxId < wxID_LOWEST || wxId > wxID_HIGHEST) << id << " collides with the toolkit's ids";
        EXPECT_EQ(FromWxId(wxId), id);
        wxIds.insert(wxId);
    }
    EXPECT_EQ(wxIds.size(), std::set<int32_t>(ids.begin(), ids.end()).size());
}

}  // namespace
