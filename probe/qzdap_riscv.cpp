/*
 * Passes memory and debug-start calls on to the RISC-V debug module and turns its true or false
 * into result words, where 0 is success. The module object is made afresh from the session for a
 * call, so what lasts between calls lies in the session. DebugInit has to come before memory
 * accesses, because it creates the DMI object they go through.
 */
#include "probe/qzdap_riscv.h"

#include "probe/result_words.h"

namespace qz::probe {

namespace {

uint32_t Result(bool ok) {
    return ok ? kResultOk : kResultMissing;
}

// A failed read leaves value as it was. The module hands over 32 bits, and the cast drops those
// above the access: a word of 0x12345680 read as 8 bits gives 0x80.
template <typename T>
uint32_t ReadSized(RiscvDebugModule module, uint32_t address, uint32_t size, T& value) {
    uint32_t word = 0;
    if (!module.ReadMemoryWord(address, size, word)) {
        return kResultMissing;
    }
    value = static_cast<T>(word);
    return kResultOk;
}

}  // namespace

uint32_t QZDap_RISCV::ReadD32(uint32_t address, uint32_t& value) {
    return ReadSized(Module(), address, 32, value);
}

uint32_t QZDap_RISCV::ReadD16(uint32_t address, uint16_t& value) {
    return ReadSized(Module(), address, 16, value);
}

uint32_t QZDap_RISCV::ReadD8(uint32_t address, uint8_t& value) {
    return ReadSized(Module(), address, 8, value);
}

uint32_t QZDap_RISCV::WriteD32(uint32_t address, uint32_t value) {
    return Result(Module().WriteMemoryWord(address, 32, value));
}

uint32_t QZDap_RISCV::WriteD16(uint32_t address, uint16_t value) {
    return Result(Module().WriteMemoryWord(address, 16, value));
}

uint32_t QZDap_RISCV::WriteD8(uint32_t address, uint8_t value) {
    return Result(Module().WriteMemoryWord(address, 8, value));
}

// ReadMem moves the address it is given. Here that is this call's own copy, so the caller's
// address stays put.
uint32_t QZDap_RISCV::ReadBlock(uint32_t address, std::span<uint8_t> buffer) {
    return ReadMem(address, buffer);
}

uint32_t QZDap_RISCV::WriteBlock(uint32_t address, std::span<const uint8_t> buffer) {
    return WriteMem(address, buffer);
}

uint32_t QZDap_RISCV::ReadMem(uint32_t& address, std::span<uint8_t> buffer) {
    return Result(Module().ReadMem(address, buffer));
}

uint32_t QZDap_RISCV::WriteMem(uint32_t& address, std::span<const uint8_t> buffer) {
    return Result(Module().WriteMem(address, buffer));
}

size_t QZDap_RISCV::RunAccesses(std::span<MemoryAccess> accesses) {
    RiscvDebugModule module = Module();
    return RunInPackedRuns(
        accesses, [&](size_t at) { return module.PackedRunEnd(accesses, at); },
        [&](std::span<MemoryAccess> run) { return module.RunPackedAccesses(run); });
}

uint32_t QZDap_RISCV::DebugInit() {
    return Result(Module().RiscvDebugInit());
}

uint32_t QZDap_RISCV::DebugDeInit() {
    return kResultOk;
}

}  // namespace qz::probe
