// Process globals of the window program: made in a fixed order by MakeProcessGlobals before the
// frame, released by ReleaseProcessGlobals after it. What needs the toolkit is made on first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/core/crash_dump.h"
#include "gui/core/zorvek_settings.h"
#include "platform/daily_log.h"

namespace qz::gui {

// 1 while no Target command runs; a guarded handler clears it for its run.
extern std::atomic<int32_t> g_idle;
// Probe firmware age: bit 0 and bit 1 outdated (warn), bit 31 update required.
extern uint32_t g_firmwareAgeFlags;
// 1 when the settings ask for the probe's firmware age to be checked (FWUpdateFlag 0).
extern int32_t g_checkProbeFirmware;
// What the last detection read from an HID probe (kept for the firmware update).
extern uint32_t g_probeFirmwareVersion;
extern int32_t g_probeNewLayout;
extern uint32_t g_probeGeneration;
extern uint32_t g_probeInfoBlock[4];

extern std::unique_ptr<platform::DailyLog> g_log;
extern std::unique_ptr<ZorvekSettings> g_settings;

// The folder that holds QZConfig.ini, Log/ and the crash reports: the program's own folder, or
// the one a test chose.
const std::string& ProgramDirectory();

// Makes, in this order: the current target (a plain object), the daily log, the settings (which
// read QZConfig.ini), the crash report. `programDirectory` empty: the program's own folder.
void MakeProcessGlobals(const std::string& programDirectory = {});
// Releases them in the reverse order (tests make them afresh for each run).
void ReleaseProcessGlobals();

}  // namespace qz::gui
