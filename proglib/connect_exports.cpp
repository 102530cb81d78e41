// Connect and recognition exports: make CurrentTarget a connected object of the right series
// class, by identifying the chip or from a part number, and take the connection down again.
#include <cstdlib>
#include <memory>

#include "QZDap.h"
#include "Zorlib.h"
#include "chipdb/qz_mcu_dll.h"
#include "proglib/library_state.h"
#include "proglib/operation_scope.h"
#include "targets/class_registry.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

using namespace zorlib;

namespace {

// Every core kind but Arm (0) gets the RISC-V class in this library.
bool SetUpDebug() {
    if (CurrentTarget->CoreKind != 0) {
        SetCurrentTarget(std::make_unique<QZ32MCU_32501>());
        if (CurrentTarget->DebugInit()) {
            return true;
        }
        SetCurrentTarget(std::make_unique<QZ32MCU>());
        return false;
    }
    return CurrentTarget->DebugInit() != 0;
}

// A fresh plain object, the probe connected and the debug set-up done. On failure the state text
// and TargetConnectState say which part failed.
bool ConnectFresh(bool refreshUSBType) {
    SetCurrentTarget(nullptr);
    TargetConnectState = 0;
    SetCurrentTarget(std::make_unique<QZ32MCU>());
    SetOperationName("Connect Zorvek");
    SetOperationState("Start the connection process.");
    if (const std::string refused = UnusableLinkText(); !refused.empty()) {
        SetOperationState(("Connection failed. " + refused).c_str());
        TargetConnectState = -1;
        return false;
    }
    if (!CurrentTarget->ConnectProbe()) {
        SetOperationState("Connection failed.");
        TargetConnectState = -1;
        return false;
    }
    if (refreshUSBType) {
        ProbeUSBType = HIDDev_GetUSBType();
    }
    if (!SetUpDebug()) {
        CurrentTarget->DisconnectProbe();
        TargetConnectState = 0;
        SetOperationState("Fail to initialize MCU.");
        return false;
    }
    return true;
}

// Replaces the current object by the series class of its series code and flash size. When the
// registry makes no object for the name, nothing may run on the chip: the probe is closed, a plain
// unconnected object stays current (so the host can read why and connect again) and false.
bool BecomeSeriesObject() {
    std::unique_ptr<QZ32MCU> series =
        MCUClassRegistry::Instance().CreateForPart(CurrentTarget->SeriesCode, CurrentTarget->FlashKB);
    if (!series) {
        const SimpleStr text = UnsupportedSeriesText(CurrentTarget->PartNumber);
        CurrentTarget->DisconnectProbe();
        SetCurrentTarget(std::make_unique<QZ32MCU>());
        TargetConnectState = 0;
        SetOperationState(text.GetText());
        return false;
    }
    SetCurrentTarget(std::move(series));
    return true;
}

void SetRangeEnds(QZ32MCU& target) {
    target.FlashEnd = target.FlashBase + target.FlashKB * 1024u - 1u;
    target.SRAMEnd = target.SRAMBase + uint32_t(target.SRAMKB) * 1024u - 1u;
}

// The series codes whose flash regions and page list the series class builds itself.
bool KeepsOwnLayout(int32_t series) {
    return series == 34 || series == 35;
}

}  // namespace

extern "C" {

int32_t Zorlib_Connect(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        OperationScope operation("Connect Zorvek", "Start the connection process.");
        if (!ConnectFresh(true)) {
            return 0;
        }
        TargetConnectState = 1;
        return operation.Finish(1, "Connection successful.");
    });
}

int32_t Zorlib_RecognizeTarget(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        if (!CurrentTarget->RecognizeTarget(0)) {
            SetOperationState("Can not match the MCU Part No.");
            return 0;
        }
        if (!BecomeSeriesObject()) {
            return 0;
        }
        CurrentTarget->InitTarget();
        if (!CurrentTarget->ReadOPTBytes()) {
            SetOperationState("Getting option bytes failed!");
            return 0;
        }
        if (!CurrentTarget->FreezePeripherals()) {
            SetOperationState("Fail to set debug controls.");
            return 0;
        }
        return 1;
    });
}

int32_t Zorlib_CheckByPartNo(const char* partNo) {
    if (!CurrentTarget || !partNo) {
        return 0;
    }
    return QZ32MCU_InitParaByPartNo(partNo);
}

int32_t Zorlib_ConnectByPartNo(const char* partNo) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [partNo] {
        OperationScope operation("Connect Zorvek", "Start the connection process.");
        if (!ConnectFresh(false)) {
            return 0;
        }
        if (!partNo || !QZ32MCU_InitParaByPartNo(partNo)) {
            CurrentTarget->DisconnectProbe();
            TargetConnectState = 0;
            return operation.Finish(0, "Can not match the MCU Part No.");
        }
        CurrentTarget->LoadChipParameters();
        SetRangeEnds(*CurrentTarget);
        if (!BecomeSeriesObject()) {
            return 0;
        }
        TargetConnectState |= 1;
        QZ32MCU& target = *CurrentTarget;
        if (QZ32MCU_InitParaByPartNo(partNo)) {
            target.LoadChipParameters();
            SetRangeEnds(target);
            target.BuildWPRegions();
            if (!KeepsOwnLayout(QZ32MCU_GetMCUSeries())) {
                target.ResetFlashRegions();
                target.BuildPageList();
            }
            target.ResetSRAMRegions();
        }
        if (!target.ReadOPTBytes()) {
            TargetConnectState = 0;
            return operation.Finish(0, "Fail to get option bytes.");
        }
        if (target.ReadProtectRequested == 0) {
            target.ReadUID();
        }
        TargetConnectState = 1;
        return operation.Finish(1, "Connection successful.");
    });
}

const char** Zorlib_GetChipNoList(void) {
    if (!CurrentTarget) {
        return nullptr;
    }
    const int32_t count = QZ32MCU_GetMCUMapSize();
    if (count < 0) {
        return nullptr;
    }
    // One null entry more than the library fills, so a host may also walk it to the end.
    auto* list = static_cast<const char**>(calloc(size_t(count) + 1, sizeof(const char*)));
    if (list && count > 0) {
        QZ32MCU_GetPartNoList(list);
    }
    return list;
}

int32_t Zorlib_GetMCUMapSize(void) {
    return CurrentTarget ? QZ32MCU_GetMCUMapSize() : 0;
}

int32_t Zorlib_DisConnect(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        OperationScope operation("Disconnect Zorvek", "Start the disconnection process.");
        QZ32MCU& target = *CurrentTarget;
        target.ClearResetVectorCatch();
        target.DebugDeInit();
        target.DebugInit();
        if (target.DisconnectProbe() != 1) {
            return operation.Finish(0, "Disconnection failed.");
        }
        TargetConnectState = 0;
        return operation.Finish(1, "Disconnection successful.");
    });
}

int32_t Zorlib_DisconnectMCU(void) {
    if (!CurrentTarget || TargetConnectState == 0) {
        return 0;
    }
    return Guarded<int32_t>(0, [] { return CurrentTarget->DisconnectProbe(); });
}

int32_t Zorlib_AutoConnect_MCU(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        CurrentTarget->Reconnect();
        return CurrentTarget->ConnectionState;
    });
}

int32_t Zorlib_AutoDisConnect_MCU(void) {
    if (!CurrentTarget) {
        return 0;
    }
    return Guarded<int32_t>(0, [] {
        CurrentTarget->PauseConnection();
        return CurrentTarget->ConnectionState;
    });
}

}  // extern "C"
