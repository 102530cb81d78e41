// The RISC-V debug-module exports. Each needs the RISC-V debug mode and its back end; only the
// halt query takes the cross-process probe lock.
#include "QZDap.h"
#include "platform/lock_file.h"
#include "probe/debug_binding.h"
#include "probe/probe_session.h"
#include "probe/qzdap_riscv.h"
#include "probe/result_words.h"

using namespace qz::probe;

namespace {

constexpr int kRiscvMode = 1;

// The back end when the RISC-V exports apply, else null.
QZDap_RISCV* RiscvBackEnd() {
    BoundDebugSession();
    ProbeSession& s = Session();
    return s.debugMode == kRiscvMode ? dynamic_cast<QZDap_RISCV*>(s.backEnd) : nullptr;
}

template <typename Call>
uint32_t OnRiscv(Call call) {
    try {
        QZDap_RISCV* riscv = RiscvBackEnd();
        if (riscv == nullptr) {
            return kResultMissing;
        }
        RiscvDebugModule module = riscv->Module();
        return call(module) ? kResultOk : kResultMissing;
    } catch (...) {
        return kResultMissing;
    }
}

}  // namespace

extern "C" {

uint32_t QZDAP_RISCV013_Halt(void) {
    return OnRiscv([](RiscvDebugModule& m) { return m.IsHartHalted() || m.HaltHart(); });
}

uint32_t QZDAP_RISCV013_IsHalted(void) {
    try {
        ProbeSession& s = Session();
        qz::platform::LockFileGuard lock(s.ProbeMutex);
        QZDap_RISCV* riscv = RiscvBackEnd();
        if (riscv == nullptr) {
            return kResultOk;  // outside RISC-V mode nothing runs that could be queried
        }
        return riscv->Module().IsHartHalted() ? kResultOk : kResultMissing;
    } catch (...) {
        return kResultMissing;
    }
}

uint32_t QZDAP_RISCV013_Run(void) {
    return OnRiscv([](RiscvDebugModule& m) { return m.ResumeHart(false); });
}

uint32_t QZDAP_RISCV013_Step(void) {
    return OnRiscv([](RiscvDebugModule& m) { return m.ResumeHart(true); });
}

uint32_t QZDAP_RISCV013_Reset(void) {
    return OnRiscv([](RiscvDebugModule& m) { return m.ResetHart(); });
}

uint32_t QZDAP_RISCV013_ReadRegister(uint32_t* value, uint32_t regno) {
    if (value == nullptr) {
        return kResultMissing;
    }
    return OnRiscv([&](RiscvDebugModule& m) { return m.ReadRegisterAbstract(value, regno, 32); });
}

uint32_t QZDAP_RISCV013_WriteRegister(uint32_t* value, uint32_t regno) {
    if (value == nullptr) {
        return kResultMissing;
    }
    return OnRiscv([&](RiscvDebugModule& m) { return m.WriteRegisterAbstract(*value, regno, 32); });
}

}  // extern "C"
