// Programming, reading and erasing exports: data between a host buffer and the target's flash or
// SRAM, the erasers and the range queries a host needs to choose among them.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Zorlib.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "proglib/blank_flash_check.h"
#include "proglib/library_state.h"
#include "proglib/operation_scope.h"
#include "proglib/target_ranges.h"
#include "targets/failure_cause.h"
#include "targets/target_globals.h"

using namespace zorlib;

namespace {

// Also passed to the watchdog set-up of a read, so both work with the same chunk size.
constexpr uint32_t kReadChunkBytes = 1024;
constexpr uint32_t kHaltSettleMs = 100;
constexpr uint32_t kProgramSettleMs = 30;

const char* const kProtectedText = "The MCU is read protected, please remove read protection first!";

const uint8_t* Bytes(const char* data) {
    return reinterpret_cast<const uint8_t*>(data);
}

// Either flag is enough. Only fields of the object are looked at; the chip is not asked.
bool IsProtected(const QZ32MCU& target) {
    return target.ReadProtectRequested != 0 || target.ReadProtectActual != 0;
}

// The end of both download exports: a failure flagged by a step gives "Programming failed." (and
// the flag is cleared), otherwise "Programming successfully.".
int32_t EndDownload(OperationScope& operation, ProgressBlock& progress) {
    if (progress.OperationFailed != 0) {
        progress.OperationFailed = 0;
        return operation.Finish(0, "Programming failed.");
    }
    return operation.Finish(1, "Programming successfully.");
}

// A range the export refuses: "Please set the valid address.", then the failure end.
int32_t RefuseAddress(OperationScope& operation, ProgressBlock& progress) {
    // This text is replaced at once by the "Programming failed." of EndDownload, so a host that
    // reads the state afterwards sees only the latter.
    SetOperationState("Please set the valid address.");
    progress.OperationFailed = 1;
    return EndDownload(operation, progress);
}

// Writes outside flash straight into memory; a failed write fails the download.
int32_t DownloadToMemory(OperationScope& operation, QZ32MCU& target, const char* data, uint32_t size,
                         uint32_t address) {
    ProgressBlock& progress = *target.ProgressState;
    // A memory write is a single phase, so the progress block is told that nothing follows it.
    progress.MorePhases = 0;
    operation.Step("Program data to SRAM.", "Programming data.");
    // A failure is only flagged here. "Programming complete." is set either way, and EndDownload
    // turns the flag into the result.
    if (!target.WriteRAM(Bytes(data), size, address)) {
        progress.OperationFailed = 1;
    }
    SetOperationState("Programming complete.");
    return EndDownload(operation, progress);
}

// Halt, option bytes and the read-protection check before an erase or a download through SRAM;
// false with the text set.
bool HaltAndCheckProtection(QZ32MCU& target) {
    // Each failing step sets its own text, so callers return 0 directly; calling Finish would
    // overwrite the reason.
    if (!target.HaltCPU()) {
        SetOperationState("Halt CPU failed!");
        return false;
    }
    // The option bytes are read before the protection flags are tested, and a failed read stops
    // the operation rather than letting it go on with unconfirmed flags.
    if (!target.ReadOPTBytes()) {
        SetOperationState("Getting option bytes failed!");
        return false;
    }
    if (IsProtected(target)) {
        SetOperationState(kProtectedText);
        return false;
    }
    return true;
}

// The erase that both flash downloads may do first; false (the operation finished with the
// failure) when it fails.
bool EraseBeforeProgramming(OperationScope& operation, QZ32MCU& target, uint32_t address, uint32_t size) {
    operation.Step("Erase before programming.", "Erasing.");
    // The eraser gets the same address and size as the programming step that follows.
    if (!target.EraseRange(address, size)) {
        target.ProgressState->OperationFailed = 1;
        operation.Finish(0, "Erasing failed before programming.");
        return false;
    }
    return true;
}

// A download whose programming or verification failed: flagged, and no further phase follows.
int32_t FailProgramming(OperationScope& operation, ProgressBlock& progress, const char* text) {
    // The flag stays set on return, unlike in EndDownload, which clears it. The next download
    // resets it before its first step that can set it.
    progress.OperationFailed = 1;
    progress.MorePhases = 0;
    return operation.Finish(0, text);
}

int32_t DownloadToFlash(OperationScope& operation, QZ32MCU& target, const char* data, uint32_t size,
                        uint32_t address, int32_t eraseFirst) {
    ProgressBlock& progress = *target.ProgressState;
    // A flag left by an earlier operation would make EndDownload report failure for a download
    // that succeeded.
    progress.OperationFailed = 0;
    qz::platform::SleepMs(kHaltSettleMs);
    if (!HaltAndCheckProtection(target)) {
        return 0;
    }
    if (eraseFirst && !EraseBeforeProgramming(operation, target, address, size)) {
        return 0;
    }
    // The reset follows the erase and precedes programming, and it must leave the core halted; a
    // failure here ends the download with the range possibly already erased.
    operation.Step("Reset CPU.", "Reset CPU.");
    if (!target.ResetAndHaltCPU()) {
        return operation.Finish(0, "Reset CPU failed.");
    }
    operation.Step("Programming Data to Flash.", "Programming Data.");
    qz::platform::SleepMs(kProgramSettleMs);
    if (!target.ProgramBySRAM(Bytes(data), size, address)) {
        return FailProgramming(operation, progress, "Programming Data failed.");
    }
    operation.Step("Verifying memory data.", "Calculating memory checksum.");
    // The expected checksum is computed from the host's data, not from anything read back.
    // MemoryCheck gets the same address and size, so both sides cover the same range.
    uint32_t checksum = qz::imagefile::WordChecksum(Bytes(data), size, address);
    if (!target.MemoryCheck(address, size, checksum)) {
        return FailProgramming(operation, progress, "Verification failed.");
    }
    // Reached only after the verification has passed.
    target.ClearDebugEnable();
    return EndDownload(operation, progress);
}

// Neither halts the core nor reads the option bytes. It relies on Zorlib_DownloadWithoutSRAM
// having tested the protection flag, cleared OperationFailed and checked that the range lies in
// flash.
int32_t DownloadDirectToFlash(OperationScope& operation, QZ32MCU& target, const char* data, uint32_t size,
                              uint32_t address, int32_t eraseFirst, int32_t resetFirst) {
    ProgressBlock& progress = *target.ProgressState;
    if (eraseFirst && !EraseBeforeProgramming(operation, target, address, size)) {
        return 0;
    }
    operation.Step("Reset CPU.", "Reset CPU.");
    // The step texts above appear even when resetFirst is 0; the short-circuit then skips the
    // reset itself.
    if (resetFirst && !target.ResetCPU()) {
        return operation.Finish(0, "Reset CPU failed.");
    }
    operation.Step("Programming Data to Flash.", "Programming Data.");
    qz::platform::SleepMs(kProgramSettleMs);
    if (!target.ProgramDirect(Bytes(data), size, address)) {
        return FailProgramming(operation, progress, "Programming Data failed.");
    }
    // This path verifies nothing: the texts only mark the step.
    operation.Step("Verifying memory data.", "Calculating memory checksum.");
    SetOperationState("Programming complete.");
    return EndDownload(operation, progress);
}

// The length of the first chunk of a read: up to the next 1 KB boundary when the address is not
// on one, else a whole chunk; never more than what is left.
uint32_t ChunkLength(uint32_t address, uint32_t left) {
    // At 0x08000300 the offset in the 1 KB block is 768, so 256 bytes reach the boundary; with
    // only 100 left the result is 100. An address on a boundary has offset 0 and gives 1024.
    const uint32_t toBoundary = kReadChunkBytes - address % kReadChunkBytes;
    return std::min(toBoundary, left);
}

int32_t FailRead(OperationScope& operation, ProgressBlock& progress) {
    // Leaves the caller's *length as it was, so after a failed read it does not tell how many
    // bytes arrived.
    progress.OperationFailed = 1;
    return operation.Finish(0, "Reading failed.");
}

}  // namespace

