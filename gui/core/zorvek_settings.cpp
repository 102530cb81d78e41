#include "gui/core/zorvek_settings.h"

#include <sys/stat.h>

#include <optional>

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

constexpr const char* kDefaultInterface = "SWD";
constexpr const char* kDefaultSpeed = "10000 kHz";
constexpr int32_t kDefaultWaitTime = 5;

// A plain decimal number as the file writes it (signed) or as a user may type it (unsigned up to
// 4294967295), wrapped to 32 bits; nothing for any other text ("abc", "0x10", "12kHz").
std::optional<uint32_t> PlainDecimal(const std::string& text) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+'))
        at = 1;
    if (at == text.size() || text.size() - at > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(text[at] - '0');
    }
    if (negative ? value > 0x80000000u : value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<uint32_t>(negative ? 0 - value : value);
}

// An interface or speed text as written: one line, and the default rather than nothing.
std::string TextToSave(const std::string& text, const char* fallback) {
    std::string line = WithoutLineBreaks(text);
    return line.empty() ? std::string(fallback) : line;
}

// An interface or speed text: missing or empty gives the default, never an empty text.
std::string TextOrDefault(const qz::platform::IniFile& ini, const char* key, const char* fallback) {
    std::string text = ini.GetString(kConnect, key, "", kMaxTextChars);
    return text.empty() ? std::string(fallback) : text;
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
    ConnectInterface = TextOrDefault(ini, "ConnectInterface", kDefaultInterface);
    ConnectSpeed = TextOrDefault(ini, "ConnectSpeed", kDefaultSpeed);
    OnlineReadProtect = ini.GetInt(kOnLineLoader, "ReadProtect", 0);
    InitReset = ini.GetInt(kOnLineLoader, "InitReset", 0);
    FWUpdateFlag = ini.GetInt(kConnectInfo, "FWUpdateFlag", 0);
    if (globals_.checkProbeFirmware != nullptr)
        *globals_.checkProbeFirmware = FWUpdateFlag == 0 ? 1 : 0;
    RunAfterDownload = ini.GetInt(kOnLineLoader, "RunAfterDownload", 0);
    ProgramSN = ini.GetInt(kOnlineLoader, "ProgramSN", 0);
    EraseSN = ini.GetInt(kOnlineLoader, "EraseSN", 1);
    // Written as signed decimal; read back wrapped to 32 bits, so addresses from 0x80000000 up
    // come back whole.
    refusals_.clear();
    LoadSerialNumberKey(ini, "SNAddress", &ZorvekSettings::SNAddress, 0);
    // Missing, these take the constructor's 1: an increment of 0 would give every chip one number.
    LoadSerialNumberKey(ini, "NextSN", &ZorvekSettings::NextSN, 1);
    LoadSerialNumberKey(ini, "SNIncrementValue", &ZorvekSettings::SNIncrementValue, 1);
    WaitTime = ini.GetInt(kOnlineLoader, "WaitTime", kDefaultWaitTime);
    OfflineReadProtect = ini.GetInt(kOffLineLoader, "ReadProtect", 0);
    OfflineDownloadLimitFlag = ini.GetInt(kOffLineLoader, "OfflineDownloadLimitFlag", 0);
    OfflineDownloadLimitValue = ini.GetInt(kOffLineLoader, "OfflineDownloadLimitValue", 0);
    OffLineLoaderEraseOption = ini.GetInt(kOffLineLoader, "OffLineLoaderEraseOption", 0);
}

void ZorvekSettings::LoadSerialNumberKey(const qz::platform::IniFile& ini, const char* key,
                                         uint32_t ZorvekSettings::*member, uint32_t fallback) {
    const std::string text = ini.GetString(kOnlineLoader, key, "", kMaxTextChars);
    if (text.empty()) {
        this->*member = fallback;
        return;
    }
    if (const std::optional<uint32_t> value = PlainDecimal(text)) {
        this->*member = *value;
        return;
    }
    // Read as its leading digits, "0x10" would be 0 and "abc" 0: numbers already handed out
    // would be written again.
    refusals_.push_back({key, member, this->*member,
                         std::string(key) + "=" + text + " in " + IniPath +
                             " is not a decimal number: no serial number is written until it is corrected."});
}

std::vector<std::string> ZorvekSettings::LoadRefusals() const {
    std::vector<std::string> messages;
    for (const Refusal& refusal : refusals_)
        messages.push_back(refusal.message);
    return messages;
}

bool ZorvekSettings::SerialNumberKeysRefused() const {
    for (const Refusal& refusal : refusals_) {
        if (StillRefused(refusal))
            return true;
    }
    return false;
}

bool ZorvekSettings::SaveSettings() {
    qz::platform::IniFile ini(IniPath);
    // A refused key keeps its line until the member is given a value of its own.
    const auto setNumber = [&](const char* key, uint32_t ZorvekSettings::*member) {
        for (const Refusal& refusal : refusals_) {
            if (refusal.member == member && StillRefused(refusal))
                return;
        }
        ini.SetInt(kOnlineLoader, key, static_cast<int32_t>(this->*member));
    };
    ini.SetInt(kConnectInfo, "ResetBeforeConnect", AsFlag(ResetBeforeConnect));
    ini.SetString(kConnect, "ConnectInterface", TextToSave(ConnectInterface, kDefaultInterface));
    ini.SetString(kConnect, "ConnectSpeed", TextToSave(ConnectSpeed, kDefaultSpeed));
    ini.SetInt(kOnlineLoader, "ReadProtect", AsFlag(OnlineReadProtect));
    ini.SetInt(kOnlineLoader, "RunAfterDownload", AsFlag(RunAfterDownload));
    ini.SetInt(kOnlineLoader, "InitReset", AsFlag(InitReset));
    ini.SetInt(kOnlineLoader, "ProgramSN", AsFlag(ProgramSN));
    ini.SetInt(kOnlineLoader, "EraseSN", AsFlag(EraseSN));
    setNumber("SNAddress", &ZorvekSettings::SNAddress);
    setNumber("NextSN", &ZorvekSettings::NextSN);
    setNumber("SNIncrementValue", &ZorvekSettings::SNIncrementValue);
    ini.SetInt(kOnlineLoader, "WaitTime", WaitTime);
    ini.SetInt(kOffLineLoader, "ReadProtect", AsFlag(OfflineReadProtect));
    ini.SetInt(kOffLineLoader, "OfflineDownloadLimitFlag", AsFlag(OfflineDownloadLimitFlag));
    ini.SetInt(kOffLineLoader, "OfflineDownloadLimitValue", OfflineDownloadLimitValue);
    ini.SetInt(kOffLineLoader, "OffLineLoaderEraseOption", OffLineLoaderEraseOption);
    return ini.Save();
}
