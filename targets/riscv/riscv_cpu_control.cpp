// CPU control of the RISC-V series: halt, run, step and reset through the debug module, and the
// two debug registers dcsr and dpc in the register image.
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

namespace {

constexpr uint32_t kIdWordAddress = 0x40022100;
constexpr uint32_t kDcsrStep = 1u << 2;
constexpr int32_t kRiscvDebugMode = 1;

}  // namespace

int32_t QZ32MCU_32501::DebugInit() {
    return Core().DebugInit(kRiscvDebugMode) ? 1 : 0;
}

int32_t QZ32MCU_32501::DebugDeInit() {
    return 1;
}

int32_t QZ32MCU_32501::RunCPU() {
    return Core().RunHart() ? 1 : 0;
}

int32_t QZ32MCU_32501::HaltCPU() {
    return Core().HaltHart() ? 1 : Fail("halt error code : 1");
}

// The debug module steps only with dcsr.step set; without it the hart would run free until the
// resume poll gives up. The bit is cleared again so that the next run is a run.
int32_t QZ32MCU_32501::StepCPU() {
    uint32_t dcsr = 0;
    if (ReadRegister(dcsr, kDcsrRegister) == 0 || WriteRegister(dcsr | kDcsrStep, kDcsrRegister) == 0) {
        return 0;
    }
    const bool stepped = Core().StepHart();
    const bool cleared = WriteRegister(dcsr & ~kDcsrStep, kDcsrRegister) != 0;
    return stepped && cleared ? 1 : 0;
}

int32_t QZ32MCU_32501::ResetAndHaltCPU() {
    return ResetCPU() != 0 ? HaltCPU() : 0;
}

int32_t QZ32MCU_32501::ReadCoreRegisters() {
    if (!Core().ReadHartRegister(kDcsrRegister, DebugStatus) ||
        !Core().ReadHartRegister(kDpcRegister, DebugPC)) {
        return Fail("fail to read risc-v core debug register");
    }
    return 1;
}

SimpleStr QZ32MCU_32501::FormatCoreRegisters() {
    if (ReadCoreRegisters() == 0) {
        return SimpleStr();
    }
    SimpleStr text;
    text.Format("DSCR =  %08X, DPC =  %08X", DebugStatus, DebugPC);
    return text;
}

int32_t QZ32MCU_32501::WriteCoreRegisters() {
    if (!Core().WriteHartRegister(kDcsrRegister, DebugStatus) ||
        !Core().WriteHartRegister(kDpcRegister, DebugPC)) {
        return Fail("fail to write risc-v core debug register");
    }
    return 1;
}

int32_t QZ32MCU_32501::RecognizeTarget(int32_t) {
    if (!Bus().ReadWord(kIdWordAddress, MCUIdWords[0])) {
        return 0;
    }
    return TakePartByIdWords();
}

int32_t QZ32MCU_32501::ResetCPU() {
    const bool reset = Core().ResetHart();
    InitTarget();  // a reset re-identifies the chip and rebuilds the region lists
    return reset ? 1 : 0;
}

int32_t QZ32MCU_32501::UnlockFlash() {
    return UnlockBank0();
}

int32_t QZ32MCU_32501::ClearDebugEnable() {
    return 1;
}

int32_t QZ32MCU_32501::IsHaltCPU() {
    return Core().HartIsHalted() ? 1 : 0;
}

int32_t QZ32MCU_32501::SetPC(uint32_t value) {
    if (HaltCPU() == 0 || ReadCoreRegisters() == 0) {
        return 0;
    }
    DebugPC = value;
    return WriteCoreRegisters();
}

int32_t QZ32MCU_32501::GetPC(uint32_t& value) {
    return ReadRegister(value, kDpcRegister);
}

// The stack pointer of a RISC-V image is its own business: nothing to set.
int32_t QZ32MCU_32501::SetMSP(uint32_t) {
    return 1;
}

int32_t QZ32MCU_32501::GetMSP(uint32_t& value) {
    return ReadRegister(value, kStackPointerRegister);
}

int32_t QZ32MCU_32501::ClearResetVectorCatch() {
    return 1;
}

int32_t QZ32MCU_32501::WriteRegister(uint32_t value, uint32_t registerNumber) {
    return Core().WriteHartRegister(registerNumber, value) ? 1 : 0;
}

int32_t QZ32MCU_32501::ReadRegister(uint32_t& value, uint32_t registerNumber) {
    uint32_t read = 0;
    if (!Core().ReadHartRegister(registerNumber, read)) {
        return 0;
    }
    value = read;
    return 1;
}

int32_t QZ32MCU_32501::WriteTargetMemory(const uint8_t* data, uint32_t address, uint32_t* length) {
    if (data == nullptr || length == nullptr) {
        return 0;
    }
    return Bus().WriteBlock(address, data, *length) ? 1 : 0;
}
