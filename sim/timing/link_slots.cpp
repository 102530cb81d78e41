/*
 * Keeps the link's occupancy between calls, so each message is placed after those already
 * accepted. Interrupt links track a next free frame per direction; the others share one busy-until
 * time.
 */
#include "sim/timing/link_slots.h"

#include <algorithm>
#include <cmath>

namespace qz::sim::timing {

namespace {

// Bytes a full-speed packet spends on the bus besides its payload (token, handshake, CRC, gaps).
constexpr double kFullSpeedPacketOverheadBytes = 13.0;
constexpr double kFullSpeedBitsPerUs = 12.0;

}  // namespace

std::optional<double> LinkSlots::Cross(double readyUs, size_t bytes, LinkDirection direction) {
    if (link_->interrupt) {
        if (bytes > link_->usbPacketBytes) {
            return std::nullopt;
        }
        const auto way = static_cast<size_t>(direction);
        // Ready at 1500 us means the 2000 us frame. Two Out messages ready at 0 start at 0 and
        // 1000, each finishing about 51.3 us later.
        const double frameStart = std::ceil(readyUs / link_->frameUs) * link_->frameUs;
        const double start = std::max(frameStart, nextFrameUs_[way]);
        nextFrameUs_[way] = start + link_->frameUs;
        return start + (link_->usbPacketBytes + kFullSpeedPacketOverheadBytes) * 8.0 / kFullSpeedBitsPerUs;
    }
    const auto packets = std::max<size_t>(1, (bytes + link_->usbPacketBytes - 1) / link_->usbPacketBytes);
    const double start = std::max(readyUs, busFreeUs_);
    busFreeUs_ = start + static_cast<double>(packets) * link_->frameUs / link_->packetsPerFrame;
    return busFreeUs_;
}

}  // namespace qz::sim::timing
