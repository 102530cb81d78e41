// Raw debug-port, access-port and memory-word access, and the JTAG chain.
#include "QZDap.h"
#include "Zorlib.h"
#include "proglib/library_state.h"
#include "targets/target_globals.h"

using namespace zorlib;

namespace {

constexpr uint32_t kMissingObjectWord = 1;  // the probe library's word for a missing object

// The port of the last probe selection that succeeded; -1 none.
int32_t lastSelectedAP = -1;

bool ArmQueryable() {
    return CurrentTarget && TargetConnectState != 0 && CurrentTarget->CoreKind == 0;
}

bool JtagQueryable() {
    return CurrentTarget && TargetConnectState != 0 && TargetInterface == 0;
}

// Register numbers and bit counts travel as one byte to the probe.
bool FitsByte(int32_t value) {
    return value >= 0 && value <= 0xFF;
}

}  // namespace

extern "C" {

int32_t Zorlib_ReadDP(int32_t reg, uint32_t* value) {
    if (!ArmQueryable() || !FitsByte(reg) || !value) {
        return 0;
    }
    return QZDAP_ReadDP(uint8_t(reg), value) == 0 ? 1 : 0;
}

int32_t Zorlib_WriteDP(int32_t reg, uint32_t value) {
    if (!ArmQueryable() || !FitsByte(reg)) {
        return 0;
    }
    return QZDAP_WriteDP(uint8_t(reg), value) == 0 ? 1 : 0;
}

int32_t Zorlib_ReadAP(int32_t reg, uint32_t* value) {
    if (!ArmQueryable() || !FitsByte(reg) || !value) {
        return 0;
    }
    return QZDAP_ReadAP(uint8_t(reg), value) == 0 ? 1 : 0;
}

int32_t Zorlib_WriteAP(int32_t reg, uint32_t value) {
    if (!ArmQueryable() || !FitsByte(reg)) {
        return 0;
    }
    return QZDAP_WriteAP(uint8_t(reg), value) == 0 ? 1 : 0;
}

// SelectedAP follows the request whatever the probe answers, so a host may choose the port before
// it connects; the probe is asked again unless its last selection of this port succeeded.
int32_t Zorlib_SelectAP(int32_t ap) {
    if (ap < 0 || ap > 255) {
        return 0;  // no such port: the selection stays as it was
    }
    if (ap == SelectedAP && ap == lastSelectedAP) {
        return 1;
    }
    const bool selected = QZDAP_SelectAP(ap) == 0;
    SelectedAP = ap;
    lastSelectedAP = selected ? ap : -1;
    return selected ? 1 : 0;
}

const void* Zorlib_GetDAP(void) {
    return TargetConnectState != 0 ? &AccessPortTable : nullptr;
}

uint32_t Zorlib_ReadD32(uint32_t address, uint32_t* value) {
    if (!CurrentTarget || !value) {
        return kMissingObjectWord;
    }
    return QZDAP_ReadD32(address, value);
}

uint32_t Zorlib_WriteD32(uint32_t address, uint32_t value) {
    if (!CurrentTarget) {
        return kMissingObjectWord;
    }
    return QZDAP_WriteD32(address, value);
}

int32_t Zorlib_SelectJtagDevice(int32_t index) {
    if (!JtagQueryable()) {
        return 0;
    }
    return QZDAP_SelectJtagDevice(index) == 0 ? 1 : 0;
}

int32_t Zorlib_GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) {
    if (!JtagQueryable() || !idcodes) {
        return 0;
    }
    return QZDAP_GetJtagDeviceInfo(idcodes, irLengths);
}

int32_t Zorlib_WriteIR(int32_t instruction) {
    if (!JtagQueryable() || !FitsByte(instruction)) {
        return 0;
    }
    return QZDAP_WriteIR(uint8_t(instruction)) == 0 ? 1 : 0;
}

int32_t Zorlib_WriteDR(uint8_t* tdi, uint8_t* tdo, int32_t bits) {
    if (!JtagQueryable() || !FitsByte(bits) || !tdi || !tdo) {
        return 0;
    }
    return QZDAP_WriteDR(tdi, tdo, uint8_t(bits)) == 0 ? 1 : 0;
}

}  // extern "C"
