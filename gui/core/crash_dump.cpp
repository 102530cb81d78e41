#include "gui/core/crash_dump.h"

#include "platform/crash_report.h"
#include "platform/program_folder.h"

CMiniDump::CMiniDump() {
    qz::platform::InstallCrashReport(qz::platform::ProgramFolder(), kCrashDumpPrefix);
}
