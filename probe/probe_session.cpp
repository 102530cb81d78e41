#include "probe/probe_session.h"

#include "probe/device_oper.h"

namespace qz::probe {

ProbeSession::ProbeSession() = default;
ProbeSession::~ProbeSession() = default;

void ProbeSession::CloseOpenDevice() {
    if (deviceOpen && usbHandler)
        usbHandler->CloseIndex(openDeviceIndex);
    deviceOpen = false;
    claim.Release();
}

ProbeSession& Session() {
    static ProbeSession session;
    return session;
}

}  // namespace qz::probe
