// The commands of the two menus: their ids, keys and the rule that enables each. The frame builds its
// menus, its key tables and its enabling from these rows; tests read the same rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qz::gui {

// When a command is enabled. "Connected" means TargetConnectState is not 0; "update required" is
// bit 31 of the firmware age flags.
enum class EnableRule {
    Always,
    Connected,
    NotConnected,
    // not connected and no update required
    ContinuousProgram,
    // not connected, not a probe of another maker (kind 5) and no update required
    UpdateFile,
    // not connected and not a probe of another maker
    UpdateFirmware,
};

// What the enabling reads: TargetConnectState, g_probeKind, g_firmwareAgeFlags.
struct EnableInputs {
    int32_t connectState = 0;
    int32_t probeKind = 3;
    uint32_t ageFlags = 0;
    bool operator==(const EnableInputs&) const = default;
};

inline constexpr uint32_t kAgeUpdateRequired = 0x80000000u;
inline constexpr int32_t kProbeKindOtherMaker = 5;

bool IsEnabled(EnableRule rule, const EnableInputs& in);

// One key: a key code of the toolkit's (WXK_F2 ...) or a letter, with its modifiers.
struct KeyStroke {
    int32_t keyCode = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const KeyStroke&) const = default;
};

struct CommandRow {
    const char* label;   // menu text
    int32_t frameId;     // id in the frame's menu (no document open)
    int32_t documentId;  // id in the document's menu; 0 when that menu lacks it
    EnableRule rule;
    // Passes the probe-sharing gate and keeps g_idle (see GuardedHandler).
    bool guarded;
};

// The Target, Zorvek and Refresh commands in menu order.
std::span<const CommandRow> ProgrammerCommands();
// The row holding `commandId` under either of its ids, or none.
const CommandRow* FindCommand(int32_t commandId);
// Whether a command is enabled; ids outside the table (File, Edit, Help, View) always are.
bool IsCommandEnabled(int32_t commandId, const EnableInputs& in);

// The two key tables: the frame's (no document open) and the document's. With a document window
// active a key is looked up in the document's table first, then in the frame's.
struct KeyBinding {
    KeyStroke key;
    int32_t commandId;
};
std::span<const KeyBinding> FrameKeyTable();
std::span<const KeyBinding> DocumentKeyTable();
std::optional<int32_t> LookUpKey(const KeyStroke& key, bool documentActive);

}  // namespace qz::gui
