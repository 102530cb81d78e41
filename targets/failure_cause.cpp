/*
 * Keeps one record of why the running operation failed and turns a copy of it into a line of text.
 * Notes merge by rank rather than overwrite: a lost probe beats a controller state, which beats
 * the first other access failure. Every touch of the shared record happens under one mutex, while
 * the text is built from the caller's own copy without the lock.
 */
#include "targets/failure_cause.h"

#include <cstdio>
#include <mutex>

namespace qz::targets {

namespace {

// The window program runs operations on a worker thread and reads the cause on its own.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// The caller holds Lock() for as long as it uses the reference.
FailureCause& Record() {
    static FailureCause record;
    return record;
}

bool ProbeGone(const FailureCause& cause) {
    return cause.access.kind() == BusResult::Kind::NoReply;
}

// A format with one conversion may ignore `b`, as printf skips surplus arguments; text past 159
// characters is cut.
std::string Formatted(const char* format, uint32_t a, uint32_t b = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

}  // namespace

void ClearFailureCause() {
    std::lock_guard<std::mutex> guard(Lock());
    Record() = {};
}

// After a Fault at A, a Wait at B is dropped but a NoReply at B replaces result and address
// together; from then on even another NoReply changes nothing.
void NoteAccessFailure(BusResult result, uint32_t address) {
    if (result)
        return;
    std::lock_guard<std::mutex> guard(Lock());
    FailureCause& record = Record();
    // The first failure is the one the operation met; only a lost probe replaces it.
    if (ProbeGone(record) || (!record.access && result.kind() != BusResult::Kind::NoReply))
        return;
    record.access = result;
    record.address = address;
}

void NoteControllerState(ControllerState state) {
    std::lock_guard<std::mutex> guard(Lock());
    Record().controller = state;
}

// Holds no lock here, since both notes take the non-recursive mutex themselves. A None state is
// skipped so that it cannot wipe one noted earlier.
void NoteFailure(const FailureCause& cause) {
    NoteAccessFailure(cause.access, cause.address);
    if (cause.controller != ControllerState::None)
        NoteControllerState(cause.controller);
}

FailureCause CurrentFailureCause() {
    std::lock_guard<std::mutex> guard(Lock());
    return Record();
}

void RestoreFailureCause(const FailureCause& cause) {
    std::lock_guard<std::mutex> guard(Lock());
    FailureCause& record = Record();
    if (ProbeGone(record))
        return;  // a probe lost while failures were passed over stays lost
    // Only the access part goes back; a controller state noted since the copy was taken stays.
    record.access = cause.access;
    record.address = cause.address;
}

std::string FailureCauseLine(const FailureCause& cause) {
    if (ProbeGone(cause))
        return "Cause: the probe stopped answering: it was unplugged or lost power.";
    switch (cause.controller) {
        case ControllerState::FlashLockedByWrongKey:
            return "Cause: the flash controller is locked: a wrong key was written to it, and only a "
                   "reset unlocks it again.";
        case ControllerState::QspiBusy:
            return "Cause: the QSPI controller stays busy and takes no command.";
        case ControllerState::SerialFlashBusy:
            return "Cause: the serial flash stays busy: its program or erase never ends.";
        case ControllerState::None:
            break;
    }
    switch (cause.access.kind()) {
        case BusResult::Kind::Fault:
            return Formatted("Cause: the chip answered FAULT at 0x%08X: nothing there takes the access.",
                             cause.address);
        case BusResult::Kind::Wait:
            return Formatted("Cause: the chip answered WAIT at 0x%08X until the probe gave up.",
                             cause.address);
        case BusResult::Kind::Stopped:
            return "Cause: the operation was stopped on request.";
        case BusResult::Kind::Failed:
            // Bits 3 to 27 are ignored: 0x2000000F matches, while 0x20000001 falls through to the
            // general text below.
            if ((cause.access.word() & 0xF0000007u) == 0x20000007u)
                return Formatted("Cause: the chip did not acknowledge the access at 0x%08X.", cause.address);
            if (cause.access.word() != 0)
                return Formatted("Cause: the access at 0x%08X failed (probe result 0x%08X).", cause.address,
                                 cause.access.word());
            break;
        case BusResult::Kind::Ok:
        case BusResult::Kind::NoReply:
            break;
    }
    return "";
}

}  // namespace qz::targets
