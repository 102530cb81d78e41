#include "gui/core/zorvek_settings.h"

#include <sys/stat.h>

#include "platform/ini_file.h"
#include "platform/program_folder.h"

namespace {

constexpr size_t kMaxTextChars = 1023;

// The section names as the file has always spelled them; the reader ignores their case.
constexpr const char* kConnectInfo = "ConnectInfo";
constexpr const char* kConnect = "Connect";
constexpr const char* kOnLineLoader = "OnLineLoader";
constexpr const char* kOnlineLoader = "OnlineLoader";
constexpr const char* kOffLineLoader = "OffLineLoader";

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

int32_t AsFlag(int32_t value) {
    return value != 0 ? 1 : 0;
}

}  // namespace

ZorvekSettings::ZorvekSettings() : ZorvekSettings(qz::platform::ProgramFolder()) {}

ZorvekSettings::ZorvekSettings(const std::string& programDirectory, SettingsGlobals globals)
    : globals_(globals) {
    MakeSettingsPath(programDirectory);
    if (SettingsFileExists())
        LoadSettings();
    InitReset = 0;
    RunAfterDownload = 0;
    ResetBeforeConnect = 0;
    FWUpdateFlag = 1;
    OfflineReadProtect = 0;
    OfflineDownloadLimitFlag = 0;
    OfflineDownloadLimitValue = 0;
    OffLineLoaderEraseOption = 0;
}

void ZorvekSettings::MakeSettingsPath(const std::string& programDirectory) {
    ProgramDirectory = programDirectory;
    IniPath = programDirectory.empty() ? kSettingsFileName : programDirectory + "/" + kSettingsFileName;
}

bool ZorvekSettings::SettingsFileExists() const {
    struct stat st {};
    return ::stat(IniPath.c_str(), &st) == 0;
}

void ZorvekSettings::LoadSettings() {
    if (!SettingsFileExists())
        return;
    const qz::platform::IniFile ini(IniPath);
    ResetBeforeConnect = ini.GetInt(kConnectInfo, "ResetBeforeConnect", 0);
    if (globals_.resetBeforeConnectFlag != nullptr)
        *globals_.resetBeforeConnectFlag = ResetBeforeConnect;
    ConnectInterface = ini.GetString(kConnect, "ConnectInterface", "", kMaxTextChars);
    ConnectSpeed = ini.GetString(kConnect, "ConnectSpeed", "", kMaxTextChars);
    OnlineReadProtect = ini.GetInt(kOnLineLoader, "ReadProtect", 0);
    InitReset = ini.GetInt(kOnLineLoader, "InitReset", 0);
    FWUpdateFlag = ini.GetInt(kConnectInfo, "FWUpdateFlag", 0);
    if (globals_.checkProbeFirmware != nullptr)
        *globals_.checkProbeFirmware = FWUpdateFlag == 0 ? 1 : 0;
    RunAfterDownload = ini.GetInt(kOnLineLoader, "RunAfterDownload", 0);
    ProgramSN = ini.GetInt(kOnlineLoader, "ProgramSN", 0);
    EraseSN = ini.GetInt(kOnlineLoader, "EraseSN", 1);
    // Written as signed decimal; the reader wraps to 32 bits, so addresses from 0x80000000 up
    // come back whole.
    SNAddress = static_cast<uint32_t>(ini.GetInt(kOnlineLoader, "SNAddress", 0));
    // Missing, these take the constructor's 1: an increment of 0 would give every chip one number.
    NextSN = static_cast<uint32_t>(ini.GetInt(kOnlineLoader, "NextSN", 1));
    SNIncrementValue = static_cast<uint32_t>(ini.GetInt(kOnlineLoader, "SNIncrementValue", 1));
    WaitTime = ini.GetInt(kOnlineLoader, "WaitTime", 0);
    OfflineReadProtect = ini.GetInt(kOffLineLoader, "ReadProtect", 0);
    OfflineDownloadLimitFlag = ini.GetInt(kOffLineLoader, "OfflineDownloadLimitFlag", 0);
    OfflineDownloadLimitValue = ini.GetInt(kOffLineLoader, "OfflineDownloadLimitValue", 0);
    OffLineLoaderEraseOption = ini.GetInt(kOffLineLoader, "OffLineLoaderEraseOption", 0);
}

bool ZorvekSettings::SaveSettings() {
    qz::platform::IniFile ini(IniPath);
    ini.SetInt(kConnectInfo, "ResetBeforeConnect", AsFlag(ResetBeforeConnect));
    ini.SetString(kConnect, "ConnectInterface", WithoutLineBreaks(ConnectInterface));
    ini.SetString(kConnect, "ConnectSpeed", WithoutLineBreaks(ConnectSpeed));
    ini.SetInt(kOnlineLoader, "ReadProtect", AsFlag(OnlineReadProtect));
    ini.SetInt(kOnlineLoader, "RunAfterDownload", AsFlag(RunAfterDownload));
    ini.SetInt(kOnlineLoader, "InitReset", AsFlag(InitReset));
    ini.SetInt(kOnlineLoader, "ProgramSN", AsFlag(ProgramSN));
    ini.SetInt(kOnlineLoader, "EraseSN", AsFlag(EraseSN));
    ini.SetInt(kOnlineLoader, "SNAddress", static_cast<int32_t>(SNAddress));
    ini.SetInt(kOnlineLoader, "NextSN", static_cast<int32_t>(NextSN));
    ini.SetInt(kOnlineLoader, "SNIncrementValue", static_cast<int32_t>(SNIncrementValue));
    ini.SetInt(kOnlineLoader, "WaitTime", WaitTime);
    ini.SetInt(kOffLineLoader, "ReadProtect", AsFlag(OfflineReadProtect));
    ini.SetInt(kOffLineLoader, "OfflineDownloadLimitFlag", AsFlag(OfflineDownloadLimitFlag));
    ini.SetInt(kOffLineLoader, "OfflineDownloadLimitValue", OfflineDownloadLimitValue);
    ini.SetInt(kOffLineLoader, "OffLineLoaderEraseOption", OffLineLoaderEraseOption);
    return ini.Save();
}
