// Why the last failed operation failed, below its own text ("Verification failed.", "Could not
// write memory."): the probe's word for a failed access, or what a flash controller was found in.
// The bus notes every failed access; a family notes a controller state it recognises; the program
// that makes the operation's text adds the cause as a line of its own.
//
// The record belongs to the operation under way: each operation clears it at its start. A
// controller state outranks a later access failure (it is what the failing access met), and a
// probe that no longer answers outranks everything (every access after it fails the same way).
#pragma once

#include <cstdint>
#include <string>

#include "targets/bus_result.h"

namespace qz::targets {

enum class ControllerState : uint8_t {
    None,
    FlashLockedByWrongKey,  // a wrong key locked the flash controller until the next reset
    QspiBusy,               // the QSPI controller's busy bit never cleared
    SerialFlashBusy,        // the serial flash never ended a program or erase
};

struct FailureCause {
    BusResult access;  // Ok when no access failed
    uint32_t address = 0;
    ControllerState controller = ControllerState::None;
};

void ClearFailureCause();
void NoteAccessFailure(BusResult result, uint32_t address);
void NoteControllerState(ControllerState state);
FailureCause CurrentFailureCause();
// Notes a whole record taken earlier, by the same rules as its parts.
void NoteFailure(const FailureCause& cause);
// Restores a record taken earlier: a failure that a sequence expected and passed over is no cause.
void RestoreFailureCause(const FailureCause& cause);

// The cause as one line for the user, without a line end; "" when nothing is known.
std::string FailureCauseLine(const FailureCause& cause);

// Keeps the record as it is at construction and puts it back at destruction: around accesses
// whose failures a sequence passes over.
class PassedOverFailures {
public:
    PassedOverFailures() : saved_(CurrentFailureCause()) {}
    ~PassedOverFailures() { RestoreFailureCause(saved_); }
    PassedOverFailures(const PassedOverFailures&) = delete;
    PassedOverFailures& operator=(const PassedOverFailures&) = delete;

private:
    FailureCause saved_;
};

}  // namespace qz::targets
