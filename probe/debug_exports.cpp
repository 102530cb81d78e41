// The exported link, JTAG, debug back-end, register and memory functions. Each runs to
// completion on the caller's thread; no exception leaves them.
#include <array>
#include <span>

#include "QZDap.h"
#include "probe/dap_commands.h"
#include "probe/dap_result.h"
#include "probe/debug_binding.h"
#include "probe/jtag_chain.h"
#include "probe/link_config.h"
#include "probe/probe_session.h"
#include "probe/qzdap_arm.h"

using namespace qz::probe;

namespace {

// HIDDev_DAP_List takes no array size, so the caller's `ids` must have room for this many words
// whatever count comes back.
constexpr int kIdListWords = 256;

// Turns an exception into a return value, since C callers cannot catch one. By default a throw
// therefore reads the same as a missing device or back end. The lambdas state `-> uint32_t` so
// that their returns agree on one type.
template <typename Fn>
auto Guarded(Fn fn, decltype(fn()) onThrow = kResultMissing) -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        return onThrow;
    }
}

// Binds afresh at the call, so the answer follows the device open now, or the override exchange
// when one is set.
bool HaveDevice() {
    return BoundDebugSession().exchange != nullptr;
}

// Binding comes first because the back end works on the session it was made with, whose exchange
// and device index must be current before a call. The result may be null.
QZDap_Core* BackEnd() {
    BoundDebugSession();
    return Session().backEnd;
}

// The Arm register exports need the Arm debug mode and a back end.
QZDap_Core* ArmBackEnd() {
    // Tests the mode, not the back end's type: after HIDDev_DAP_Configure a plain `QZDap_Core` is
    // installed while `debugMode` keeps its earlier value.
    return Session().debugMode == 0 ? BackEnd() : nullptr;
}

// Runs `call` on the back end under Guarded; kResultMissing without one.
template <typename Call>
uint32_t OnBackEnd(Call call) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* backEnd = BackEnd();
        return backEnd != nullptr ? call(*backEnd) : kResultMissing;
    });
}

// The same on the Arm back end, for the exports that need the Arm debug mode.
template <typename Call>
uint32_t OnArmBackEnd(Call call) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        return arm != nullptr ? call(*arm) : kResultMissing;
    });
}

}  // namespace

extern "C" {

uint32_t HIDDev_DAP_Configure(int32_t wire, int32_t clockHz) {
    return Guarded([&]() -> uint32_t {
        // Arguments are checked before anything changes, so a refused pair leaves the present back
        // end and cache as they were.
        const std::string text = LinkConfigText(wire, clockHz);
        if (text.empty()) {
            return kResultBadArgument;
        }
        if (!HaveDevice()) {
            return kResultMissing;
        }
        ProbeSession& s = Session();
        s.debug.apCache.Forget();
        s.DeleteBackEnd();
        // The plain core replaces any Arm or RISC-V back end and stays even when ConfigureLink
        // fails. QZDAP_DebugInit has to run afterwards to get a mode-specific one again.
        s.SetBackEnd(std::make_unique<QZDap_Core>(s.debug));
        return ConfigureLink(s.debug, text);
    });
}

uint32_t HIDDev_DAP_List(uint32_t* ids, int32_t* count) {
    return Guarded([&]() -> uint32_t {
        // Needs a back end from HIDDev_DAP_Configure or QZDAP_DebugInit. This call also binds the
        // session that IdentifyTarget uses below.
        if (BackEnd() == nullptr) {
            return kResultTransferClass | kResultMissing;
        }
        if (ids == nullptr || count == nullptr) {
            return kResultBadArgument;
        }
        uint32_t w = IdentifyTarget(Session().debug, std::span<uint32_t>(ids, kIdListWords), *count);
        if (w != kResultOk) {
            // Keeps the cause and adds class bits, so callers can still tell why identification
            // failed.
            return ComposeIdentifyFailure(w);
        }
        // A count of 256 still passes; 257 would not fit the list and gives the bare transfer
        // class without a cause.
        return *count > kIdListWords ? kResultTransferClass : kResultOk;
    });
}

uint32_t HIDDev_SWJ_Pins(int32_t level) {
    return Guarded([&]() -> uint32_t {
        if (!HaveDevice()) {
            return kResultMissing;
        }
        DebugSession& session = BoundDebugSession();
        session.apCache.Forget();  // a reset may leave the debug registers at their reset values
        DapCommands dap(*session.exchange);
        return dap.SwjPins(level);
    });
}

// Only records the choice in the link record of the current device; nothing is sent. With a
// `deviceCount` of 3, indexes 0 to 2 are accepted, and with 0 none is.
uint32_t QZDAP_SelectJtagDevice(int32_t index) {
    if (!HaveDevice()) {
        return kResultMissing;
    }
    LinkRecord& link = BoundDebugSession().Link();
    if (index < 0 || index >= link.deviceCount) {
        return kResultMissing;
    }
    link.selectedDevice = static_cast<uint8_t>(index);
    return kResultOk;
}

int32_t QZDAP_GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) {
    // The return is not a result word here, so 0 means that nothing was read, not success.
    if (BackEnd() == nullptr || idcodes == nullptr) {
        return 0;
    }
    return GetJtagDeviceInfo(Session().debug, idcodes, irLengths);
}

