/*
 * Holds the window program's shared state and builds or releases the parts that own resources. The
 * folder is settled first because the log, the settings and the crash reporter are all constructed
 * with it.
 */
#include "gui/probesession/frame_globals.h"

#include "gui/maintenance/probe_globals.h"
#include "platform/program_folder.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

std::atomic<int32_t> g_idle{1};
uint32_t g_firmwareAgeFlags = 0;
int32_t g_checkProbeFirmware = 1;
uint32_t g_probeFirmwareVersion = 0;
int32_t g_probeNewLayout = 0;
uint32_t g_probeGeneration = 0;
uint32_t g_probeInfoBlock[4] = {};

std::unique_ptr<platform::DailyLog> g_log;
std::unique_ptr<ZorvekSettings> g_settings;

namespace {
std::string g_programDirectory;
std::unique_ptr<CMiniDump> g_crashDump;
}  // namespace

const std::string& ProgramDirectory() {
    return g_programDirectory;
}

void MakeProcessGlobals(const std::string& programDirectory) {
    g_programDirectory = programDirectory.empty() ? platform::ProgramFolder() : programDirectory;
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    maintenance::g_probeSerial = SimpleStr();
    maintenance::g_probeSerialMap.clear();
    g_log = std::make_unique<platform::DailyLog>(g_programDirectory);
    g_log->Init();
    // The settings object receives the addresses of two process-wide flags, so both must outlive
    // it.
    g_settings = std::make_unique<ZorvekSettings>(
        g_programDirectory, SettingsGlobals{&ResetBeforeConnectFlag, &g_checkProbeFirmware});
    // Made once: ReleaseProcessGlobals leaves it in place, so a second call with another folder
    // keeps the first reporter.
    if (!g_crashDump)
        g_crashDump = std::make_unique<CMiniDump>(g_programDirectory);
}

void ReleaseProcessGlobals() {
    g_settings.reset();
    g_log.reset();
    ReplaceCurrentTarget(nullptr);
}

}  // namespace qz::gui
