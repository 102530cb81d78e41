/*
 * Turns a level and a text into one stamped line and appends it to the day's file. Init must come
 * first: it makes the folder and fixes the path that LogLine later opens for each line. LogInfo
 * and LogError share LogFormatted, which expands the format into a stack buffer and hands it to
 * LogLine. The path is the only state that changes between calls, and it changes only in Init.
 */
#include "platform/daily_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/fd_io.h"
#include "platform/program_folder.h"

namespace qz::platform {

namespace {

struct LocalNow {
    std::tm tm{};
    int milliseconds = 0;
};

LocalNow Now() {
    timespec ts{};
    // One clock reading feeds both parts, so the milliseconds belong to the same second as the
    // date; 999999999 ns / 1000000 gives 999, never 1000.
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalNow now;
    localtime_r(&ts.tv_sec, &now.tm);
    now.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    return now;
}

}  // namespace

const char* LogLevelTag(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "[ DEBUG ] ";
        case LogLevel::Info:
            return "[ INFO  ] ";
        case LogLevel::Warn:
            return "[ WARN ] ";
        case LogLevel::Error:
            return "[ ERROR ] ";
    }
    // Reached only by a value outside the enum, which then gets the Info tag.
    return "[ INFO  ] ";
}

std::string FormatLogTimestamp(const std::tm& local, int milliseconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return text;
}

std::string LogTimestamp() {
    const LocalNow now = Now();
    return FormatLogTimestamp(now.tm, now.milliseconds);
}

std::string FormatLogLine(LogLevel level, std::string_view text, std::string_view timestamp) {
    std::string line = "[";
    line += timestamp;
    line += "] ";
    line += LogLevelTag(level);
    // substr clamps its count, so a shorter text passes whole and an empty one leaves just the
    // stamp, tag and line end.
    line += text.substr(0, kMaxLogTextChars);
    line += "\r\n";
    return line;
}

std::string GetLogDirectory(const std::string& programFolder) {
    // An unknown program folder means the current folder, never the root.
    const std::string folder = programFolder.empty() ? std::string("Log") : programFolder + "/Log";
    ::mkdir(folder.c_str(), 0755);  // an existing folder is fine; any other failure shows at the open
    return folder;
}

std::string LogFileNameFor(const std::tm& local) {
    char name[32];
    std::strftime(name, sizeof(name), "%Y-%m-%d.log", &local);
    return name;
}

std::string GetLogFileName() {
    return LogFileNameFor(Now().tm);
}

DailyLog::DailyLog() : DailyLog(ProgramFolder()) {}

DailyLog::DailyLog(std::string programFolder) : programFolder_(std::move(programFolder)) {}

bool DailyLog::Init() {
    const std::string folder = GetLogDirectory(programFolder_);
    // Set before the folder is checked, so even after a false return LogLine has a path and tries
    // the open again for each line.
    logPath_ = folder + "/" + GetLogFileName();
    struct stat st {};
    // stat follows links, so a link to a folder counts as the Log folder.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DailyLog::LogLine(LogLevel level, std::string_view text) {
    if (logPath_.empty())
        return false;
    // Non-blocking, so a FIFO in the file's place cannot stall the caller; only a regular file is
    // written.
    const int fd =
        ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    // Built as one string, so that stamp, text and line end normally go out in a single write at
    // the file's end.
    const std::string line = FormatLogLine(level, text, LogTimestamp());
    const bool written =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, line.data(), line.size());
    ::close(fd);
    return written;
}

bool DailyLog::LogFormatted(LogLevel level, const char* format, va_list args) {
    char text[kMaxLogTextChars + 1];  // vsnprintf cuts a longer text
    std::vsnprintf(text, sizeof(text), format, args);
    return LogLine(level, text);
}

bool DailyLog::LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool written = LogFormatted(LogLevel::Info, format, args);
    va_end(args);
    return written;
}

bool DailyLog::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool written = LogFormatted(LogLevel::Error, format, args);
    va_end(args);
    return written;
}

}  // namespace qz::platform
