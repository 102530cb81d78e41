#include "probe/probe_session.h"

#include "probe/device_oper.h"

namespace qz::probe {

ProbeSession::ProbeSession() = default;
// The device operations close the open device through the USB handler and let go of the claim
// as they end: end them first, while every member they touch is still alive.
ProbeSession::~ProbeSession() {
    deviceOper.reset();
    usbHandler.reset();
}

void ProbeSession::CloseOpenDevice() {
    if (deviceOpen && usbHandler)
        usbHandler->CloseIndex(openDeviceIndex);
    deviceOpen = false;
    debug.apCache.Forget();
    claim.Release();
}

ProbeSession& Session() {
    static ProbeSession session;
    return session;
}

}  // namespace qz::probe
