// The window program's crash report: "Zorvek_YYYYMMDD-hhmmss.dmp" beside the program. One static
// instance, made before the application object, keeps it installed for the whole run.
#pragma once

#include <string>

inline constexpr const char* kCrashDumpPrefix = "Zorvek_";

class CMiniDump {
public:
    CMiniDump();
    // The report in `programFolder` instead (a test's scratch copy of the program's folder).
    explicit CMiniDump(const std::string& programFolder);
    virtual ~CMiniDump() = default;
};
