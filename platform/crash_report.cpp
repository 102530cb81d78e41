/*
 * Writes a text report when a fatal signal hits the process, then lets the signal take its default
 * action. Installation stores the folder, prefix and UTC offset in globals, loads the unwinder and
 * only then registers the handler, which reads those globals without allocating. The handler
 * converts the time to a calendar date, creates a file named after it, and writes the signal
 * details and a backtrace. The alternate signal stack belongs to one thread, so other threads must
 * set up their own to have the handler run on one.
 */
#include "platform/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/fd_io.h"

namespace qz::platform {

namespace {

// Everything the handler needs is prepared at installation: the handler itself calls only
// functions that are safe in a signal handler (open, write, close, time, sigaction, raise, and
// backtrace once it has been loaded).
constexpr size_t kMaxPrefixChars = 64;
constexpr int kMaxFrames = 64;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

// Both strings are filled before the handler is registered. An empty folder makes the report path
// relative to the working directory.
char gFolder[PATH_MAX];
char gPrefix[kMaxPrefixChars + 1];
// Local time = UTC + this, taken at installation: localtime_r takes a lock, which the crashed
// thread may hold. A change of daylight-saving time since then shifts the name by that hour.
long gUtcOffsetSeconds = 0;
// Set by the first crash and not cleared again.
std::atomic<bool> gReporting{false};

// A fixed buffer of text, written out when full and at the end.
class ReportText {
public:
    explicit ReportText(int fd) : fd_(fd) {}
    ~ReportText() { Flush(); }
    ReportText& operator<<(const char* text) {
        while (*text != '\0')
            Put(*text++);
        return *this;
    }
    // Digits come out lowest first and are then emitted in reverse: 7 with minDigits 2 stores '7',
    // '0' and prints "07". The do loop makes zero print as "0", and 24 places hold the 20 digits
    // of the largest 64-bit value.
    void Decimal(uint64_t value, int minDigits = 1) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || n < minDigits);
        while (n > 0)
            Put(digits[--n]);
    }
    // Prints all 16 digits, leading zeros included, from the highest four bits down.
    void Hex(uint64_t value) {
        *this << "0x";
        for (int shift = 60; shift >= 0; shift -= 4)
            Put("0123456789abcdef"[(value >> shift) & 0xF]);
    }
    void Flush() {
        WriteAll(fd_, buffer_, used_);
        used_ = 0;
    }

private:
    void Put(char c) {
        // Emptying a full buffer before the store keeps used_ a valid index.
        if (used_ == sizeof(buffer_))
            Flush();
        buffer_[used_++] = c;
    }
    int fd_;
    char buffer_[512];
    size_t used_ = 0;
};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGSYS:
            return "SIGSYS";
        case SIGTRAP:
            return "SIGTRAP";
    }
    return "signal";
}

struct CivilTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Seconds since 1970-01-01 00:00 to a calendar date and time (proleptic Gregorian calendar).
CivilTime ToCivil(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a correction: -1 second gives rest
    // -1 and day 0, which become 86399 and day -1.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year.
    days += 719468;
    // An era is 400 Gregorian years, or 146097 days. The adjustment for negative days rounds the
    // quotient down, which keeps dayOfEra from 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. For 1970-01-01, dayOfEra is 135080, yearOfEra 369 and
    // dayOfYear 306; mp is then 10, which gives day 1 and month 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    CivilTime t{};
    t.day = dayOfYear - (153 * mp + 2) / 5 + 1;
    t.month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the counted year, so they belong to the next calendar year: 369 +
    // 4 * 400 + 1 = 1970.
    t.year = static_cast<int64_t>(yearOfEra) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    return t;
}

// Appends `text` at `at` inside `out` (of `size` bytes, always terminated); false when cut.
bool Append(char* out, size_t size, size_t& at, const char* text) {
    while (*text != '\0') {
        // One byte stays reserved for the terminator; at must be below size on entry.
        if (at + 1 >= size) {
            out[at] = '\0';
            return false;
        }
        out[at++] = *text++;
    }
    out[at] = '\0';
    return true;
}

// Writes exactly `digits` digits, padded with zeros: 5 with 2 digits gives "05". Higher digits are
// dropped, and `digits` must stay below 24 to fit the local buffer.
void AppendNumber(char* out, size_t size, size_t& at, uint64_t value, int digits) {
    char text[24];
    text[digits] = '\0';
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[i] = static_cast<char>('0' + value % 10);
    Append(out, size, at, text);
}

