#include "sim/usb/sim_usb_device.h"

#include "sim/firmware/probe_vendor_model.h"

namespace qz::sim {

namespace {

// A HID probe's packet is its output report without the report id.
uint16_t PacketSizeOf(const ProbeSpec& spec) {
    if (spec.transport == ProbeTransport::Bulk)
        return kBulkPacketSize;
    return spec.outReportLength > 1 ? static_cast<uint16_t>(spec.outReportLength - 1) : kHidReportSize;
}

}  // namespace

// Usage pages of the top-level collections: the probe's vendor-defined page; a bootloader's
// generic desktop page with usage 0, which the firmware update searches for.
constexpr uint16_t kProbeUsagePage = 0xFF00;
constexpr uint16_t kProbeUsage = 0x0001;
constexpr uint16_t kBootloaderUsagePage = 0x0001;
constexpr uint16_t kBootloaderUsage = 0x0000;

SimUsbDevice::SimUsbDevice(uint32_t id, const ProbeSpec& spec)
    : id_(id), spec_(spec), firmware_(std::make_unique<ProbeFirmware>(spec, PacketSizeOf(spec))) {
    if (auto config = ReadBootloaderConfig(spec.raw, spec.productId); config && IsHid())
        bootloader_ = std::make_unique<BootloaderModel>(std::move(*config), spec);
}

vusb::DeviceRecord SimUsbDevice::Record() const {
    vusb::DeviceRecord r;
    r.id = id_;
    r.transport = IsHid() ? vusb::Transport::Hid : vusb::Transport::Bulk;
    r.vendorId = spec_.vendorId;
    r.productId = spec_.productId;
    r.serialIndex = kSerialStringIndex;
    r.serialReadable = !spec_.faults.serialUnreadable;
    r.serial = spec_.serial;
    if (IsHid()) {
        r.inReportLength = spec_.inReportLength;
        r.outReportLength = spec_.outReportLength;
        r.featureReportLength = spec_.featureReportLength;
        r.usagePage = bootloader_ ? kBootloaderUsagePage : kProbeUsagePage;
        r.usage = bootloader_ ? kBootloaderUsage : kProbeUsage;
    }
    return r;
}

const ReplyDelay* SimUsbDevice::DelayFor(uint8_t command, uint32_t nthOfCommand) const {
    for (const ReplyDelay& d : spec_.faults.replyDelays) {
        if (d.command && *d.command != command)
            continue;
        const uint32_t n = d.command ? nthOfCommand : requestCount_;
        if (d.nth && *d.nth != n)
            continue;
        return &d;
    }
    return nullptr;
}

std::shared_ptr<const ProbeSpec> SimUsbDevice::TakeKeyPowerUp() {
    if (left_)
        return nullptr;
    std::shared_ptr<const ProbeSpec> comes;
    if (bootloader_) {
        if (bootloader_->keySet)
            comes = bootloader_->Config().keyPowerUpAs;
    } else {
        const ProbeVendorModel& model = firmware_->State<ProbeVendorModel>();
        if (model.keySet)
            comes = model.Config().keyPowerUpAs;
    }
    if (comes)
        left_ = true;
    return comes;
}

vusb::Status SimUsbDevice::WriteToBootloader(std::span<const uint8_t> bytes, uint32_t& accepted) {
    // A bootloader's output report is exactly its length, report id 1 first.
    if (bytes.size() != spec_.outReportLength)
        return vusb::Status::Error;
    BootloaderModel::Outcome outcome = bootloader_->Take(bytes);
    if (!outcome.accepted)
        return vusb::Status::Error;
    accepted = static_cast<uint32_t>(bytes.size());
    if (outcome.reply) {
        const double at = timing_ ? timing_->ReplyReadableAt(bytes, outcome.reply->size()) : 0;
        ready_.push_back({std::move(*outcome.reply), at});
    }
    if (outcome.leaves) {
        left_ = true;
        returnAs_ = std::move(outcome.comesBackAs);
        returnAfterListings_ = outcome.hiddenForListings;
    }
    return vusb::Status::Ok;
}

vusb::Status SimUsbDevice::Write(std::span<const uint8_t> bytes, uint32_t& accepted) {
    accepted = 0;
    if (left_)
        return vusb::Status::NoDevice;
    if (bootloader_)
        return WriteToBootloader(bytes, accepted);
    std::span<const uint8_t> request;
    if (IsHid()) {
        // A HID output report is exactly the report's length, report id 0 first.
        if (bytes.size() != spec_.outReportLength || bytes.empty() || bytes[0] != 0)
            return vusb::Status::Error;
        request = bytes.subspan(1);
        accepted = static_cast<uint32_t>(bytes.size());
    } else {
        if (bytes.empty() || bytes.size() > kBulkPacketSize)
            return vusb::Status::Error;
        const size_t taken = spec_.faults.shortWrite ? bytes.size() - 1 : bytes.size();
        request = bytes.first(taken);
        accepted = static_cast<uint32_t>(taken);
        if (taken == 0)
            return vusb::Status::Ok;
    }

    // The firmware reads no further packet while its buffers hold its packet count of replies
    // the host has not read, or while it is still busy with a reply held back: the request waits
    // in the endpoint. DAP_TransferAbort is seen on arrival, as the firmware's USB handler sees
    // it, and ends the busy request (its reply arrives then).
    constexpr uint8_t kTransferAbort = 0x07;
    if (request[0] == kTransferAbort && (!held_.empty() || pending_)) {
        return Run(request);
    }
    held_.emplace_back(request.begin(), request.end());
    RunHeld();
    return vusb::Status::Ok;
}

size_t SimUsbDevice::RepliesUnread() const {
    return ready_.size() + (pending_ ? 1 : 0);
}

void SimUsbDevice::RunHeld() {
    const size_t room = spec_.info.packetCount > 0 ? spec_.info.packetCount : 1;
    while (!held_.empty() && !left_ && !pending_ && RepliesUnread() < room) {
        const std::vector<uint8_t> request = std::move(held_.front());
        held_.pop_front();
        Run(request);
    }
}

vusb::Status SimUsbDevice::Run(std::span<const uint8_t> request) {
    // A reply still held back arrives now, late, ahead of the new one.
    if (pending_) {
        ready_.push_back(std::move(pending_->reply));
        pending_.reset();
    }

    const auto& leave = spec_.faults.leaveBus;
    if (leave && requestCount_ >= leave->afterRequests) {
        // The probe restarts on this request: it takes the packet and never answers.
        left_ = true;
        returnAs_ = leave->returnAs;
        return vusb::Status::Ok;
    }

    const auto& silent = spec_.faults.answersNothingAfter;
    if (silent && requestCount_ >= *silent) {
        ++requestCount_;
        return vusb::Status::Ok;  // taken, never answered
    }

    ++requestCount_;
    const uint8_t command = request[0];
    const uint32_t nth = ++commandCounts_[command];
    std::vector<std::vector<uint8_t>> replies = firmware_->Receive(request);
    if (firmware_->RestartRequested()) {
        // A command restarted the probe (PROBE_CMD_RESET): gone before it could answer.
        left_ = true;
        returnAs_ = firmware_->RestartAs();
        return vusb::Status::Ok;
    }
    // A command without a reply (DAP_TransferAbort), or a packet queued for later.
    if (replies.empty()) {
        if (timing_)
            timing_->ReplyReadableAt(request, 0);  // its wire time still delays the requests behind it
        return vusb::Status::Ok;
    }
    for (std::vector<uint8_t>& r : replies) {
        if (IsHid())
            r.resize(spec_.inReportLength > 0 ? spec_.inReportLength - 1u : 0u, 0);
    }
    // Replies a queue released come first, all at this request's time; the scenario's delay
    // applies to the last one.
    const double at = timing_ ? timing_->ReplyReadableAt(request, replies.back().size()) : 0;
    for (size_t i = 0; i + 1 < replies.size(); ++i)
        ready_.push_back({std::move(replies[i]), at});
    Reply reply{std::move(replies.back()), at};

    const ReplyDelay* delay = DelayFor(command, nth);
    if (delay && delay->emptyReads > 0) {
        pending_ = Pending{std::move(reply), delay->emptyReads, delay->emptyAs};
    } else {
        ready_.push_back(std::move(reply));
    }
    return vusb::Status::Ok;
}

DeviceRead SimUsbDevice::Read(size_t asked, int32_t timeoutMs) {
    ++readCount_;
    if (readHook_)
        readHook_(readCount_);
    if (left_)
        return {ReadOutcome::Error, {}};
    if (!forced_.empty()) {
        const ReadOutcome outcome = forced_.front();
        forced_.pop_front();
        if (outcome != ReadOutcome::Data)
            return {outcome, {}};
    }
    for (const ForcedRead& f : spec_.faults.readOutcomes) {
        if (f.read == readCount_ && f.outcome != ReadOutcome::Data)
            return {f.outcome, {}};
    }
    // libusb's time-out of 0 waits for ever; a HID read of 0 ms does not wait.
    const int32_t waitMs = !IsHid() && timeoutMs == 0 ? -1 : timeoutMs;
    if (!ready_.empty() && timing_ && !timing_->AwaitReply(ready_.front().readableAtUs, waitMs))
        return {timeoutMs == 0 ? ReadOutcome::Nothing : ReadOutcome::Timeout, {}};
    if (!ready_.empty()) {
        std::vector<uint8_t> reply = std::move(ready_.front().bytes);
        ready_.pop_front();
        RunHeld();  // room for a request waiting in the endpoint
        if (reply.size() > asked) {
            // A HID read takes the first bytes of the report; a bulk transfer that gets more
            // than it asked for overflows and its data is lost.
            if (IsHid()) {
                reply.resize(asked);
                return {ReadOutcome::Data, std::move(reply)};
            }
            return {ReadOutcome::Overflow, {}};
        }
        return {ReadOutcome::Data, std::move(reply)};
    }
    if (pending_) {
        const ReadOutcome empty = pending_->emptyAs;
        if (--pending_->emptyLeft == 0) {
            ready_.push_back(std::move(pending_->reply));
            pending_.reset();
        }
        return {empty == ReadOutcome::Timeout && timeoutMs == 0 ? ReadOutcome::Nothing : empty, {}};
    }
    if (timing_)
        timing_->AwaitNothing(waitMs);
    return {timeoutMs == 0 ? ReadOutcome::Nothing : ReadOutcome::Timeout, {}};
}

}  // namespace qz::sim
