#include <algorithm>

#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"

namespace qz::sim {

// Port 0 means the probe's default, SWD. A port the probe does not serve answers 0 and
// leaves the link unconnected.
size_t DapConnect(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    uint8_t port = request.size() >= 2 ? request[1] : 0xFF;
    if (port == 0) {
        port = static_cast<uint8_t>(DapPort::Swd);
    }
    const auto& ports = link.Target().Config().ports;
    const bool served = port <= static_cast<uint8_t>(DapPort::Cjtag) &&
                        std::find(ports.begin(), ports.end(), port) != ports.end();
    link.port = served ? static_cast<DapPort>(port) : DapPort::None;
    if (served) {
        link.SetPins(kPinSwdio | kPinTdi | kPinNtrst | kPinNreset,
                     kPinSwdio | kPinTdi | kPinNtrst | kPinNreset);
    }
    return StatusReply(reply, kCmdConnect, served ? port : 0);
}

}  // namespace qz::sim
