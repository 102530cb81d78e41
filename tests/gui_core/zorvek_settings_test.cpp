#include "gui/core/zorvek_settings.h"

#include <gtest/gtest.h>

#include "../support/temp_dir.h"
#include "platform/ini_file.h"

namespace {

using qz::test_support::TempDir;

const char* const kAllDefaultsFile =
    "[ConnectInfo]\n"
    "ResetBeforeConnect=0\n"
    "[Connect]\n"
    "ConnectInterface=SWD\n"
    "ConnectSpeed=10000 kHz\n"
    "[OnlineLoader]\n"
    "ReadProtect=0\n"
    "RunAfterDownload=0\n"
    "InitReset=0\n"
    "ProgramSN=0\n"
    "EraseSN=1\n"
    "SNAddress=0\n"
    "NextSN=1\n"
    "SNIncrementValue=1\n"
    "WaitTime=5\n"
    "[OffLineLoader]\n"
    "ReadProtect=0\n"
    "OfflineDownloadLimitFlag=0\n"
    "OfflineDownloadLimitValue=0\n"
    "OffLineLoaderEraseOption=0\n";

// The numbers of the object in the order of its members, for whole-object comparisons.
std::vector<int64_t> Numbers(const ZorvekSettings& s) {
    return {s.OfflineReadProtect,
            s.OfflineDownloadLimitFlag,
            s.OfflineDownloadLimitValue,
            s.OffLineLoaderEraseOption,
            s.ProgramSpeed,
            s.OnlineReadProtect,
            s.ProgramSN,
            s.SNAddress,
            s.NextSN,
            s.SNIncrementValue,
            s.EraseSN,
            s.ResetBeforeConnect,
            s.InitReset,
            s.RunAfterDownload,
            s.WaitTime,
            s.FWUpdateFlag};
}

TEST(ZorvekSettingsTest, NoFileGivesTheConstructorValuesAndTheFirstSaveWritesSixteenKeysInOrder) {
    TempDir dir;
    int32_t resetFlag = 7;
    int32_t checkFirmware = 1;
    ZorvekSettings settings(dir.Path().string(), {&resetFlag, &checkFirmware});
    EXPECT_EQ(settings.ProgramDirectory, dir.Path().string());
    EXPECT_EQ(settings.IniPath, dir / "QZConfig.ini");
    EXPECT_FALSE(settings.SettingsFileExists());
    EXPECT_EQ(settings.ConnectInterface, "SWD");
    EXPECT_EQ(settings.ConnectSpeed, "10000 kHz");
    //                                 off...        speed  on  sn addr next inc erase rbc init run wait fw
    EXPECT_EQ(Numbers(settings), (std::vector<int64_t>{0, 0, 0, 0, 3, 0, 0, 0, 1, 1, 1, 0, 0, 0, 5, 1}));
    settings.LoadSettings();  // the frame's second load: no file, nothing changes
    EXPECT_EQ(resetFlag, 7);
    EXPECT_EQ(checkFirmware, 1);

    ASSERT_TRUE(settings.SaveSettings());
    EXPECT_EQ(TempDir::Read(settings.IniPath), kAllDefaultsFile);
}

// The serial number and its increment missing take 1, as without a file: never an increment of 0.
TEST(ZorvekSettingsTest, FileWithOnlyInitResetGivesDefaultsOfTheFileTableAfterStartUp) {
    TempDir dir;
    dir.Write("QZConfig.ini", "[OnLineLoader]\nInitReset=1\n");
    int32_t resetFlag = 7;
    int32_t checkFirmware = 0;
    ZorvekSettings settings(dir.Path().string(), {&resetFlag, &checkFirmware});
    // The constructor's resets, then the frame's load brings the file's values back.
    EXPECT_EQ(settings.InitReset, 0);
    EXPECT_EQ(settings.FWUpdateFlag, 1);
    settings.LoadSettings();
    EXPECT_EQ(settings.ConnectInterface, "");
    EXPECT_EQ(settings.ConnectSpeed, "");
    //                                 off...        speed  on  sn addr next inc erase rbc init run wait fw
    EXPECT_EQ(Numbers(settings), (std::vector<int64_t>{0, 0, 0, 0, 3, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(resetFlag, 0);
    EXPECT_EQ(checkFirmware, 1);  // FWUpdateFlag absent reads 0: check the probe's firmware
}

TEST(ZorvekSettingsTest, EveryStoredKeyReadsBackAfterASave) {
    TempDir dir;
    ZorvekSettings settings(dir.Path().string());
    settings.ConnectInterface = "JTAG";
    settings.ConnectSpeed = "2000 kHz";
    settings.ResetBeforeConnect = 1;
    settings.OnlineReadProtect = 0;
    settings.InitReset = 1;
    settings.RunAfterDownload = 1;
    settings.ProgramSN = 1;
    settings.EraseSN = 0;
    settings.SNAddress = 0x80000000u;
    settings.NextSN = 0xFFFFFFFFu;
    settings.SNIncrementValue = 3;
    settings.WaitTime = 12;
    settings.OfflineReadProtect = 1;
    settings.OfflineDownloadLimitFlag = 1;
    settings.OfflineDownloadLimitValue = 50000;
    settings.OffLineLoaderEraseOption = 1;
    settings.FWUpdateFlag = 0;
    settings.ProgramSpeed = 1;
    ASSERT_TRUE(settings.SaveSettings());

    const std::string text = TempDir::Read(settings.IniPath);
    EXPECT_NE(text.find("SNAddress=-2147483648\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NextSN=-1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FWUpdateFlag"), std::string::npos) << text;
    EXPECT_EQ(text.find("ProgramSpeed"), std::string::npos) << text;
    const qz::platform::IniFile ini(settings.IniPath);
    EXPECT_EQ(ini.GetInt("OnlineLoader", "InitReset", -1), 1);
    EXPECT_EQ(ini.GetInt("OnlineLoader", "ReadProtect", -1), 0);
    EXPECT_EQ(ini.GetInt("OffLineLoader", "ReadProtect", -1), 1);

    int32_t resetFlag = 0;
    ZorvekSettings reloaded(dir.Path().string(), {&resetFlag, nullptr});
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.ConnectInterface, "JTAG");
    EXPECT_EQ(reloaded.ConnectSpeed, "2000 kHz");
    EXPECT_EQ(reloaded.SNAddress, 0x80000000u);
    EXPECT_EQ(reloaded.NextSN, 0xFFFFFFFFu);
    //                                 off...           speed  on  sn addr        next        inc erase rbc
    EXPECT_EQ(Numbers(reloaded),
              (std::vector<int64_t>{1, 1, 50000, 1, 3, 0, 1, 0x80000000, 0xFFFFFFFF, 3, 0, 1,
                                    // init run wait fw (never written: reads 0)
                                    1, 1, 12, 0}));
    EXPECT_EQ(resetFlag, 1);
}

TEST(ZorvekSettingsTest, SaveKeepsOtherLinesAndTheUnwrittenFirmwareFlag) {
    TempDir dir;
    dir.Write("QZConfig.ini",
              "; site settings\n"
              "[connectinfo]\n"
              "FWUpdateFlag=0\n"
              "ResetBeforeConnect=1\n"
              "[Site]\n"
              "Line=3\n");
    ZorvekSettings settings(dir.Path().string());
    settings.LoadSettings();
    settings.FWUpdateFlag = 5;
    settings.ResetBeforeConnect = 0;
    ASSERT_TRUE(settings.SaveSettings());
    const std::string text = TempDir::Read(settings.IniPath);
    const std::string kept =
        "; site settings\n"
        "[connectinfo]\n"
        "FWUpdateFlag=0\n"
        "ResetBeforeConnect=0\n"
        "[Site]\n"
        "Line=3\n"
        "[Connect]\n";
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << text;
}

TEST(ZorvekSettingsTest, TypedTextsAreWrittenAsOneLine) {
    TempDir dir;
    ZorvekSettings settings(dir.Path().string());
    settings.ConnectInterface = "SWD\r\n[ConnectInfo]\r\nFWUpdateFlag=1";
    settings.ConnectSpeed = "2000\nkHz";
    ASSERT_TRUE(settings.SaveSettings());
    const std::string text = TempDir::Read(settings.IniPath);
    EXPECT_NE(text.find("\nConnectInterface=SWD[ConnectInfo]FWUpdateFlag=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nConnectSpeed=2000kHz\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nFWUpdateFlag"), std::string::npos) << text;

    ZorvekSettings reloaded(dir.Path().string());
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.ConnectSpeed, "2000kHz");
    EXPECT_EQ(reloaded.FWUpdateFlag, 0);
}

TEST(ZorvekSettingsTest, LongTextsAreReadUpTo1023Characters) {
    TempDir dir;
    dir.Write("QZConfig.ini", "[Connect]\nConnectSpeed=" + std::string(2000, '9') + "\n");
    ZorvekSettings settings(dir.Path().string());
    EXPECT_EQ(settings.ConnectSpeed, std::string(1023, '9'));
}

}  // namespace
