// The library, device-list and raw-exchange exports. No exception crosses them.
#include "QZDap.h"
#include "platform/stop_request.h"
#include "probe/device_oper.h"
#include "probe/open_refusal.h"
#include "probe/probe_session.h"
#include "probe/result_words.h"

#include <cstdio>
#include <cstring>

using qz::probe::DeviceOper;
using qz::probe::ProbeSession;
using qz::probe::Session;

namespace {

// Runs an export body; an exception (allocation failure) becomes `onError`.
template <class R, class F>
R Guarded(R onError, F&& body) {
    try {
        return body();
    } catch (...) {
        return onError;
    }
}

// Creates the DeviceOper on first use and hands back the same one until QZDAP_DLL_DeInit drops it.
// Other exports test s.deviceOper for null to tell whether a device listing or an open has been
// asked for yet.
DeviceOper& EnsureDeviceOper() {
    ProbeSession& s = Session();
    if (!s.deviceOper)
        s.deviceOper = std::make_unique<DeviceOper>();
    return *s.deviceOper;
}

}  // namespace

extern "C" {

// Answers 1 when the probe lock is open and 0 when it could not be opened or an exception was
// caught. Calls are not counted: a repeated one finds the lock open and changes nothing, and a
// single QZDAP_DLL_DeInit undoes them all.
int32_t QZDAP_DLL_Init(void) {
    return Guarded<int32_t>(0, [] {
        ProbeSession& s = Session();
        if (s.ProbeMutex.IsOpen())
            return 1;
        if (s.ProbeMutex.Open(qz::probe::kProbeMutexName))
            return 1;
        // The hosts only learn that the start-up failed: say which lock and why.
        std::fprintf(stderr, "Probe library: %s\n", s.ProbeMutex.Error().c_str());
        return 0;
    });
}

int32_t QZDAP_DLL_DeInit(void) {
    // Tears down from the back end to the transport and closes the lock last. The answer is 1 even
    // when a step throws, so the result cannot tell the host whether every step ran.
    return Guarded<int32_t>(1, [] {
        ProbeSession& s = Session();
        s.DeleteBackEnd();
        s.deviceOper.reset();
        s.usbHandler.reset();
        s.hidCount = 0;
        s.bulkCount = 0;
        s.ProbeMutex.Close();
        return 1;
    });
}

int32_t HIDDev_GetDeviceNum(char** serials) {
    return Guarded<int32_t>(-1, [&] {
        ProbeSession& s = Session();
        DeviceOper& oper = EnsureDeviceOper();
        qz::probe::ClearPermissionRefused();
        // Release the open probe's handles before its transport goes; nothing is sent.
        s.CloseOpenDevice();
        const int total = oper.HID_Dev_Detect();
        // Finding no probe is reported as -1, the same as an exception, and the caller's buffers
        // are then left untouched.
        if (total <= 0)
            return -1;
        // The array needs kDeviceIndexCount entries, and each non-null one must have room for
        // QZDAP_SERIAL_SIZE bytes. Entries follow the device index without closing gaps: with
        // indexes 0 and 2 listed, serials[1] is zeroed and serials[2] is filled.
        if (serials) {
            for (int i = 0; i < qz::probe::kDeviceIndexCount; ++i) {
                if (serials[i] == nullptr)
                    continue;
                const bool listed = s.usbHandler->IsListed(i);
                if (listed) {
                    std::memcpy(serials[i], s.serialTable[static_cast<size_t>(i)].data(), QZDAP_SERIAL_SIZE);
                } else {
                    std::memset(serials[i], 0, QZDAP_SERIAL_SIZE);
                }
            }
        }
        return total;
    });
}

// Only moves currentDeviceIndex, which HIDDev_Open uses later; nothing is opened here. A serial
// that is not found keeps the former selection, and of two listed probes with equal serials the
// lower index wins.
uint32_t HIDDev_SelectIndex(const char* serial) {
    return Guarded<uint32_t>(qz::probe::kResultMissing, [&] {
        ProbeSession& s = Session();
        if (serial == nullptr || serial[0] == '\0' || !s.usbHandler)
            return qz::probe::kResultMissing;
        for (int i = 0; i < qz::probe::kDeviceIndexCount; ++i) {
            if (!s.usbHandler->IsListed(i))
                continue;
            if (std::strncmp(serial, s.serialTable[static_cast<size_t>(i)].data(), QZDAP_SERIAL_SIZE) == 0) {
                s.currentDeviceIndex = i;
                return qz::probe::kResultOk;
            }
        }
        return qz::probe::kResultMissing;
    });
}

// The pointer leads into the session's own table, so the caller must not free it. It is null while
// no DeviceOper exists.
const char* HIDDev_GetCurDeviceSN(void) {
    ProbeSession& s = Session();
    if (!s.deviceOper)
        return nullptr;
    return s.serialTable[static_cast<size_t>(s.currentDeviceIndex)].data();
}

uint32_t HIDDev_Open(void) {
    return Guarded<uint32_t>(qz::probe::kResultOpenFailed, [] {
        ProbeSession& s = Session();
        // A probe (re)opened may have reset the TAPs behind it.
        s.debug.riscv.lastDtmInstruction = qz::probe::kDtmInstructionUnknown;
        // Cleared before the attempt, so HIDDev_GetOpenRefusal does not repeat a refusal from an
        // earlier one.
        qz::probe::ClearPermissionRefused();
        return EnsureDeviceOper().HID_Dev_Open(s.currentDeviceIndex);
    });
}

void QZDAP_RequestStop(void) {
    qz::platform::StopFlag() = true;  // one lock-free store: safe from a signal handler
}

void QZDAP_ClearStopRequest(void) {
    qz::platform::StopFlag() = false;
}

const char* HIDDev_GetOpenRefusal(void) {
    return qz::probe::PermissionRefusedLine().c_str();
}

int32_t HIDDev_GetUSBType(void) {
    ProbeSession& s = Session();
    return s.deviceOper ? s.usbType : -1;
}

uint32_t HIDDev_Product(int32_t, char* out, int32_t length) {
    return Guarded<uint32_t>(qz::probe::kResultMissing, [&] {
        ProbeSession& s = Session();
        if (!s.deviceOper)
            return qz::probe::kResultMissing;
        const uint32_t r = s.deviceOper->QZ_DAP_Identify(2, reinterpret_cast<uint8_t*>(out), length);
        // Zero stays zero so that success remains recognisable; any other code gets the
        // kResultTransferClass bits added.
        return r == 0 ? 0u : (r | qz::probe::kResultTransferClass);
    });
}

uint32_t HIDDev_Close(void) {
    return Guarded<uint32_t>(qz::probe::kResultWriteFailed, [] {
        ProbeSession& s = Session();
        qz::platform::LockFileGuard lock(s.ProbeMutex);
        s.debug.riscv.lastDtmInstruction = qz::probe::kDtmInstructionUnknown;
        // The close result is kept across DeleteBackEnd and returned afterwards. With no
        // DeviceOper there is nothing to close, which counts as success.
        const uint32_t r = s.deviceOper ? s.deviceOper->HID_Dev_Close() : qz::probe::kResultOk;
        s.DeleteBackEnd();
        return r;
    });
}

uint32_t QZDAP_Commands(int32_t count, uint8_t** requests, int32_t* requestLengths, uint8_t** replies,
                        int32_t* replyLengths) {
    return Guarded<uint32_t>(qz::probe::kResultWriteFailed, [&] {
        ProbeSession& s = Session();
        qz::platform::LockFileGuard lock(s.ProbeMutex);
        // Without an open probe nothing is sent, and that is not success.
        if (!s.deviceOper || !s.deviceOpen)
            return qz::probe::kResultMissing;
        // The raw packets may change any debug register behind the library's back.
        s.debug.apCache.Forget();
        // The cache is already forgotten at this point, so it holds nothing stale even if the
        // exchange fails halfway or throws.
        return s.deviceOper->HID_Dev_Commands(count, requests, requestLengths, replies, replyLengths);
    });
}

}  // extern "C"
