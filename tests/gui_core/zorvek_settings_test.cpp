/*
 * Runs the settings object against a real directory: a test writes an ini file or leaves it out,
 * constructs the object, usually loads, changes members, saves, then checks the members or the
 * file's text. The constructor already reads the file but afterwards puts some members back to
 * start values, so a test that wants the file's own values calls LoadSettings once more. Saving
 * edits the existing file instead of replacing it, which is why text comparisons matter as much as
 * reading back. Temporary directories keep one case's file from reaching the next.
 */
#include "gui/core/zorvek_settings.h"

#include <gtest/gtest.h>

#include "../support/temp_dir.h"
#include "platform/ini_file.h"

namespace {

using qz::test_support::TempDir;

// Compared as a whole string, so section order, key order, spelling and the final line end all
// count. ReadProtect occurs in two sections with separate values. FWUpdateFlag and ProgramSpeed
// are left out because a save does not write them.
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
    // The expected lists match by position, so a member added or moved here shifts all of them.
    // Widening to 64 bits keeps the unsigned members positive: 0xFFFFFFFF stays 4294967295 and
    // does not turn into -1. The two connection texts are not numbers and are compared separately.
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
    // A load that finds a file sets this to 1 when FWUpdateFlag reads 0. The 1 and the 7 above are
    // still there after the load below, which shows that without a file neither variable is
    // touched.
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

// Missing keys take the values the program has without a file: the serial number and its
// increment 1 (never an increment of 0), the wait 5 s, the interface and speed their defaults.
TEST(ZorvekSettingsTest, FileWithOnlyInitResetGivesDefaultsOfTheFileTableAfterStartUp) {
    TempDir dir;
    // The section is spelled OnLineLoader here while a save writes OnlineLoader, so InitReset is
    // found only if section names are matched without regard to case.
    dir.Write("QZConfig.ini", "[OnLineLoader]\nInitReset=1\n");
    int32_t resetFlag = 7;
    // Starts at 0 so that the 1 expected at the end can only come from the load.
    int32_t checkFirmware = 0;
    ZorvekSettings settings(dir.Path().string(), {&resetFlag, &checkFirmware});
    // The constructor's resets, then the frame's load brings the file's values back.
    EXPECT_EQ(settings.InitReset, 0);
    // An absent FWUpdateFlag reads as 0, so this 1 is set by the constructor after its own read.
    EXPECT_EQ(settings.FWUpdateFlag, 1);
    settings.LoadSettings();
    EXPECT_EQ(settings.ConnectInterface, "SWD");
    EXPECT_EQ(settings.ConnectSpeed, "10000 kHz");
    //                                 off...        speed  on  sn addr next inc erase rbc init run wait fw
    EXPECT_EQ(Numbers(settings), (std::vector<int64_t>{0, 0, 0, 0, 3, 0, 0, 0, 1, 1, 1, 0, 1, 0, 5, 0}));
    EXPECT_EQ(resetFlag, 0);
    EXPECT_EQ(checkFirmware, 1);  // FWUpdateFlag absent reads 0: check the probe's firmware
}

// The values differ from the defaults wherever that helps, so a key that is not saved or not read
// shows up as its default after the reload.
TEST(ZorvekSettingsTest, EveryStoredKeyReadsBackAfterASave) {
    TempDir dir;
    ZorvekSettings settings(dir.Path().string());
    settings.ConnectInterface = "JTAG";
    settings.ConnectSpeed = "2000 kHz";
    settings.ResetBeforeConnect = 1;
    // Kept different from OfflineReadProtect below: both are stored under the key name
    // ReadProtect, and equal values would hide a mix-up of the sections.
    settings.OnlineReadProtect = 0;
    settings.InitReset = 1;
    settings.RunAfterDownload = 1;
    settings.ProgramSN = 1;
    settings.EraseSN = 0;
    // The file holds signed decimal numbers, so the top bit makes the text negative: 0x80000000 is
    // written as -2147483648 and 0xFFFFFFFF as -1. The reload must turn them back into the same
    // unsigned values.
    settings.SNAddress = 0x80000000u;
    settings.NextSN = 0xFFFFFFFFu;
    settings.SNIncrementValue = 3;
    settings.WaitTime = 12;
    settings.OfflineReadProtect = 1;
    settings.OfflineDownloadLimitFlag = 1;
    settings.OfflineDownloadLimitValue = 50000;
    settings.OffLineLoaderEraseOption = 1;
    settings.FWUpdateFlag = 0;
    // Not stored, so the reloaded object shows the constructor's 3 and not this 1.
    settings.ProgramSpeed = 1;
    ASSERT_TRUE(settings.SaveSettings());

    const std::string text = TempDir::Read(settings.IniPath);
    EXPECT_NE(text.find("SNAddress=-2147483648\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NextSN=-1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FWUpdateFlag"), std::string::npos) << text;
    EXPECT_EQ(text.find("ProgramSpeed"), std::string::npos) << text;
    // Read through the plain ini reader, so that an error made alike in saving and loading
    // settings cannot cancel itself out. The fallback -1 tells a missing key from a stored 0.
    const qz::platform::IniFile ini(settings.IniPath);
    EXPECT_EQ(ini.GetInt("OnlineLoader", "InitReset", -1), 1);
    EXPECT_EQ(ini.GetInt("OnlineLoader", "ReadProtect", -1), 0);
    EXPECT_EQ(ini.GetInt("OffLineLoader", "ReadProtect", -1), 1);

    int32_t resetFlag = 0;
    // Either target may be null; here only the reset flag is handed out, and it receives the
    // stored ResetBeforeConnect of 1.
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

// ResetBeforeConnect must change from 1 to 0 on its own line inside the lower-case section,
// without a second ConnectInfo section appearing. The member value 5 must not reach the
// FWUpdateFlag line.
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
    // Only the beginning is compared: sections the file lacked are appended after the existing
    // ones, starting with Connect.
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << text;
}

TEST(ZorvekSettingsTest, TypedTextsAreWrittenAsOneLine) {
    TempDir dir;
    ZorvekSettings settings(dir.Path().string());
    // Written with its line breaks, this text would become a section header and a key of its own
    // in the file. Dropping just the CR and LF characters leaves SWD[ConnectInfo]FWUpdateFlag=1 as
    // one value.
    settings.ConnectInterface = "SWD\r\n[ConnectInfo]\r\nFWUpdateFlag=1";
    settings.ConnectSpeed = "2000\nkHz";
    ASSERT_TRUE(settings.SaveSettings());
    const std::string text = TempDir::Read(settings.IniPath);
    EXPECT_NE(text.find("\nConnectInterface=SWD[ConnectInfo]FWUpdateFlag=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nConnectSpeed=2000kHz\n"), std::string::npos) << text;
    // The leading line end matters: the name does occur inside the ConnectInterface value and must
    // only not begin a line.
    EXPECT_EQ(text.find("\nFWUpdateFlag"), std::string::npos) << text;

    ZorvekSettings reloaded(dir.Path().string());
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.ConnectSpeed, "2000kHz");
    EXPECT_EQ(reloaded.FWUpdateFlag, 0);
}

