// The window program's persistent options: one object mirroring QZConfig.ini beside the program.
// Read at start-up, written at the frame's close, at OK of the configuration dialog and after each
// serial number of continuous programming.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::platform {
class IniFile;
}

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
    // Reads every key; a key missing from the file takes its default (the interface and speed
    // texts also when empty). Nothing when no file exists. A serial-number key (SNAddress, NextSN,
    // SNIncrementValue) that is not a plain decimal number is refused: its member keeps its value,
    // LoadRefusals() says why, and no serial number is written until the key is corrected.
    void LoadSettings();
    // One message per serial-number key the last load refused, naming the key and the file.
    std::vector<std::string> LoadRefusals() const;
    // A serial-number key was refused and its member was not set since: no number may be written.
    bool SerialNumberKeysRefused() const;
    // Writes the sixteen stored keys in their fixed order, keeping every other line of the file
    // (FWUpdateFlag and ProgramSpeed are never written). The texts are written without CR and LF,
    // so typed text cannot add a key or a section. False when the file could not be written.
    // A refused key whose member is unchanged is left in the file as it is.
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
    struct Refusal {
        const char* key;
        const uint32_t ZorvekSettings::*member;
        uint32_t heldValue;  // the member's value when the key was refused
        std::string message;
    };
    // Reads a serial-number key into `member`, or records its refusal.
    void LoadSerialNumberKey(const qz::platform::IniFile& ini, const char* key,
                             uint32_t ZorvekSettings::*member, uint32_t fallback);
    // The refusals whose member still holds the value it had when refused.
    bool StillRefused(const Refusal& refusal) const { return this->*refusal.member == refusal.heldValue; }

    SettingsGlobals globals_;
    std::vector<Refusal> refusals_;
};
