// Stand-ins for the operations that reach the chip through the probe library, which this build
// does not link yet. Each returns failure (0) or does nothing. The code that builds connect and
// identification, CPU control, the classic controller, option bytes and the routine runner
// replaces these bodies group by group, in files of its own, and deletes them here.
#include "QZDap.h"
#include "targets/modify_word.h"
#include "targets/qz32mcu.h"
#include "targets/riscv_series.h"
#include "targets/routine_images.h"
#include "targets/series_32203.h"
#include "targets/target_globals.h"

// ---- Connect, debug set-up and identification ----
int32_t QZ32MCU::ConnectProbe() {
    return 0;
}
int32_t QZ32MCU::DisconnectProbe() {
    return 0;
}
int32_t QZ32MCU::InitTarget() {
    return 0;
}
int32_t QZ32MCU::DebugInit() {
    return 0;
}
int32_t QZ32MCU::DebugDeInit() {
    return 0;
}
int32_t QZ32MCU::RecognizeTarget(int32_t) {
    return 0;
}
int32_t QZ32MCU::ReadSRAMSize() {
    return 0;
}
int32_t QZ32MCU::ReadUID() {
    return 0;
}
int32_t QZ32MCU::Reconnect() {
    return ConnectionState;
}
int32_t QZ32MCU::PauseConnection() {
    return ConnectionState;
}

// ---- CPU control, core registers and watchdogs ----
int32_t QZ32MCU::RunCPU() {
    return 0;
}
int32_t QZ32MCU::HaltCPU() {
    return 0;
}
int32_t QZ32MCU::StepCPU() {
    return 0;
}
int32_t QZ32MCU::ResetAndHaltCPU() {
    return 0;
}
int32_t QZ32MCU::ReadCoreRegisters() {
    return 0;
}
SimpleStr QZ32MCU::FormatCoreRegisters() {
    return SimpleStr();
}
int32_t QZ32MCU::WriteCoreRegisters() {
    return 0;
}
int32_t QZ32MCU::ResetCPU() {
    return 0;
}
int32_t QZ32MCU::StopWindowWatchdog() {
    return 0;
}
int32_t QZ32MCU::ArmFreeWatchdog() {
    return 0;
}
int32_t QZ32MCU::FeedFreeWatchdog() {
    return 0;
}
int32_t QZ32MCU::ClearDebugEnable() {
    return 0;
}
int32_t QZ32MCU::FreezePeripherals() {
    return 0;
}
int32_t QZ32MCU::UnfreezePeripherals() {
    return 0;
}
int32_t QZ32MCU::IsHaltCPU() {
    return 0;
}
int32_t QZ32MCU::SetPC(uint32_t) {
    return 0;
}
int32_t QZ32MCU::GetPC(uint32_t&) {
    return 0;
}
int32_t QZ32MCU::SetMSP(uint32_t) {
    return 0;
}
int32_t QZ32MCU::GetMSP(uint32_t&) {
    return 0;
}
int32_t QZ32MCU::ClearResetVectorCatch() {
    return 0;
}
int32_t QZ32MCU::WriteRegister(uint32_t, uint32_t) {
    return 0;
}
int32_t QZ32MCU::ReadRegister(uint32_t&, uint32_t) {
    return 0;
}
int32_t QZ32MCU::ReadRegisters(uint32_t*, uint32_t, uint32_t) {
    return 0;
}
int32_t QZ32MCU::WriteRegisters(const uint32_t*, uint32_t, uint32_t) {
    return 0;
}

// ---- Target routine runner ----
int32_t QZ32MCU::BlankCheck(uint32_t, uint32_t, uint32_t&) {
    return 0;
}
int32_t QZ32MCU::ProgramBySRAM(const uint8_t*, uint32_t, uint32_t) {
    return 0;
}
int32_t QZ32MCU::MemoryCheck(uint32_t, uint32_t, uint32_t&) {
    return 0;
}

// The routine images (built from routines/): none yet.
RoutineImage FindRoutineImage(RoutineId) {
    return RoutineImage{};
}

// ---- Series slots that reach the chip ----
int32_t QZ32MCU_32501::WriteTargetMemory(const uint8_t*, uint32_t, uint32_t*) {
    return 0;
}
int32_t QZ32MCU_32203::RebuildLayout(int32_t, int32_t, int32_t) {
    return 0;
}

// ---- Word access through the probe library ----
int32_t ModifyTargetWord(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    return ModifyWord(
        address, clearMask, setMask, [](uint32_t a, uint32_t& v) { return QZDAP_ReadD32(a, &v) == 0; },
        [](uint32_t a, uint32_t v) { return QZDAP_WriteD32(a, v) == 0; });
}
