#include "probe/debug_binding.h"

#include <algorithm>

#include "probe/device_oper.h"
#include "probe/probe_session.h"
#include "probe/qzdap_riscv.h"
#include "probe/result_words.h"

namespace qz::probe {

namespace {

// The packet exchange of the open device, as the debug layers see it.
class DeviceOperExchange final : public DapExchange {
public:
    size_t OutputLength() const override {
        // Before an open there are no buffers and every exchange fails with 0x400; the length
        // stays one a command can be framed in.
        return static_cast<size_t>(std::max(Session().outReportLength, kMinHidReportLength));
    }
    bool IsBulk() const override { return Session().usbType == 1; }
    // A request fills what the transport writes in one packet; a reply what it reads in one. Both
    // stay within the packet size the probe reported, and at the framing's size without one.
    size_t BlockRequestBytes() const override {
        const ProbeSession& s = Session();
        const size_t room = IsBulk() ? s.outBuffer.size() : MaxRequestBytes();
        return WithinPacket(std::max(room, MaxRequestBytes()));
    }
    size_t BlockReplyBytes() const override {
        const ProbeSession& s = Session();
        const size_t room = IsBulk() ? s.inBuffer.size() : MaxReplyBytes();
        return WithinPacket(std::max(room, MaxReplyBytes()));
    }
    uint32_t Exchange(std::span<const uint8_t> request, std::span<const uint8_t>& reply) override {
        DeviceOper* device = Session().deviceOper.get();
        if (device == nullptr) {
            return kResultWriteFailed;
        }
        const uint32_t w = device->Transfer(request);
        if (w == kResultOk) {
            reply = device->Reply();
        }
        return w;
    }

    size_t InFlightLimit() const override { return std::max<size_t>(Session().dapPacketCount, 1); }
    uint32_t Send(std::span<const uint8_t> request) override {
        DeviceOper* device = Session().deviceOper.get();
        return device == nullptr ? kResultWriteFailed : device->Send(request);
    }
    uint32_t Receive(std::span<const uint8_t>& reply) override {
        DeviceOper* device = Session().deviceOper.get();
        if (device == nullptr) {
            return kResultNoReply;
        }
        const uint32_t w = device->Receive();
        if (w == kResultOk) {
            reply = device->Reply();
        }
        return w;
    }

private:
    size_t WithinPacket(size_t room) const {
        constexpr size_t kSmallestPacket = 64;
        const size_t packet = Session().dapPacketSize;
        return packet >= kSmallestPacket ? std::min(room, packet) : MaxRequestBytes();
    }
};

DeviceOperExchange g_deviceExchange;
DapExchange* g_override = nullptr;
std::unique_ptr<QZDap_Core> MakeRiscvBackEnd(DebugSession& session) {
    return std::make_unique<QZDap_RISCV>(session);
}

BackEndFactory g_riscvFactory = &MakeRiscvBackEnd;

}  // namespace

DebugSession& BoundDebugSession() {
    ProbeSession& s = Session();
    s.debug.deviceIndex = s.currentDeviceIndex;
    if (g_override != nullptr) {
        s.debug.exchange = g_override;
    } else {
        s.debug.exchange = s.deviceOper != nullptr ? &g_deviceExchange : nullptr;
    }
    return s.debug;
}

void SetDebugExchangeOverride(DapExchange* exchange) {
    g_override = exchange;
}

void SetRiscvBackEndFactory(BackEndFactory factory) {
    g_riscvFactory = factory;
}

BackEndFactory RiscvBackEndFactory() {
    return g_riscvFactory;
}

}  // namespace qz::probe
