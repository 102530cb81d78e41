/*
 * Picks the simulator's or the real HID and USB tables from one environment variable, read anew on
 * each call, so both choices agree while it stays unchanged.
 */
#include "probe/usb/hid_api.h"
#include "probe/usb/usb_api.h"
#include "probe/usb/vusb_client.h"
#include "sim/vusb/vusb_protocol.h"

#include <cstdlib>

namespace qz::probe {

namespace {
bool VirtualBusChosen() {
    const char* path = std::getenv(vusb::kSocketEnv);
    // A variable that is set but empty counts as unset.
    return path != nullptr && path[0] != '\0';
}
}  // namespace

const HidApi& ActiveHidApi() {
    return VirtualBusChosen() ? VirtualHidApi() : HidrawApi();
}
const UsbApi& ActiveUsbApi() {
    return VirtualBusChosen() ? VirtualUsbApi() : LibusbApi();
}

std::string ActiveBusName() {
    return VirtualBusChosen() ? std::getenv(vusb::kSocketEnv) : "";
}

std::string UsbInitFailureText(const UsbApi& api) {
    // Tables are told apart by address, so VirtualUsbApi must keep returning the same object.
    if (&api == &VirtualUsbApi()) {
        const std::string failure = VusbClient::Instance().ConnectFailure();
        if (!failure.empty())
            return "Cannot list the probes: " + failure + "\r\n";
    }
    return "Libusb init failed\r\n";
}

}  // namespace qz::probe
