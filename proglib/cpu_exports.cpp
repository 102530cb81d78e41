// CPU control and core registers.
#include <algorithm>
#include <cstring>

#include "Zorlib.h"
#include "proglib/library_state.h"
#include "proglib/operation_scope.h"
#include "targets/target_globals.h"

using namespace zorlib;

namespace {

// Bounds both the single register numbers (0..19) and the bits of a selection mask.
constexpr uint32_t kRegisterCount = 20;
constexpr uint32_t kRiscVCoreCode = 4;

// One CPU operation: its text is both the name and the start text.
template <typename Operation>
int32_t RunCpuOperation(const char* text, const char* successText, const char* failureText,
                        Operation operation) {
    // Returns before the scope exists, so a call without a target object sets no operation text
    // here.
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope scope(text, text);
        // The target's answer is used only as a truth value: any nonzero result takes the success
        // text and 1.
        return operation(*CurrentTarget) ? scope.Finish(1, successText) : scope.Finish(0, failureText);
    });
}

// Register access asks for a nonzero connect state as well as an object, because a plain object
// can be current while no probe is connected. The run-control exports test only the object.
bool Queryable() {
    return CurrentTarget && TargetConnectState != 0;
}

// A selection bit of 20 or more names no register: the probe would move words past the image.
bool SelectsOnlyRegisters(uint32_t selection) {
    // Shifting out the 20 valid bits leaves 0 for an acceptable mask: 0xFFFFF passes, while
    // 0x100000 leaves 1 and is refused. An empty mask passes too.
    return (selection >> kRegisterCount) == 0;
}

}  // namespace

extern "C" {

int32_t Zorlib_ResetCPU(void) {
    return RunCpuOperation("Reset CPU.", "Reset CPU successfully.", "Reset CPU failed.",
                           [](QZ32MCU& target) { return target.ResetCPU(); });
}

int32_t Zorlib_RunCPU(void) {
    return RunCpuOperation("Run CPU.", "Run CPU successfully.", "Run CPU failed.",
                           [](QZ32MCU& target) { return target.RunCPU(); });
}

int32_t Zorlib_HaltCPU(void) {
    return RunCpuOperation("Halt CPU.", "Halt CPU successfully.", "Halt CPU failed.",
                           [](QZ32MCU& target) { return target.HaltCPU(); });
}

// The result 0 covers both a core that is not halted and a missing target object. The name and
// start text differ by a space, so this does not go through RunCpuOperation, which uses one string
// for both.
int32_t Zorlib_IsHaltCPU(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        OperationScope scope("Check CPU halt state .", "Check CPU halt state.");
        return CurrentTarget->IsHaltCPU() ? scope.Finish(1, "CPU is halted.")
                                          : scope.Finish(0, "CPU is not halted.");
    });
}

int32_t Zorlib_StepCPU(void) {
    return RunCpuOperation("Step CPU.", "Step CPU successfully.", "Step CPU failed.",
                           [](QZ32MCU& target) { return target.StepCPU(); });
}

int32_t Zorlib_SetPC(uint32_t value) {
    return RunCpuOperation("Set PC Value.", "Set PC value successfully.", "Set PC value failed.",
                           [value](QZ32MCU& target) { return target.SetPC(value); });
}

int32_t Zorlib_SetMSP(uint32_t value) {
    // RISC-V has no MSP, so the request ends here with its own failure text and the target's
    // SetMSP is not called. Without a target object the test is false and RunCpuOperation returns
    // 0.
    if (CurrentTarget && uint32_t(CurrentTarget->CoreCode) == kRiscVCoreCode) {
        OperationScope scope("Set MSP Value.", "Set MSP Value.");
        return scope.Finish(0, "RISC-V: Set MSP value failed.");
    }
    return RunCpuOperation("Set MSP Value.", "Set MSP value successfully.", "Set MSP value failed.",
                           [value](QZ32MCU& target) { return target.SetMSP(value); });
}

int32_t Zorlib_ResetAndHaltCPU(void) {
    return RunCpuOperation("Reset And Halt CPU.", "Reset And Halt CPU successfully.",
                           "Reset And Halt CPU failed.",
                           [](QZ32MCU& target) { return target.ResetAndHaltCPU(); });
}

int32_t Zorlib_GetRegister(char* buffer, int32_t* length) {
    // The length works both ways: capacity on entry, bytes copied on success. Every failure path
    // that returns 0 here or below leaves it unchanged.
    if (!Queryable() || !length || *length < 0 || (*length > 0 && !buffer)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        QZ32MCU& target = *CurrentTarget;
        // The core is halted before its registers are formatted, and nothing in this function
        // resumes it, so a running program stays stopped after a successful call.
        if (!target.HaltCPU()) {
            return 0;
        }
        const SimpleStr text = target.FormatCoreRegisters();
        if (text.IsEmpty()) {
            return 0;
        }
        // No terminator is added: the caller's length bounds the copy.
        const int32_t count = std::min(*length, text.GetLength());
        // Text longer than the buffer is cut without an error: with room for 100 bytes and a text
        // of 240, 100 are copied, the length becomes 100 and the result is still 1. The earlier
        // refusal of negative lengths keeps the cast from producing a huge size.
        memcpy(buffer, text.GetText(), size_t(count));
        *length = count;
        return 1;
    });
}

// 0 read; 1 not read, also without a connection or for a number of 20 or more.
int32_t Zorlib_ReadRegister(uint32_t* value, uint32_t index) {
    if (!Queryable() || !value || index >= kRegisterCount) {
        return 1;
    }
    // The fallback given to Guarded is 1 here, unlike its neighbours, since 0 would tell the
    // caller that the value was read.
    return Guarded<int32_t>(1, [&] { return CurrentTarget->ReadRegister(*value, index); });
}

// A refused call gives 0, the opposite of Zorlib_ReadRegister, where 0 means success.
int32_t Zorlib_WriteRegister(uint32_t value, uint32_t index) {
    if (!Queryable() || index >= kRegisterCount) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] { return CurrentTarget->WriteRegister(value, index); });
}

// The size of the values array is never passed in, so the caller must provide room for what the
// mask selects.
int32_t Zorlib_ReadRegisters(uint32_t* values, uint32_t first, uint32_t selection) {
    if (!Queryable() || !values || !SelectsOnlyRegisters(selection)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] { return CurrentTarget->ReadRegisters(values, first, selection); });
}

// Takes the same checks as the read, so bit 19 (0x80000) is the highest one a mask may set.
int32_t Zorlib_WriteRegisters(uint32_t* values, uint32_t first, uint32_t selection) {
    if (!Queryable() || !values || !SelectsOnlyRegisters(selection)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] { return CurrentTarget->WriteRegisters(values, first, selection); });
}

}  // extern "C"
