// Binds the debug layers to the library's module state: the session's exchange runs over the
// open device's packet exchange, and its link record follows the selected device index.
#pragma once

#include <memory>

#include "probe/dap_exchange.h"
#include "probe/debug_session.h"
#include "probe/qzdap_core.h"

namespace qz::probe {

// The debug session of the module state, with its exchange bound (null without `DeviceOper`)
// and its device index set to `CurrentDeviceIndex`. Every debug export starts here.
DebugSession& BoundDebugSession();

// Tests of the exports without a probe: the debug layers talk to `exchange` instead of the
// device while it is set (null restores the device).
void SetDebugExchangeOverride(DapExchange* exchange);

// Makes the RISC-V back end (a QZDap_RISCV unless a test installs another). Without one, a
// RISC-V debug initialisation answers 1 (the back end cannot be made).
using BackEndFactory = std::unique_ptr<QZDap_Core> (*)(DebugSession&);
void SetRiscvBackEndFactory(BackEndFactory factory);
BackEndFactory RiscvBackEndFactory();

}  // namespace qz::probe
