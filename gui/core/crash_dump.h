// The window program's crash report: "Zorvek_YYYYMMDD-hhmmss.dmp" beside the program. One static
// instance, made before the application object, keeps it installed for the whole run.
#pragma once

inline constexpr const char* kCrashDumpPrefix = "Zorvek_";

class CMiniDump {
public:
    CMiniDump();
    virtual ~CMiniDump() = default;
};
