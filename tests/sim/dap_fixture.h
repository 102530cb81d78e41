// A probe's debug firmware over a simulated chip, driven with raw CMSIS-DAP packets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/firmware/dap_commands.h"

namespace qz::sim::test {

using Bytes = std::vector<uint8_t>;

// Gives the tests working RAM at 0x20000000, flash at 0x08000000, and a region at 0x40000000 whose
// accesses end in a bus error.
inline TargetConfig SmallChip(LinkState start) {
    TargetConfig c;
    c.startState = start;
    c.memory = {{RegionKind::Ram, 0x20000000, 0x2000, 0},
                {RegionKind::Flash, 0x08000000, 0x1000, 0xFF},
                {RegionKind::BusError, 0x40000000, 0x400, 0}};
    return c;
}

// Owns the target and the link for one test. link_ is built from target_, so target_ has to stay
// declared before it.
class DapFixture {
public:
    explicit DapFixture(const TargetConfig& config, size_t replySize = 64)
        : target_(config, std::make_shared<MemoryBus>()), link_(target_), replySize_(replySize) {}

    // Looks up the handler by the first request byte, hands it a zeroed buffer of replySize_
    // bytes, and cuts the reply to the length the handler returns. A command without a handler
    // fails the test and gives an empty reply; an empty request throws from at(0).
    Bytes Send(const Bytes& request) {
        Bytes reply(replySize_, 0);
        for (const DapCommandEntry& e : DebugCommandTable()) {
            if (e.id == request.at(0)) {
                reply.resize(e.handler(link_, request, reply));
                return reply;
            }
        }
        ADD_FAILURE() << "no handler for command " << int{request.at(0)};
        return {};
    }

    DebugTarget& Target() { return target_; }
    DapLink& Link() { return link_; }

private:
    DebugTarget target_;
    DapLink link_;
    size_t replySize_;
};

// Low byte first, as the packets carry words: 0x50000000 becomes 00 00 00 50.
inline Bytes Le(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Concatenates byte groups: Cat({0x05, 0, 1}, Le(x)).
inline Bytes Cat(const Bytes& a, const Bytes& b = {}, const Bytes& c = {}, const Bytes& d = {},
                 const Bytes& e = {}, const Bytes& f = {}, const Bytes& g = {}, const Bytes& h = {},
                 const Bytes& i = {}, const Bytes& j = {}, const Bytes& k = {}, const Bytes& l = {}) {
    Bytes out;
    for (const Bytes* part : {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l}) {
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

}  // namespace qz::sim::test
