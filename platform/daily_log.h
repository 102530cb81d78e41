// The daily log: one text file per day in the folder "Log" beside the program, one line per event,
// "[YYYY-MM-DD hh:mm:ss.mmm] [ INFO  ] text" and CR LF. Each line opens, appends to and closes the
// file, so no handle stays open between lines. A line that cannot be written is dropped: logging
// never stops its caller.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>
#include <string_view>

namespace qz::platform {

enum class LogLevel { Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Longest text of one line; longer texts are cut.
inline constexpr size_t kMaxLogTextChars = 2047;

// The level's tag, ending in one blank: "[ DEBUG ] ", "[ INFO  ] ", "[ WARN ] ", "[ ERROR ] ".
const char* LogLevelTag(LogLevel level);

// "YYYY-MM-DD hh:mm:ss.mmm" of a local time.
std::string FormatLogTimestamp(const std::tm& local, int milliseconds);
// The current local time in that form.
std::string LogTimestamp();
// A whole line: "[" timestamp "] " tag text CR LF, the text cut at kMaxLogTextChars.
std::string FormatLogLine(LogLevel level, std::string_view text, std::string_view timestamp);

// "<programFolder>/Log" ("Log" when the folder is unknown), created (one level) when missing.
std::string GetLogDirectory(const std::string& programFolder);
// "YYYY-MM-DD.log" of a local date, and of today.
std::string LogFileNameFor(const std::tm& local);
std::string GetLogFileName();

class DailyLog {
public:
    // Logs beside the running program.
    DailyLog();
    // Logs into "<programFolder>/Log" (tests and programs that keep their files elsewhere).
    explicit DailyLog(std::string programFolder);

    // Fixes the file to today's: lines go there until the next Init, past midnight too. False
    // when the Log folder could not be made (lines are then dropped).
    bool Init();
    const std::string& LogPath() const { return logPath_; }

    // Appends one line; false when it was dropped (no Init yet, or the file cannot be opened or
    // written). A symbolic link in the file's place is not followed.
    bool LogLine(LogLevel level, std::string_view text);
    // printf-style texts at Info and Error level.
    bool LogInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool LogFormatted(LogLevel level, const char* format, va_list args);

    std::string programFolder_;
    std::string logPath_;
};

// Where diagnosis traces go: nowhere.
inline void TraceSink(std::string_view) {}

}  // namespace qz::platform
