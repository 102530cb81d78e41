// When a message crosses the USB link: HID full speed puts one report per 1 ms frame in each
// direction, in the first free frame of its direction at or after the moment it is ready; bulk
// shares the frame's packet slots between both directions. The bench's pricing of a trace and the
// simulator's timed replies place messages by this one rule.
#pragma once

#include "sim/timing/link_timing.h"

#include <cstddef>
#include <optional>

namespace qz::sim::timing {

enum class LinkDirection : uint8_t { Out = 0, In = 1 };

class LinkSlots {
public:
    explicit LinkSlots(const LinkSpec& link) : link_(&link) {}

    // When a message of `bytes` ready at `readyUs` has crossed; empty when it does not fit a HID
    // report.
    std::optional<double> Cross(double readyUs, size_t bytes, LinkDirection direction);

private:
    const LinkSpec* link_;
    double nextFrameUs_[2] = {0, 0};
    double busFreeUs_ = 0;
};

}  // namespace qz::sim::timing
