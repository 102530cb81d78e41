/*
 * Gives the CPU time of the process less that of chosen threads, and the peak heap of one thread
 * between a start and a stop. The CPU side reads the process clock and the per-thread files under
 * /proc. The heap side is a set of counters that the allocation functions feed through Allocated
 * and Released; the tag that the first returns must be kept with the block and handed to the
 * second.
 */
#include "bench/host_usage.h"

#include <dirent.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace qz::bench {

namespace {

std::atomic<bool> gCountingLinked{false};
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gPeak{0};
std::atomic<uint32_t> gWindow{0};
thread_local bool tCounting = false;

// A thread's CPU time in seconds: schedstat's run time in ns, or stat's ticks where schedstat
// is missing; 0 for a thread that has gone.
double ThreadCpuSeconds(pid_t tid) {
    const std::string dir = "/proc/self/task/" + std::to_string(tid) + "/";
    if (std::FILE* f = std::fopen((dir + "schedstat").c_str(), "r")) {
        unsigned long long ns = 0;
        const bool read = std::fscanf(f, "%llu", &ns) == 1;
        std::fclose(f);
        if (read) {
            return static_cast<double>(ns) * 1e-9;
        }
    }
    std::FILE* f = std::fopen((dir + "stat").c_str(), "r");
    if (f == nullptr) {
        return 0;
    }
    // One byte is held back from the read, so the text always ends in a zero for the string
    // functions.
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    // Fields 14 and 15 (utime, stime) follow the command name's closing parenthesis.
    const char* after = std::strrchr(line, ')');
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (n == 0 || after == nullptr ||
        std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
            2) {
        return 0;
    }
    // Clock ticks to seconds: 250 ticks at 100 per second are 2.5.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

std::vector<pid_t> ThreadIds() {
    std::vector<pid_t> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
            }
        }
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<pid_t> NewThreads(const std::vector<pid_t>& before, const std::vector<pid_t>& after) {
    std::vector<pid_t> added;
    for (pid_t id : after) {
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            added.push_back(id);
        }
    }
    return added;
}

double CpuSecondsExcept(const std::vector<pid_t>& excluded) {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    for (pid_t id : excluded) {
        // An excluded thread must still be running here: one that has gone reads as 0, while the
        // process clock keeps the time it used.
        seconds -= ThreadCpuSeconds(id);
    }
    return seconds;
}

void HeapCountStart() {
    gHeld = 0;
    gPeak = 0;
    // A new number for each window keeps blocks from an earlier one from being taken off this one.
    // The first is 1, which leaves 0 to mark a block that was not counted.
    ++gWindow;
    tCounting = true;
}

HeapWindow HeapCountStop() {
    tCounting = false;
    return {gCountingLinked.load(), static_cast<uint64_t>(std::max<int64_t>(0, gPeak.load()))};
}

namespace heap_counting {

void Enable() {
    gCountingLinked = true;
}

uint32_t Allocated(uint64_t bytes) {
    if (!tCounting) {
        return 0;
    }
    const int64_t held = gHeld += static_cast<int64_t>(bytes);
    int64_t peak = gPeak.load();
    // A failed exchange loads the current peak into peak, so the loop ends once the stored peak is
    // at least held.
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
    return gWindow.load();
}

void Released(uint64_t bytes, uint32_t tag) {
    // The tag decides, not the calling thread, so a counted block released on another thread is
    // still taken off.
    if (tag != 0 && tag == gWindow.load()) {
        gHeld -= static_cast<int64_t>(bytes);
    }
}

}  // namespace heap_counting

}  // namespace qz::bench
