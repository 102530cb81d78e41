// Stand-ins for the operations that reach the chip and are not built yet: the classic flash
// controller (but its unlock), option bytes and two series slots. Each returns failure (0) or does
// nothing; the code that builds them replaces these bodies in files of its own and deletes them here.
#include "targets/qz32mcu.h"
#include "targets/riscv_series.h"
#include "targets/series_32203.h"

// ---- Classic flash controller and memory access ----
int32_t QZ32MCU::ReadWholeFlash(uint8_t*) {
    return 0;
}
int32_t QZ32MCU::ReadRange(uint32_t, uint32_t, uint8_t*) {
    return 0;
}
int32_t QZ32MCU::EraseChip() {
    return 0;
}
int32_t QZ32MCU::EraseBank0() {
    return 0;
}
int32_t QZ32MCU::EraseBank1() {
    return 0;
}
int32_t QZ32MCU::EraseRange(uint32_t, uint32_t) {
    return 0;
}
int32_t QZ32MCU::ErasePageAt(uint32_t) {
    return 0;
}
int32_t QZ32MCU::ErasePageBank0(uint32_t) {
    return 0;
}
int32_t QZ32MCU::ErasePageBank1(uint32_t) {
    return 0;
}
int32_t QZ32MCU::ProgramDirect(const uint8_t*, uint32_t, uint32_t) {
    return 0;
}
int32_t QZ32MCU::WriteRAM(const uint8_t*, uint32_t, uint32_t) {
    return 0;
}
int32_t QZ32MCU::WriteBytes(const uint8_t*, uint32_t, uint32_t&, int32_t) {
    return 0;
}

// ---- Option bytes and read protection ----
int32_t QZ32MCU::ConfigReadProtect(int32_t) {
    return 0;
}
int32_t QZ32MCU::ReadOPTBytes() {
    return 0;
}
int32_t QZ32MCU::ReadOneTPBytes(uint8_t*) {
    return 0;
}
int32_t QZ32MCU::UnlockOPTBytes() {
    return 0;
}
int32_t QZ32MCU::WriteOPTBytes() {
    return 0;
}
int32_t QZ32MCU::ReadActualReadProtect() {
    return 0;
}

// ---- Series slots that reach the chip ----
int32_t QZ32MCU_32501::WriteTargetMemory(const uint8_t*, uint32_t, uint32_t*) {
    return 0;
}
int32_t QZ32MCU_32203::RebuildLayout(int32_t, int32_t, int32_t) {
    return 0;
}