uint32_t QZDAP_WriteIR(uint8_t instruction) {
    return Guarded([&]() -> uint32_t {
        if (!HaveDevice()) {
            return kResultMissing;
        }
        DebugSession& session = BoundDebugSession();
        // Whatever the caller loads, the RISC-V transport no longer knows the DTM's instruction.
        session.riscv.lastDtmInstruction = kDtmInstructionUnknown;
        // The instruction was marked unknown before this scan, so a scan that fails midway leaves
        // no stale value behind either.
        return IrScan(session, instruction) ? kResultOk : kResultMissing;
    });
}

uint32_t QZDAP_WriteDR(uint8_t* tdi, uint8_t* tdo, uint8_t bits) {
    return Guarded([&]() -> uint32_t {
        if (!HaveDevice() || tdi == nullptr || tdo == nullptr || bits == 0) {
            return kResultMissing;
        }
        // Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2, and the largest count, 255,
        // takes 32. Both `tdi` and `tdo` must have that many.
        const size_t bytes = (bits + 7u) / 8u;
        const BitBuffer in(std::span<const uint8_t>(tdi, bytes), bits);
        return DrScan(BoundDebugSession(), in, std::span<uint8_t>(tdo, bytes), nullptr, true)
                   ? kResultOk
                   : kResultMissing;
    });
}

uint32_t QZDAP_DebugInit(int32_t mode) {
    return Guarded([&]() -> uint32_t {
        ProbeSession& s = Session();
        DebugSession& session = BoundDebugSession();
        // Set before the back end is made and kept even if that fails. The Arm register exports
        // test it, so a nonzero mode shuts them off at once.
        s.debugMode = mode;
        s.DeleteBackEnd();
        // Any nonzero mode selects the RISC-V factory. A null factory, or one that returns null,
        // ends in kResultMissing below, with the former back end already gone.
        if (mode != 0) {
            BackEndFactory make = RiscvBackEndFactory();
            if (make != nullptr) {
                s.SetBackEnd(make(session));
            }
        } else {
            s.SetBackEnd(std::make_unique<QZDap_ARM>(session));
        }
        if (s.backEnd == nullptr) {
            return kResultMissing;
        }
        // A failing DebugInit does not remove the new back end here; later exports still reach it.
        return s.backEnd->DebugInit();
    });
}

uint32_t QZDAP_DebugDeInit(void) {
    return OnBackEnd([](QZDap_Core& backEnd) { return backEnd.DebugDeInit(); });
}

uint32_t QZDAP_InitAP(void) {
    return OnBackEnd([](QZDap_Core& backEnd) { return backEnd.InitAP(); });
}