// Creates the report file: the timed name, else the same with "-1" ... "-9"; -1 when none is free.
int CreateReportFile(const CivilTime& t) {
    for (int attempt = 0; attempt <= 9; ++attempt) {
        // Beyond the longest folder and prefix, the 32 spare bytes cover the separator, the
        // 15-character time, the suffix and the extension.
        char path[PATH_MAX + kMaxPrefixChars + 32];
        size_t at = 0;
        path[0] = '\0';
        if (gFolder[0] != '\0') {
            Append(path, sizeof(path), at, gFolder);
            Append(path, sizeof(path), at, "/");
        }
        Append(path, sizeof(path), at, gPrefix);
        AppendNumber(path, sizeof(path), at, static_cast<uint64_t>(t.year), 4);
        AppendNumber(path, sizeof(path), at, t.month, 2);
        AppendNumber(path, sizeof(path), at, t.day, 2);
        Append(path, sizeof(path), at, "-");
        AppendNumber(path, sizeof(path), at, t.hour, 2);
        AppendNumber(path, sizeof(path), at, t.minute, 2);
        AppendNumber(path, sizeof(path), at, t.second, 2);
        if (attempt > 0) {
            Append(path, sizeof(path), at, "-");
            AppendNumber(path, sizeof(path), at, static_cast<uint64_t>(attempt), 1);
        }
        Append(path, sizeof(path), at, ".dmp");
        // O_EXCL makes an existing name fail with EEXIST, so an earlier report is not overwritten.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a taken name is worth another attempt; a different error, such as a missing folder,
        // ends the search with -1.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The register's place in the saved context depends on the architecture; on others the report
// shows 0.
uint64_t ProgramCounter(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uc->uc_mcontext.pc;
#else
    (void)uc;
    return 0;
#endif
}

void WriteReport(int fd, int sig, const siginfo_t* info, const void* context, const CivilTime& t) {
    ReportText out(fd);
    out << "Crash report\n";
    out << "time: ";
    out.Decimal(static_cast<uint64_t>(t.year), 4);
    out << "-";
    out.Decimal(t.month, 2);
    out << "-";
    out.Decimal(t.day, 2);
    out << " ";
    out.Decimal(t.hour, 2);
    out << ":";
    out.Decimal(t.minute, 2);
    out << ":";
    out.Decimal(t.second, 2);
    out << "\nprocess: ";
    out.Decimal(static_cast<uint64_t>(::getpid()));
    out << "\nsignal: ";
    out.Decimal(static_cast<uint64_t>(sig));
    out << " (" << SignalName(sig) << "), code ";
    // The code is signed; going through 32 bits prints -6 as 4294967290 instead of a 20-digit
    // number.
    out.Decimal(static_cast<uint64_t>(static_cast<uint32_t>(info->si_code)));
    out << "\naddress: ";
    out.Hex(reinterpret_cast<uintptr_t>(info->si_addr));
    out << "\nprogram counter: ";
    out.Hex(context != nullptr ? ProgramCounter(context) : 0);
    out << "\nbacktrace:\n";
    // backtrace_symbols_fd writes straight to the descriptor, so buffered text must go out first
    // to stay above the frames. It also puts the signal details in the file before unwinding
    // starts.
    out.Flush();
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // exchange returns the old value, so one entry alone writes a report; a later one skips to the
    // default action.
    if (!gReporting.exchange(true)) {
        const CivilTime t = ToCivil(static_cast<int64_t>(::time(nullptr)) + gUtcOffsetSeconds);
        const int fd = CreateReportFile(t);
        if (fd >= 0) {
            WriteReport(fd, sig, info, context, t);
            ::close(fd);
        }
    }
    // The default action once the handler returns: the signal stays blocked until then.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

// The thread's alternate stack, released (after being switched off) when the thread ends.
struct ThreadCrashStack {
    // Stays null until InstallCrashStackOnThisThread runs on this thread.
    char* memory = nullptr;
    ~ThreadCrashStack() {
        if (memory == nullptr)
            return;
        stack_t off{};
        // Disabled before the delete, or a later signal on this thread could run on freed memory.
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        delete[] memory;
    }
};
thread_local ThreadCrashStack tCrashStack;

}  // namespace

bool InstallCrashReport(const std::string& folder, const std::string& prefix) {
    // Refused before a global changes. The folder must leave room for its terminator, which the
    // copies below include.
    if (folder.size() >= sizeof(gFolder) || prefix.size() > kMaxPrefixChars)
        return false;
    std::memcpy(gFolder, folder.c_str(), folder.size() + 1);
    std::memcpy(gPrefix, prefix.c_str(), prefix.size() + 1);

    const time_t now = ::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Seconds east of UTC: 7200 for a zone two hours ahead.
    gUtcOffsetSeconds = local.tm_gmtoff;
    // backtrace loads its unwinder on first use, which is not safe inside a handler.
    void* frame[1];
    ::backtrace(frame, 1);

    bool ok = InstallCrashStackOnThisThread();
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK lets the handler run after a stack overflow, when the normal stack has no room
    // left. SA_RESETHAND restores the default action on entry, so a repeat of the same signal ends
    // the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // The call stands before `&& ok`, so one failure does not keep the remaining signals from
    // being registered.
    for (int sig : kFatalSignals)
        ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
}

bool InstallCrashStackOnThisThread() {
    const long minimum = ::sysconf(_SC_SIGSTKSZ);
    // sysconf gives -1 when it has no value, and the 65536 minimum then applies.
    const size_t size = static_cast<size_t>(minimum > 65536 ? minimum : 65536);
    // A repeated call on the same thread reuses the memory already allocated.
    if (tCrashStack.memory == nullptr)
        tCrashStack.memory = new char[size];
    stack_t alt{};
    alt.ss_sp = tCrashStack.memory;
    alt.ss_size = size;
    return ::sigaltstack(&alt, nullptr) == 0;
}

// Builds the same name as the handler's first attempt, without the folder, but through snprintf
// and std::string, so it belongs in ordinary code. tm counts years from 1900 and months from 0:
// tm_year 100 and tm_mon 0 start the stamp with "200001".
std::string CrashReportFileName(const std::string& prefix, const std::tm& local) {
    char stamp[80];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d.dmp", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return prefix + stamp;
}

}  // namespace qz::platform
