// The module-level debug state of the probe library: the session the debug layers share, the
// current back end and the debug mode. The device layer binds the session's exchange when a
// probe opens, clears the link records, follows the selected device index, and deletes the
// back end on close.
#pragma once

#include <memory>

#include "probe/debug_session.h"
#include "probe/qzdap_core.h"

namespace qz::probe {

struct DebugState {
    DebugSession session;
    std::unique_ptr<QZDap_Core> backEnd;  // `BackEnd`
    int debugMode = 0;                    // `DebugMode`: 0 Arm, otherwise RISC-V
};

DebugState& Debug();

// Makes the RISC-V back end; the RISC-V layer installs it. Without one, a RISC-V debug
// initialisation answers 1 (the back end cannot be made).
using BackEndFactory = std::unique_ptr<QZDap_Core> (*)(DebugSession&);
void SetRiscvBackEndFactory(BackEndFactory factory);
BackEndFactory RiscvBackEndFactory();

}  // namespace qz::probe
