// The crash report: a handler for the fatal signals that writes a text report (signal, fault
// address, program counter, backtrace) to "<folder>/<prefix>YYYYMMDD-hhmmss.dmp", named after the
// local time of the crash, then lets the signal take its default action (the process ends, with a
// core file where the system makes one). The handler runs on an alternate stack, so a stack
// overflow is reported too on the threads that have one.
#pragma once

#include <ctime>
#include <string>

namespace qz::platform {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS and SIGTRAP. Reports go
// into `folder` (the current folder when empty) under `prefix` followed by the date and time.
// A file already under that name is never replaced nor followed: the report then takes the name
// with "-1" ... "-9" before ".dmp". Call once, early, from the main thread, which gets an
// alternate stack. False when the folder and prefix do not fit the handler's buffer or the
// handler cannot be installed.
bool InstallCrashReport(const std::string& folder, const std::string& prefix);

// Gives the calling thread an alternate stack of its own, so that its stack overflow is reported
// too (a crash on a thread without one is reported unless it overflowed its stack). Kept until
// the thread ends.
bool InstallCrashStackOnThisThread();

// "<prefix>YYYYMMDD-hhmmss.dmp" of a local time: the name a crash at that time gets.
std::string CrashReportFileName(const std::string& prefix, const std::tm& local);

}  // namespace qz::platform
