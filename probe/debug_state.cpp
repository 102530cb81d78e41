/*
 * The debug state is built on the first Debug() call; the factory stays null until one is
 * installed.
 */
#include "probe/debug_state.h"

namespace qz::probe {

namespace {
BackEndFactory g_riscvFactory = nullptr;
}

DebugState& Debug() {
    static DebugState state;
    return state;
}

void SetRiscvBackEndFactory(BackEndFactory factory) {
    g_riscvFactory = factory;
}

BackEndFactory RiscvBackEndFactory() {
    return g_riscvFactory;
}

}  // namespace qz::probe
