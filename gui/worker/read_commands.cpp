// Commands 3 and 4: the whole flash, or a range, read in 1024-byte blocks into a new view.
#include <algorithm>
#include <new>
#include <vector>

#include "gui/worker/worker_steps.h"
#include "platform/stop_request.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

constexpr uint32_t kReadBlockBytes = 1024;

// One read into `buffer` at `offset`; false (the run failed) on a failed read or a stop.
bool ReadPiece(ProgressBlock& progress, uint32_t address, uint32_t length, std::vector<uint8_t>& buffer,
               size_t offset) {
    if (platform::StopIsRequested() || !CurrentTarget->ReadRange(address, length, buffer.data() + offset)) {
        progress.OperationFailed = 1;
        return false;
    }
    progress.Add(length);
    return true;
}

// A buffer of `size` bytes, or none (the run failed) when it cannot be had.
bool MakeBuffer(ProgressBlock& progress, uint64_t size, std::vector<uint8_t>& buffer) {
    // The view holds at most 32-bit sizes.
    if (size > UINT32_MAX) {
        progress.OperationFailed = 1;
        return false;
    }
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        progress.OperationFailed = 1;
        return false;
    }
    return true;
}

}  // namespace

void RunReadFullChip(base_thread& worker) {
    ProgressBlock& progress = *worker.Progress();
    const uint64_t size = uint64_t{CurrentTarget->FlashKB} * kReadBlockBytes;
    const uint32_t base = CurrentTarget->FlashBase;
    std::vector<uint8_t> buffer;
    if (!MakeBuffer(progress, size, buffer))
        return;
    progress.Start(static_cast<int64_t>(size));
    QZ32MCU::ReadWatchdogsScope watchdogs(*CurrentTarget);
    for (uint64_t offset = 0; offset < size; offset += kReadBlockBytes) {
        if (!ReadPiece(progress, static_cast<uint32_t>(base + offset), kReadBlockBytes, buffer, offset))
            return;
    }
    worker.Host().SetImage(imagefile::SingleImage(std::move(buffer), base));
}

void RunReadRange(base_thread& worker) {
    ProgressBlock& progress = *worker.Progress();
    const uint32_t start = worker.Inputs.readRangeStart;
    const uint32_t end = worker.Inputs.readRangeEnd;
    // An end below the start is no range: refused, nothing read.
    if (end < start) {
        progress.OperationFailed = 1;
        return;
    }
    const uint64_t size = uint64_t{end} - start + 1;
    std::vector<uint8_t> buffer;
    if (!MakeBuffer(progress, size, buffer))
        return;
    progress.Start(static_cast<int64_t>(size));
    QZ32MCU::ReadWatchdogsScope watchdogs(*CurrentTarget);
    uint64_t offset = 0;
    // The first read ends at a 1024-byte boundary (or at the end), so every later one starts on one.
    while (offset < size) {
        const uint64_t address = uint64_t{start} + offset;
        const uint64_t toBoundary = kReadBlockBytes - address % kReadBlockBytes;
        const auto length = static_cast<uint32_t>(std::min(toBoundary, size - offset));
        if (!ReadPiece(progress, static_cast<uint32_t>(address), length, buffer, offset))
            return;
        offset += length;
    }
    worker.Host().SetImage(imagefile::SingleImage(std::move(buffer), start));
}

}  // namespace qz::gui