// A missing or empty interface or speed reads as its default and is saved so, never empty.
TEST(ZorvekSettingsTest, MissingConnectTextsLoadAndSaveTheirDefaults) {
    const struct {
        const char* name;
        const char* file;
        const char* interface;
        const char* speed;
    } cases[] = {
        {"no Connect section", "[OnlineLoader]\nWaitTime=7\n", "SWD", "10000 kHz"},
        {"no keys", "[Connect]\n[OnlineLoader]\nWaitTime=7\n", "SWD", "10000 kHz"},
        {"empty values", "[Connect]\nConnectInterface=\nConnectSpeed=  \n", "SWD", "10000 kHz"},
        {"speed only", "[Connect]\nConnectSpeed=2000 kHz\n", "SWD", "2000 kHz"},
        {"both", "[connect]\nConnectInterface=JTAG\nConnectSpeed=500 kHz\n", "JTAG", "500 kHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, since the save at the end of a row would otherwise supply
        // the next one's texts.
        TempDir dir;
        dir.Write("QZConfig.ini", c.file);
        ZorvekSettings settings(dir.Path().string());
        settings.LoadSettings();
        EXPECT_EQ(settings.ConnectInterface, c.interface);
        EXPECT_EQ(settings.ConnectSpeed, c.speed);
        ASSERT_TRUE(settings.SaveSettings());
        const qz::platform::IniFile ini(settings.IniPath);
        // The fallback "?" makes a key missing from the file fail here instead of passing as a
        // default.
        EXPECT_EQ(ini.GetString("Connect", "ConnectInterface", "?"), c.interface);
        EXPECT_EQ(ini.GetString("Connect", "ConnectSpeed", "?"), c.speed);
    }
    // Emptied in memory (a pane that showed nothing), still saved as the defaults.
    TempDir dir;
    ZorvekSettings settings(dir.Path().string());
    settings.ConnectInterface.clear();
    // Empty only once its line breaks are removed, so the default has to be chosen after that
    // step, not before.
    settings.ConnectSpeed = "\r\n";
    ASSERT_TRUE(settings.SaveSettings());
    const qz::platform::IniFile ini(settings.IniPath);
    EXPECT_EQ(ini.GetString("Connect", "ConnectInterface", "?"), "SWD");
    EXPECT_EQ(ini.GetString("Connect", "ConnectSpeed", "?"), "10000 kHz");
}

// The serial-number keys take only plain decimal numbers: anything else is refused with a message
// naming the key and the file, the member keeps its value, and the key's line stays in the file
// until the member is given a value of its own.
TEST(ZorvekSettingsTest, SerialNumberKeysThatAreNotDecimalAreRefused) {
    // Accepted numbers run from -2147483648 to 4294967295, and the refused rows 4294967296 and
    // -2147483649 lie one step outside. Negative numbers are taken as the same 32 bits, so -1
    // gives 0xFFFFFFFF. Blanks around a number are allowed, and an empty value counts as missing:
    // NextSN then becomes 1 without a refusal.
    const struct {
        const char* key;
        const char* text;
        bool refused;
        uint32_t value;  // read, when not refused
    } cases[] = {
        {"NextSN", "abc", true, 0},
        {"NextSN", "0x10", true, 0},
        {"NextSN", "12kHz", true, 0},
        {"NextSN", "4294967296", true, 0},
        {"NextSN", "-2147483649", true, 0},
        {"NextSN", "-", true, 0},
        {"NextSN", "16", false, 16},
        {"NextSN", " 42 ", false, 42},
        {"NextSN", "-1", false, 0xFFFFFFFF},
        {"NextSN", "4294967295", false, 0xFFFFFFFF},
        {"NextSN", "", false, 1},
        {"SNIncrementValue", "1e3", true, 0},
        {"SNAddress", "0x0800F000", true, 0},
        {"SNAddress", "-2147483648", false, 0x80000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        TempDir dir;
        const std::string line = std::string(c.key) + "=" + c.text;
        dir.Write("QZConfig.ini", "[OnlineLoader]\nProgramSN=1\n" + line + "\n");
        ZorvekSettings settings(dir.Path().string());
        // 9 is neither a default nor a value in the table, so it shows whether the load wrote the
        // member. Being set before the load, it counts as the value kept, not as a new one that
        // would lift the refusal.
        settings.NextSN = 9;
        settings.SNIncrementValue = 9;
        settings.SNAddress = 9;
        settings.LoadSettings();
        const uint32_t held = std::string(c.key) == "NextSN"             ? settings.NextSN
                              : std::string(c.key) == "SNIncrementValue" ? settings.SNIncrementValue
                                                                         : settings.SNAddress;
        EXPECT_EQ(settings.SerialNumberKeysRefused(), c.refused);
        if (!c.refused) {
            EXPECT_EQ(held, c.value);
            EXPECT_TRUE(settings.LoadRefusals().empty());
            continue;
        }
        EXPECT_EQ(held, 9u) << "the member keeps its value";
        // The constructor has already met the same bad line, yet exactly one message is expected:
        // a repeated load must not add a second copy.
        EXPECT_EQ(settings.LoadRefusals(),
                  std::vector<std::string>{line + " in " + settings.IniPath +
                                           " is not a decimal number: no serial number is written until "
                                           "it is corrected."});
        // A refused key does not make the save fail; its line is left as it was.
        ASSERT_TRUE(settings.SaveSettings());
        EXPECT_NE(TempDir::Read(settings.IniPath).find("\n" + line + "\n"), std::string::npos)
            << "not overwritten with a number the file never held";
    }

    // Given a value of its own (the configuration dialog), the key is written and no longer refused.
    TempDir dir;
    dir.Write("QZConfig.ini", "[OnlineLoader]\nNextSN=abc\n");
    ZorvekSettings settings(dir.Path().string());
    settings.LoadSettings();
    ASSERT_TRUE(settings.SerialNumberKeysRefused());
    settings.NextSN = 500;
    // No load or save lies between the assignment and this call: the changed member alone ends the
    // refusal.
    EXPECT_FALSE(settings.SerialNumberKeysRefused());
    ASSERT_TRUE(settings.SaveSettings());
    const qz::platform::IniFile ini(settings.IniPath);
    EXPECT_EQ(ini.GetInt("OnlineLoader", "NextSN", 0), 500);
}

TEST(ZorvekSettingsTest, LongTextsAreReadUpTo1023Characters) {
    TempDir dir;
    dir.Write("QZConfig.ini", "[Connect]\nConnectSpeed=" + std::string(2000, '9') + "\n");
    ZorvekSettings settings(dir.Path().string());
    // Checked without calling LoadSettings, so the constructor's own read is what cuts the text.
    // The 977 characters beyond the limit are dropped, and the rest is kept instead of falling
    // back to the default speed.
    EXPECT_EQ(settings.ConnectSpeed, std::string(1023, '9'));
}

}  // namespace
