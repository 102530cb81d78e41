// The window program's persistent options: one object mirroring QZConfig.ini beside the program.
// Read at start-up, written at the frame's close, at OK of the configuration dialog and after each
// serial number of continuous programming.
#pragma once

#include <cstdint>
#include <string>

// Process globals that loading the settings feeds; the window program points at its own, tests at
// theirs. A null pointer is left alone.
struct SettingsGlobals {
    int32_t* resetBeforeConnectFlag = nullptr;  // = ResetBeforeConnect
    int32_t* checkProbeFirmware = nullptr;      // = 1 when FWUpdateFlag is 0, else 0
};

inline constexpr const char* kSettingsFileName = "QZConfig.ini";

class ZorvekSettings {
public:
    // Settings beside the running program.
    ZorvekSettings();
    // Settings in `programDirectory`. Sets the constructor values, loads the file when it exists,
    // then resets the options that must be chosen afresh in each run (InitReset, RunAfterDownload,
    // ResetBeforeConnect, the offline image's options) and FWUpdateFlag to 1; the main frame's
    // creation loads the file again, so a user sees the file's values.
    explicit ZorvekSettings(const std::string& programDirectory, SettingsGlobals globals = {});

    // ProgramDirectory = `programDirectory`, IniPath = it + "/QZConfig.ini" (the current folder
    // when the directory is unknown).
    void MakeSettingsPath(const std::string& programDirectory);
    bool SettingsFileExists() const;
    // Reads every key; a key missing from the file takes its default. Nothing when no file exists.
    void LoadSettings();
    // Writes the sixteen stored keys in their fixed order, keeping every other line of the file
    // (FWUpdateFlag and ProgramSpeed are never written). The texts are written without CR and LF,
    // so typed text cannot add a key or a section. False when the file could not be written.
    bool SaveSettings();

    std::string IniPath;
    std::string ProgramDirectory;
    int32_t OfflineReadProtect = 0;
    int32_t OfflineDownloadLimitFlag = 0;
    int32_t OfflineDownloadLimitValue = 0;
    int32_t OffLineLoaderEraseOption = 0;  // 0 chip erase, 1 page erase
    int32_t ProgramSpeed = 3;              // 0 Low .. 3 Ultra-high; lives in memory only
    std::string ConnectInterface = "SWD";
    std::string ConnectSpeed = "10000 kHz";
    int32_t OnlineReadProtect = 0;
    int32_t ProgramSN = 0;
    uint32_t SNAddress = 0;
    uint32_t NextSN = 1;
    uint32_t SNIncrementValue = 1;
    int32_t EraseSN = 1;
    int32_t ResetBeforeConnect = 0;
    int32_t InitReset = 0;
    int32_t RunAfterDownload = 0;
    int32_t WaitTime = 5;      // seconds between two targets of continuous programming
    int32_t FWUpdateFlag = 1;  // 0: check the probe's firmware age; read only

private:
    SettingsGlobals globals_;
};