extern "C" {

int32_t Zorlib_Download(const char* data, uint32_t address, int32_t size, int32_t eraseFirst) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Program data.", "Start the programming process.");
        QZ32MCU& target = *CurrentTarget;
        ProgressBlock& progress = *target.ProgressState;
        // Checked inside the scope, not before it, so that a host polling the state text sees
        // "Programming failed.". Null data is accepted when the size is 0.
        if (size < 0 || (size > 0 && !data)) {
            progress.OperationFailed = 1;
            return EndDownload(operation, progress);
        }
        const uint32_t length = uint32_t(size);
        // The range kind picks the path: 0 and 1 are flash and go through the SRAM routine,
        // everything else is written as plain memory unless it touches flash.
        const int32_t kind = target.GetRangeKind(address, length);
        if (kind == 0 || kind == 1) {
            return DownloadToFlash(operation, target, data, length, address, eraseFirst);
        }
        // Kind 3 alone is no reason to refuse: a range that lies wholly outside the flash still
        // goes on to the memory write.
        if (kind == 3 && OverlapsFlash(target, address, length)) {
            // Part of the range is flash: a raw memory write there would not program it.
            return RefuseAddress(operation, progress);
        }
        progress.OperationFailed = 0;
        return DownloadToMemory(operation, target, data, length, address);
    });
}

