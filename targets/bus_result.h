// What one bus access came to: success, or why it failed as the probe library saw it. It tests
// as a bool (true on success), so a caller that only needs success or failure reads it as before;
// the kind and the probe's word go up to where the failure text is made.
#pragma once

#include <concepts>
#include <cstdint>

namespace qz::targets {

class BusResult {
public:
    enum class Kind : uint8_t {
        Ok,
        NoReply,  // the probe did not take the request or never answered
        Wait,     // the chip answered WAIT until the probe gave up
        Fault,    // the chip answered FAULT: nothing there takes the access
        Stopped,  // not started: the program was asked to stop
        Failed,   // any other failure (a fake bus, a refused argument, the target silent)
    };

    constexpr BusResult() = default;
    // true is Ok, false a failure without a known cause: buses that only know success (fakes,
    // simulated chips) keep answering a bool.
    template <std::same_as<bool> B>
    constexpr BusResult(B ok) : kind_(ok ? Kind::Ok : Kind::Failed) {}
    constexpr BusResult(Kind kind, uint32_t word = 0) : kind_(kind), word_(word) {}

    // The probe library's result word (0 success; 0x300 and 0x400 the probe gone; 0x2xxxxxxx a
    // transfer error with the acknowledge in bits 2-0).
    static constexpr BusResult FromProbeWord(uint32_t word) {
        if (word == 0)
            return {};
        const uint32_t low = word & 0xFFFFu;
        if ((low & 0xFF00u) == 0x0300u || (low & 0xFF00u) == 0x0400u)
            return {Kind::NoReply, word};
        if ((word & 0xF0000000u) == 0x20000000u) {
            switch (word & 0x7u) {
                case 2:
                    return {Kind::Wait, word};
                case 4:
                    return {Kind::Fault, word};
                default:
                    break;
            }
        }
        return {Kind::Failed, word};
    }

    constexpr explicit operator bool() const { return kind_ == Kind::Ok; }
    constexpr Kind kind() const { return kind_; }
    constexpr uint32_t word() const { return word_; }
    constexpr bool operator==(const BusResult&) const = default;

private:
    Kind kind_ = Kind::Ok;
    uint32_t word_ = 0;
};

}  // namespace qz::targets
