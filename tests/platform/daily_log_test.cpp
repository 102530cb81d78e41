/*
 * Checks the line format as pure functions of a fixed calendar time, then how DailyLog treats its
 * file in a scratch folder. Init settles the path under Log, and the logging calls after it append
 * to that file and return whether the line was written. Where the real clock supplies the
 * timestamp, the file is matched by pattern or by size instead of exact text.
 */
#include "platform/daily_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../support/calendar_time.h"
#include "../support/temp_dir.h"

namespace {

using qz::platform::DailyLog;
using qz::platform::LogLevel;
using qz::test_support::TempDir;

TEST(DailyLogTest, LineIsTimestampTagTextAndCrLf) {
    const std::tm t = qz::test_support::CalendarTime(2025, 7, 15, 9, 5, 3);
    const std::string stamp = qz::platform::FormatLogTimestamp(t, 7);
    EXPECT_EQ(stamp, "2025-07-15 09:05:03.007");
    EXPECT_EQ(qz::platform::LogFileNameFor(t), "2025-07-15.log");
    // The tags differ in width: with its trailing space the WARN tag takes nine characters and the
    // other three take ten, so the text of a WARN line starts one column earlier.
    const struct {
        LogLevel level;
        const char* line;
    } cases[] = {
        {LogLevel::Debug, "[2025-07-15 09:05:03.007] [ DEBUG ] SN 5\r\n"},
        {LogLevel::Info, "[2025-07-15 09:05:03.007] [ INFO  ] SN 5\r\n"},
        {LogLevel::Warn, "[2025-07-15 09:05:03.007] [ WARN ] SN 5\r\n"},
        {LogLevel::Error, "[2025-07-15 09:05:03.007] [ ERROR ] SN 5\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qz::platform::FormatLogLine(c.level, "SN 5", stamp), c.line);
}

TEST(DailyLogTest, FirstLineMakesTheLogFolderAndTodaysFileThenAppends) {
    TempDir dir;
    DailyLog log(dir.Path().string());
    EXPECT_FALSE(log.LogInfo("before Init"));  // no file chosen yet: dropped
    // The name is taken on both sides of Init because midnight may pass between the calls; the
    // name of either day is then right.
    const std::string before = qz::platform::GetLogFileName();
    ASSERT_TRUE(log.Init());
    const std::string after = qz::platform::GetLogFileName();
    const std::string name = std::filesystem::path(log.LogPath()).filename().string();
    EXPECT_TRUE(name == before || name == after) << name;
    EXPECT_EQ(std::filesystem::path(log.LogPath()).parent_path(), dir.Path() / "Log");

    EXPECT_TRUE(log.LogInfo("Write SN %u at 0x%08X", 12u, 0x08001000u));
    EXPECT_TRUE(log.LogError("Read back %s", "failed"));
    const std::regex lines(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[ INFO  \] Write SN 12 at 0x08001000\r\n)"
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[ ERROR \] Read back failed\r\n)");
    EXPECT_TRUE(std::regex_match(TempDir::Read(log.LogPath()), lines)) << TempDir::Read(log.LogPath());
}

TEST(DailyLogTest, TextIsCutAt2047Characters) {
    TempDir dir;
    DailyLog log(dir.Path().string());
    ASSERT_TRUE(log.Init());
    const std::string longText(3000, 'a');
    ASSERT_TRUE(log.LogInfo("%s", longText.c_str()));
    ASSERT_TRUE(log.LogLine(LogLevel::Error, longText));
    const std::string text = TempDir::Read(log.LogPath());
    // "[" timestamp "] " and a tag of ten characters ("[ INFO  ] ", "[ ERROR ] ") before the text.
    const size_t lineSize = std::string("[2025-07-15 09:05:03.007] [ INFO  ] ").size() + 2047 + 2;
    ASSERT_EQ(text.size(), 2 * lineSize);
    // Offset lineSize - 3 is the last kept character of the first line, so these four characters
    // show the cut text, its CR LF and the start of the second line.
    EXPECT_EQ(text.substr(lineSize - 3, 4), "a\r\n[");
}

TEST(DailyLogTest, UnwritableLineIsDroppedAndTheCallerGoesOn) {
    TempDir dir;
    // A symbolic link planted as today's file is not followed.
    DailyLog linked(dir.Path().string());
    // Init must come first: it settles the path at which the link is then planted.
    ASSERT_TRUE(linked.Init());
    const std::string outside = dir.Write("outside.txt", "keep");
    std::filesystem::create_symlink(outside, linked.LogPath());
    EXPECT_FALSE(linked.LogInfo("one"));
    EXPECT_FALSE(linked.LogInfo("two"));
    EXPECT_EQ(TempDir::Read(outside), "keep");

    // A program folder under a regular file: no Log folder can be made (fails as root too).
    dir.Write("plain", "x");
    DailyLog underFile((dir / "plain"));
    EXPECT_FALSE(underFile.Init());
    EXPECT_FALSE(underFile.LogError("dropped"));
    EXPECT_EQ(TempDir::Read(dir / "plain"), "x");
}

}  // namespace
