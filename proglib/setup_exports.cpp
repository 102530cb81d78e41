// Set-up and state exports: initialisation and release, the probe list, the setters and the
// operation texts and progress that a host polls.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QZDap.h"
#include "Zorlib.h"
#include "chipdb/qz_mcu_dll.h"
#include "proglib/library_state.h"
#include "proglib/off_loader_placeholder.h"
#include "proglib/operation_scope.h"
#include "targets/failure_cause.h"
#include "targets/operation_text.h"
#include "targets/target_globals.h"

using namespace zorlib;

namespace {

int32_t FailInit() {
    SetCurrentTarget(nullptr);
    return 0;
}

// Fills ProbeList from the probe library's serial slots; false when no probe is found.
bool ListProbes() {
    ProbeList.clear();
    std::vector<std::vector<char>> buffers(kProbeSlots, std::vector<char>(kSerialBytes, 0));
    std::vector<char*> slots;
    for (auto& buffer : buffers) {
        slots.push_back(buffer.data());
    }
    ProbeCount = HIDDev_GetDeviceNum(slots.data());
    if (ProbeCount < 1) {
        return false;
    }
    int32_t index = 0;
    for (const auto& buffer : buffers) {
        const size_t length = strnlen(buffer.data(), buffer.size());
        if (length != 0) {
            ProbeList[index++] = PooledText(std::string_view(buffer.data(), length));
        }
    }
    return true;
}

bool SelectSerial(const char* serial) {
    return HIDDev_SelectIndex(serial) == 0;
}

}  // namespace

extern "C" {

int32_t Zorlib_Init(void) {
    StopRequested = false;  // a stop asked of the previous session does not carry over
    QZDAP_ClearStopRequest();
    return Guarded<int32_t>(0, [] {
        SetCurrentTarget(std::make_unique<OffLoaderPlaceholder>());
        OperationScope operation("Initialize Zorvek", "Start the initialization process.");
        TargetConnectState = 0;
        if (!McuDllLoadOutsideFlag && !QZ32MCU_DLL_Init()) {
            SetOperationState("QZ32MCU initial failed.");
            return FailInit();
        }
        if (!QZDAP_DLL_Init()) {
            SetOperationState("Zorvek initial failed.");
            return FailInit();
        }
        SetOperationState("Zorvek initial successful.");
        SetOperationName("");
        return ListProbes() ? 1 : FailInit();
    });
}

int32_t Zorlib_UnInit(void) {
    return Guarded<int32_t>(0, [] {
        if (!CurrentTarget) {
            QZDAP_DLL_DeInit();
            if (!McuDllLoadOutsideFlag) {
                QZ32MCU_DLL_UnInit();
            }
            return 1;
        }
        OperationScope operation("Release resource", "Start the UnInit process.");
        if (!QZDAP_DLL_DeInit()) {
            return operation.Finish(0, "Release resource failed.");
        }
        SetOperationState("Release resource successful.");
        if (!McuDllLoadOutsideFlag) {
            if (!QZ32MCU_DLL_UnInit()) {
                return operation.Finish(0, "Release QZ32MCU dll resource failed.");
            }
            SetOperationState("Release QZ32MCU dll resource successful.");
        }
        SetCurrentTarget(nullptr);
        return 1;
    });
}

int32_t Zorlib_RequestStop(void) {
    StopRequested = true;  // lock-free stores: safe from a signal handler
    QZDAP_RequestStop();   // the probe library's own flag: a wait for a reply ends too
    return 1;
}

int32_t Zorlib_GetDeviceCount(const char** serials) {
    if (!CurrentTarget) {
        return 0;
    }
    if (serials) {
        int32_t slot = 0;
        for (const auto& [index, serial] : ProbeList) {
            if (slot == kProbeSlots) {
                break;
            }
            serials[slot++] = serial;
        }
    }
    return ProbeCount;
}

int32_t Zorlib_SelectUSBDevice(const char* text) {
    if (!CurrentTarget || ProbeList.empty() || !text) {
        return 0;
    }
    const size_t textLength = strlen(text);
    if (textLength == 1) {
        // A list index; a character that is not a digit selects nothing.
        if (!isdigit(static_cast<unsigned char>(text[0]))) {
            return 0;
        }
        const auto entry = ProbeList.find(text[0] - '0');
        return entry != ProbeList.end() && SelectSerial(entry->second) ? 1 : 0;
    }
    // A serial, in any letter case, at the start of the text.
    for (const auto& [index, serial] : ProbeList) {
        const size_t serialLength = strlen(serial);
        if (serialLength <= textLength && strncasecmp(text, serial, serialLength) == 0 &&
            SelectSerial(serial)) {
            return 1;
        }
    }
    return 0;
}

const char* Zorlib_GetCurDeviceSN(void) {
    if (!CurrentTarget) {
        return nullptr;
    }
    const char* serial = HIDDev_GetCurDeviceSN();
    return serial ? Guarded<const char*>(nullptr, [serial] { return PooledText(serial); }) : nullptr;
}

int32_t Zorlib_SetInterface(int32_t wire) {
    TargetInterface = wire;
    RequestedInterface = wire;  // a wire the probe has not is refused at the connect
    return 1;
}

int32_t Zorlib_SetSpeed(int32_t kHz) {
    TargetClockHz = static_cast<uint32_t>(kHz) * 1000u;
    RequestedSpeedKHz = kHz;  // a clock the probe cannot take is refused at the connect
    return 1;
}

int32_t Zorlib_ResetBeforeConnect(int32_t flag) {
    ResetBeforeConnectFlag = flag;
    return flag;
}

int32_t Zorlib_isInDebug(int32_t flag) {
    InDebugFlag = flag;
    return flag;
}

int32_t Zorlib_SetMcuDllLoadOutsideFlag(int32_t flag) {
    McuDllLoadOutsideFlag = flag;
    return flag;
}

int32_t Zorlib_GetMcuDllLoadOutsideFlag(void) {
    return McuDllLoadOutsideFlag;
}

// The four state queries below may run on another thread while an export runs: they read only
// the published progress block and atomics, never CurrentTarget itself.
const char* Zorlib_GetCurrentOperation(void) {
    const auto progress = PublishedProgress();
    return progress && TargetConnectState != 0 ? progress->OperationName.Text() : nullptr;
}

const char* Zorlib_GetLastOperationState(void) {
    const auto progress = PublishedProgress();
    return progress ? progress->OperationState.Text() : nullptr;
}

const char* Zorlib_GetLastFailureCause(void) {
    // One copy per thread: it stays readable until the thread's next call.
    thread_local std::string line;
    line = qz::targets::FailureCauseLine(qz::targets::CurrentFailureCause());
    return line.c_str();
}

int32_t Zorlib_GetRealTimeProportion(void) {
    const auto progress = PublishedProgress();
    return progress && TargetConnectState != 0 ? progress->ProgressPercent.load() : 0;
}

int32_t Zorlib_GetTargetConnectState(void) {
    return PublishedProgress() ? TargetConnectState.load() : -1;
}

}  // extern "C"