int32_t Zorlib_DownloadWithoutSRAM(const char* data, uint32_t address, uint32_t size, int32_t eraseFirst,
                                   int32_t resetFirst) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Program data.", "Start the programming process.");
        QZ32MCU& target = *CurrentTarget;
        ProgressBlock& progress = *target.ProgressState;
        // Everything below the SRAM base is treated as the flash side, so an address there must
        // pass the flash limits or be refused.
        const bool flashSide = address < target.SRAMBase;
        if (flashSide && address > target.FlashEnd) {
            return operation.Finish(0, "Please set the valid address.");
        }
        if (target.ReadProtectRequested != 0) {
            return operation.Finish(0, "The MCU is read protected.");
        }
        // Cleared before the checks below, since each of them may set it and EndDownload reads it.
        progress.OperationFailed = 0;
        if (size > 0 && !data) {
            progress.OperationFailed = 1;
            return EndDownload(operation, progress);
        }
        // The whole range lies in the flash or in the SRAM, or is refused: nothing is cut.
        if (flashSide) {
            // The start was tested against the flash end above; here the lower limit and the end
            // of the range are tested. FlashEnd is the last valid flash address, not one past it.
            if (address < target.FlashBase || RangeEnd(address, size) > uint64_t(target.FlashEnd)) {
                return RefuseAddress(operation, progress);
            }
            return DownloadDirectToFlash(operation, target, data, size, address, eraseFirst, resetFirst);
        }
        // Only a range that starts inside the SRAM is held to the SRAM end. A start above it
        // passes this test and is written as plain memory.
        if (address <= target.SRAMEnd && RangeEnd(address, size) > uint64_t(target.SRAMEnd)) {
            return RefuseAddress(operation, progress);
        }
        return DownloadToMemory(operation, target, data, size, address);
    });
}

int32_t Zorlib_Write(const char* data, uint32_t address, int32_t* length, int32_t accessMode) {
    if (!CurrentTarget || !length || *length < 0 || (*length > 0 && !data)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        qz::targets::ClearFailureCause();  // no operation scope here: a write is an operation of its own
        QZ32MCU& target = *CurrentTarget;
        uint32_t count = uint32_t(*length);
        // Bytes in the main flash must lie within one page.
        if (count > 0 && OverlapsMainFlash(target, address, count) &&
            !WithinOnePage(target, address, count)) {
            // Records the cause, so that the 0 returned here comes with a reason for
            // Zorlib_GetLastFailureCause.
            qz::targets::NoteFailure(target.FlashGeometryFailure);
            return 0;
        }
        // The result is passed on unchanged, since 2 and 1 both mean success. The limit to
        // INT32_MAX below keeps the count from turning negative in the caller's signed length.
        const int32_t result = target.WriteBytes(Bytes(data), address, count, accessMode);
        *length = int32_t(std::min<uint32_t>(count, uint32_t(INT32_MAX)));
        return result;
    });
}

int32_t Zorlib_Read(uint8_t* buffer, uint32_t address, int32_t* length) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Read data", "Start the reading process.");
        QZ32MCU& target = *CurrentTarget;
        ProgressBlock& progress = *target.ProgressState;
        if (!length || *length < 0 || (*length > 0 && !buffer)) {
            return FailRead(operation, progress);
        }
        uint32_t count = uint32_t(*length);
        // Only a start inside the flash or the SRAM is clamped; a range that starts elsewhere is
        // read at the length asked for.
        if (address >= target.FlashBase && address <= target.FlashEnd &&
            RangeEnd(address, count) > uint64_t(target.FlashEnd)) {
            // "Reading..." replaces this text shortly after, so the lasting sign of a shortened
            // read is the smaller *length.
            SetOperationState("Read range size is over the Flash size.");
            // The end address is inclusive, hence the 1. With a flash end of 0x0801ffff and a
            // start of 0x0801ff00, 256 bytes remain.
            count = target.FlashEnd - address + 1;
        }
        if (address >= target.SRAMBase && address <= target.SRAMEnd &&
            RangeEnd(address, count) > uint64_t(target.SRAMEnd)) {
            SetOperationState("Read range size is over the SRAM size.");
            count = target.SRAMEnd - address + 1;
        }
        SetOperationState("Reading...");
        // Must follow the clamping: the total given here has to equal the sum of the chunks added
        // in the loop.
        progress.Start(count);
        // The watchdogs are set up once for the whole read; the free watchdog is still fed
        // after every chunk.
        QZ32MCU::ReadWatchdogsScope watchdogs(target, address, count, kReadChunkBytes);
        // A read of 3000 bytes from 0x20000300 takes chunks of 256, 1024, 1024 and 696: the first
        // reaches a 1 KB boundary, the next ones start on one, and the last takes what is left.
        uint32_t done = 0;
        while (done < count) {
            const uint32_t chunk = ChunkLength(address + done, count - done);
            // When a chunk fails, the chunks before it are already in the caller's buffer, but the
            // read as a whole counts as failed.
            if (!target.ReadRange(address + done, chunk, buffer + done)) {
                return FailRead(operation, progress);
            }
            done += chunk;
            progress.Add(chunk);
        }
        *length = int32_t(count);
        return operation.Finish(1, "Reading successfully.");
    });
}

