#include "platform/crash_report.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../support/calendar_time.h"
#include "../support/temp_dir.h"

namespace {

using qz::platform::CrashReportFileName;
using qz::test_support::TempDir;

constexpr const char* kPrefix = "Zorvek_";

std::string NameAt(time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return CrashReportFileName(kPrefix, local);
}

// Forks a child that installs the handler for `folder` and then runs `crash`; returns the wait
// status. The child makes no core file, whatever the system's settings.
int CrashInChild(const std::string& folder, void (*crash)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (!qz::platform::InstallCrashReport(folder, kPrefix))
            ::_exit(3);
        crash();
        ::_exit(4);
    }
    int status = 0;
    // A hang guard only: the child ends at once unless the handler itself hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// A page no one may touch, mapped at start-up so that parent and child share its address: writing
// to it is a real fault, at an address the report must name.
volatile int* const gForbiddenPage =
    static_cast<volatile int*>(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
void WriteToForbiddenPage() {
    *gForbiddenPage = 1;
}
volatile int gNeverReached = -1;
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == gNeverReached)
        return 0;
    return Recurse(depth + 1) + frame[0];
}
// Overflows the stack of a thread that has its own alternate stack.
void OverflowAThreadStack() {
    std::thread worker([] {
        qz::platform::InstallCrashStackOnThisThread();
        Recurse(0);
    });
    worker.join();
}
void Abort() {
    std::abort();
}

TEST(CrashReportTest, NameIsPrefixDateAndTime) {
    const std::tm t = qz::test_support::CalendarTime(2025, 7, 15, 9, 5, 3);
    EXPECT_EQ(CrashReportFileName(kPrefix, t), "Zorvek_20250715-090503.dmp");
}

TEST(CrashReportTest, CrashLeavesAReportNamedAfterItsSecondThenEndsByTheSignal) {
    const struct {
        void (*crash)();
        int signal;
        const char* name;
    } cases[] = {{WriteToForbiddenPage, SIGSEGV, "SIGSEGV"},
                 {Abort, SIGABRT, "SIGABRT"},
                 {OverflowAThreadStack, SIGSEGV, "SIGSEGV"}};
    for (const auto& c : cases) {
        TempDir dir;
        const time_t before = ::time(nullptr);
        const int status = CrashInChild(dir.Path().string(), c.crash);
        const time_t after = ::time(nullptr);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        std::string report;
        for (time_t t = before; t <= after && report.empty(); ++t) {
            if (std::filesystem::exists(dir / NameAt(t)))
                report = TempDir::Read(dir / NameAt(t));
        }
        ASSERT_FALSE(report.empty()) << c.name;
        EXPECT_NE(report.find(std::string("(") + c.name + ")"), std::string::npos) << report;
        if (c.crash == WriteToForbiddenPage) {
            char address[40];
            std::snprintf(address, sizeof(address), "address: 0x%016jx\n",
                          static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(gForbiddenPage)));
            EXPECT_NE(report.find(address), std::string::npos) << report;
        }
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos) << report;
        EXPECT_GT(report.size(), report.find("backtrace:\n") + 11) << "no frames: " << report;
    }
}

TEST(CrashReportTest, PlantedFilesAndLinksUnderTheNameAreNeitherReplacedNorFollowed) {
    TempDir dir;
    const std::string outside = dir.Write("outside.txt", "outside");
    const time_t start = ::time(nullptr);
    // Every name from a little before now to well after (a hang guard's worth of seconds).
    for (time_t t = start - 2; t <= start + 300; ++t) {
        if (t % 2 == 0)
            dir.Write(NameAt(t), "planted");
        else
            std::filesystem::create_symlink(outside, dir / NameAt(t));
    }
    const int status = CrashInChild(dir.Path().string(), WriteToForbiddenPage);
    const time_t after = ::time(nullptr);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(TempDir::Read(outside), "outside");

    std::string report;
    for (time_t t = start - 2; t <= start + 300; ++t) {
        if (t % 2 == 0)
            EXPECT_EQ(TempDir::Read(dir / NameAt(t)), "planted");
        else
            EXPECT_TRUE(std::filesystem::is_symlink(dir / NameAt(t)));
        if (t >= start && t <= after) {
            std::string spare = NameAt(t);
            spare.insert(spare.size() - 4, "-1");
            if (std::filesystem::exists(dir / spare))
                report = TempDir::Read(dir / spare);
        }
    }
    EXPECT_NE(report.find("(SIGSEGV)"), std::string::npos) << "no report beside the planted names";
}

}  // namespace