uint32_t QZDAP_SelectAP(int32_t ap) {
    if (ap < 0 || ap > 255) {
        return kResultBadArgument;  // no such port: nothing is sent
    }
    return OnArmBackEnd([&](QZDap_Core& arm) {
        const uint32_t apsel = static_cast<uint32_t>(ap) & 0xFFu;
        // Register 0x8 is the debug port's SELECT, with the port number in bits 31:24: `ap` 3
        // writes 0x03000000. The bank bits below are cleared by the same write.
        uint32_t w = arm.WriteDP(0x8, apsel << 24);
        // The record moves only after a successful write, so a failed one does not make
        // `currentAp` name a port that was never selected.
        if (w == kResultOk) {
            Session().debug.currentAp = apsel;
        }
        return w;
    });
}

uint32_t QZDAP_ReadDP(uint8_t reg, uint32_t* value) {
    return OnArmBackEnd(
        [&](QZDap_Core& arm) { return value != nullptr ? arm.ReadDP(reg, *value) : kResultBadArgument; });
}

uint32_t QZDAP_WriteDP(uint8_t reg, uint32_t value) {
    return OnArmBackEnd([&](QZDap_Core& arm) {
        uint32_t w = arm.WriteDP(reg, value);
        // A direct write to SELECT also changes the port, so `currentAp` must follow as in
        // QZDAP_SelectAP: 0x01000010 records port 1 and drops the bank bits.
        if (w == kResultOk && reg == 0x8) {
            Session().debug.currentAp = value >> 24;
        }
        return w;
    });
}

uint32_t QZDAP_ReadAP(uint8_t reg, uint32_t* value) {
    return OnArmBackEnd(
        [&](QZDap_Core& arm) { return value != nullptr ? arm.ReadAP(reg, *value) : kResultBadArgument; });
}

uint32_t QZDAP_ReadAPIDRs(uint32_t* idrs, int32_t count) {
    return OnArmBackEnd([&](QZDap_Core& arm) {
        // The port number is 8 bits wide, hence at most 256 entries. A null `idrs` is refused even
        // when `count` is 0.
        if (idrs == nullptr || count < 0 || count > 256) {
            return kResultBadArgument;
        }
        return arm.ReadApIdrs(std::span<uint32_t>(idrs, static_cast<size_t>(count)));
    });
}

// Returns -1 for a list that is refused, otherwise the index of the first failed access, or
// `count` when none failed.
int32_t QZDAP_RunAccesses(QZDAP_Access* accesses, int32_t count) {
    if (count < 0 || (accesses == nullptr && count > 0)) {
        return -1;
    }
    // The back end runs the caller's list in place: the struct is its own.
    const std::span<MemoryAccess> list(accesses, static_cast<size_t>(count));
    // The whole list is checked before any access runs or any result is written, so -1 means the
    // target was not touched. A block may have a null buffer only if its length is 0.
    for (const MemoryAccess& access : list) {
        const bool memory =
            access.kind == MemoryAccess::Kind::ReadBlock || access.kind == MemoryAccess::Kind::WriteBlock;
        const bool known = memory || access.kind == MemoryAccess::Kind::WriteWord ||
                           access.kind == MemoryAccess::Kind::ReadWord;
        if (!known || (memory && access.buffer == nullptr && access.length != 0)) {
            return -1;
        }
    }
    if (list.empty()) {
        return 0;
    }
    // Clears results left from an earlier use of the list; the recovery below relies on telling
    // finished accesses from those not reached.
    for (MemoryAccess& access : list) {
        access.result = kAccessNotRun;
    }
    size_t failed = list.size();
    // The lambda itself answers kResultOk, so `w` reports only a missing back end or an exception.
    // Failures of single accesses show in `failed` and in the entries.
    const uint32_t w = OnBackEnd([&](QZDap_Core& backEnd) {
        failed = backEnd.RunAccesses(list);
        return kResultOk;
    });
    if (w != kResultOk) {  // no back end, or the run was cut short: the first access not done fails
        failed = 0;
        // With results OK, OK, not run, not run, this stops at index 2, which then receives `w`.
        // The bound keeps `failed` on the last entry if all are OK, so a run that was cut short is
        // never reported as complete. An entry that already holds its own error keeps it.
        while (failed + 1 < list.size() && list[failed].result == kResultOk) {
            ++failed;
        }
        if (list[failed].result == kResultOk || list[failed].result == kAccessNotRun) {
            list[failed].result = w;
        }
    }
    return static_cast<int32_t>(failed);
}

