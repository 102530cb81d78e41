#include "probe/usb/hid_api.h"
#include "probe/usb/usb_api.h"
#include "vusb/vusb_protocol.h"

#include <cstdlib>

namespace qz::probe {

namespace {
bool VirtualBusChosen() {
    const char* path = std::getenv(vusb::kSocketEnv);
    return path != nullptr && path[0] != '\0';
}
}  // namespace

const HidApi& ActiveHidApi() {
    return VirtualBusChosen() ? VirtualHidApi() : HidrawApi();
}
const UsbApi& ActiveUsbApi() {
    return VirtualBusChosen() ? VirtualUsbApi() : LibusbApi();
}

}  // namespace qz::probe