int32_t Zorlib_EasyRead(uint8_t* buffer, uint32_t address, int32_t* length) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Read data", "Start the reading process.");
        ProgressBlock& progress = *CurrentTarget->ProgressState;
        if (!length || *length < 0 || (*length > 0 && !buffer)) {
            return FailRead(operation, progress);
        }
        // The range goes to the target in one call, and *length is only read, so the caller must
        // keep the range inside readable memory.
        if (!CurrentTarget->ReadRange(address, uint32_t(*length), buffer)) {
            return FailRead(operation, progress);
        }
        return 1;
    });
}

int32_t Zorlib_Erasechip(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        OperationScope operation("Erase chip", "Start the chip erasing process.");
        QZ32MCU& target = *CurrentTarget;
        if (!HaltAndCheckProtection(target)) {
            return 0;
        }
        if (!target.EraseChip()) {
            return operation.Finish(0, "Chip erasing failed.");
        }
        // The eraser's success is not taken as proof: the main flash must also read blank, or the
        // erase is reported as failed.
        if (!MainFlashReadsBlank(target)) {
            target.ProgressState->OperationFailed = 1;
            return operation.Finish(0, "Chip erasing failed.");
        }
        return operation.Finish(1, "Chip erasing successfully.");
    });
}

int32_t Zorlib_Erasesector(uint32_t address) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [address] {
        OperationScope operation("Erase page or sector", "Start the erasing process.");
        QZ32MCU& target = *CurrentTarget;
        // Runs before the address is looked at, so a protected chip reports its protection even
        // when the address is invalid too.
        if (!HaltAndCheckProtection(target)) {
            return 0;
        }
        char text[128];
        int32_t result = 0;
        // ErasePageAt is called only for an address inside the flash; any other leaves the result
        // at 0 and gets its own text.
        if (address >= target.FlashBase && address <= target.FlashEnd) {
            result = target.ErasePageAt(address) ? 1 : 0;
            snprintf(text, sizeof text, result ? "0x%08x erase successfully." : "0x%08x erase failed.",
                     address);
        } else {
            snprintf(text, sizeof text, "0x%08x erase failed. It's an invalid flash address.", address);
        }
        return operation.Finish(result, text);
    });
}

int32_t Zorlib_ErasePage(uint32_t address, int32_t size) {
    if (!CurrentTarget || TargetConnectState == 0 || size < 0) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        QZ32MCU& target = *CurrentTarget;
        if (IsProtected(target)) {
            SetOperationState(kProtectedText);
            // There is no OperationScope in this export to empty the name on the way out, so the
            // refusal does it by hand.
            SetOperationName("");
            return 0;
        }
        return target.EraseRange(address, uint32_t(size));
    });
}

int32_t Zorlib_GetDownloadFlashType(uint32_t address, int32_t size) {
    // A negative size has to be refused before the cast: -1 would become 4294967295 bytes.
    if (!CurrentTarget || TargetConnectState == 0 || size < 0) {
        return -1;
    }
    return CurrentTarget->GetRangeKind(address, uint32_t(size));
}

int32_t Zorlib_GetWPStatebyAddress(uint32_t address, int32_t size) {
    // The 0 returned here is the same as the answer for an unprotected range, so a caller should
    // make sure of the connection first.
    if (!CurrentTarget || TargetConnectState == 0 || size < 0) {
        return 0;
    }
    return CurrentTarget->IsRangeWriteProtected(address, uint32_t(size)) ? 1 : 0;
}

uint32_t Zorlib_AddressToPageStartAddress(uint32_t address, int32_t* pageSize) {
    if (!CurrentTarget || TargetConnectState == 0) {
        return 0;
    }
    // Starts at 0 so that *pageSize has a defined value if no page is found. Without a connection
    // the function returns earlier and *pageSize is not written.
    uint32_t size = 0;
    const uint32_t start = CurrentTarget->GetPageInfo(address, size);
    if (pageSize) {
        *pageSize = int32_t(size);
    }
    return start;
}

int32_t Zorlib_GetPageIndexByFlashPageList(uint32_t address) {
    if (!CurrentTarget) {
        return -1;
    }
    for (const PageRecord& page : CurrentTarget->PageList) {
        // Both ends belong to the page: one from 0x08000000 to 0x080007ff still holds 0x080007ff.
        // The answer is the record's own Index, not its position in the list, and an empty list
        // gives -1.
        if (page.Start <= address && address <= page.End) {
            return int32_t(page.Index);
        }
    }
    return -1;
}

}  // extern "C"