uint32_t QZDAP_WriteAP(uint8_t reg, uint32_t value) {
    return OnArmBackEnd([&](QZDap_Core& arm) { return arm.WriteAP(reg, value); });
}

uint32_t QZDAP_GetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask) {
    return OnArmBackEnd([&](QZDap_Core& arm) { return arm.GetARMRegs(coreRegs, fpRegs, mask); });
}

uint32_t QZDAP_SetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask) {
    return OnArmBackEnd([&](QZDap_Core& arm) { return arm.SetARMRegs(coreRegs, fpRegs, mask); });
}

// Expands to a whole return statement. `call` is evaluated inside the lambda, so only with a back
// end and under Guarded; its commas sit within parentheses and do not split the macro argument.
#define QZDAP_MEMORY_EXPORT(call) return OnBackEnd([&](QZDap_Core& backEnd) { return backEnd.call; })

uint32_t QZDAP_ReadD32(uint32_t address, uint32_t* value) {
    // Checked before the back end is looked up, because the macro dereferences `value`. A null
    // pointer thus gives kResultBadArgument even without a back end, unlike in QZDAP_ReadDP.
    if (value == nullptr) {
        return kResultBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadD32(address, *value));
}

uint32_t QZDAP_ReadD16(uint32_t address, uint16_t* value) {
    if (value == nullptr) {
        return kResultBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadD16(address, *value));
}

uint32_t QZDAP_ReadD8(uint32_t address, uint8_t* value) {
    if (value == nullptr) {
        return kResultBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadD8(address, *value));
}

uint32_t QZDAP_WriteD32(uint32_t address, uint32_t value) {
    QZDAP_MEMORY_EXPORT(WriteD32(address, value));
}

uint32_t QZDAP_WriteD16(uint32_t address, uint16_t value) {
    QZDAP_MEMORY_EXPORT(WriteD16(address, value));
}

uint32_t QZDAP_WriteD8(uint32_t address, uint8_t value) {
    QZDAP_MEMORY_EXPORT(WriteD8(address, value));
}

uint32_t QZDAP_ReadBlock(uint32_t address, uint8_t* buffer, uint32_t length) {
    // A null buffer with length 0 is allowed and becomes an empty span.
    if (buffer == nullptr && length != 0) {
        return kResultBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadBlock(address, std::span<uint8_t>(buffer, length)));
}

uint32_t QZDAP_WriteBlock(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr && length != 0) {
        return kResultBadArgument;
    }
    QZDAP_MEMORY_EXPORT(WriteBlock(address, std::span<const uint8_t>(buffer, length)));
}

uint32_t QZDAP_ReadMem(uint32_t* address, uint8_t* buffer, uint32_t length) {
    // `address` is dereferenced below, so it must be valid even when `length` is 0.
    if (address == nullptr || (buffer == nullptr && length != 0)) {
        return kResultBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadMem(*address, std::span<uint8_t>(buffer, length)));
}

uint32_t QZDAP_WriteMem(uint32_t* address, uint8_t* buffer, uint32_t length, int32_t fenceAfter) {
    if (address == nullptr || (buffer == nullptr && length != 0)) {
        return kResultBadArgument;
    }
    DebugSession& session = BoundDebugSession();
    // WriteMem has no parameter for the fence, so the request travels in the session and must be
    // set before the call.
    session.fenceAfterWrite = fenceAfter != 0;
    // The result is held rather than returned at once so that the flag can be cleared. OnBackEnd
    // catches exceptions, so the clearing is reached after a throw too, and the next write does
    // not inherit the fence.
    const uint32_t result = OnBackEnd([&](QZDap_Core& backEnd) {
        return backEnd.WriteMem(*address, std::span<const uint8_t>(buffer, length));
    });
    session.fenceAfterWrite = false;  // the flag belongs to this one write
    return result;
}

}  // extern "C"
