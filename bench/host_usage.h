// What the host spends on an operation, apart from the in-process simulator: CPU time of the
// process less that of the simulator's threads (so a library thread would count, the simulated
// probe would not), and the heap the measuring thread holds at its peak (counted only in a program
// that links heap_counting_new.cpp, as qz_bench does).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace qz::bench {

// The process's threads now.
std::vector<pid_t> ThreadIds();
// The threads in `after` that were not in `before` (the ones a component started between them).
std::vector<pid_t> NewThreads(const std::vector<pid_t>& before, const std::vector<pid_t>& after);

// CPU seconds of the whole process less those of `excluded` threads.
double CpuSecondsExcept(const std::vector<pid_t>& excluded);

// Heap held by allocations the calling thread made while counting, and its peak.
struct HeapWindow {
    bool counted = false;    // the allocation functions count (qz_bench)
    uint64_t peakBytes = 0;  // the most held at once beyond what was held at the start
};
// Starts counting the calling thread's allocations from zero.
void HeapCountStart();
// Stops counting and returns the window's peak.
HeapWindow HeapCountStop();

// For the counting allocation functions: an allocation made while its thread counts gets the
// window's tag (0: not counted), and only a release with the current window's tag is taken off.
namespace heap_counting {
void Enable();
uint32_t Allocated(uint64_t bytes);
void Released(uint64_t bytes, uint32_t tag);
}  // namespace heap_counting

}  // namespace qz::bench
