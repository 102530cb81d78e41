/*
 * Construction alone installs the crash report; the object holds no state and destruction undoes
 * nothing.
 */
#include "gui/core/crash_dump.h"

#include "platform/crash_report.h"
#include "platform/program_folder.h"

CMiniDump::CMiniDump() : CMiniDump(qz::platform::ProgramFolder()) {}

CMiniDump::CMiniDump(const std::string& programFolder) {
    qz::platform::InstallCrashReport(programFolder, kCrashDumpPrefix);
}
