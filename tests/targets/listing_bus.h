// A bus over another that keeps the access lists it is given (a word or block access made on its
// own is a list of one) and can fail one access, counted from 0 over all of them, without passing
// it on. Lists run as the default TargetBus runs them: one access after another, stopping at the
// first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "targets/target_bus.h"

namespace qz::targets::testing {

class ListingBus : public TargetBus {
public:
    explicit ListingBus(TargetBus& bus) : bus_(bus) {}

    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        BusAccess a{BusAccess::Kind::ReadWord, address};
        const bool ok = RunAccesses(std::span<BusAccess>(&a, 1)) == 1;
        value = a.value;
        return ok;
    }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        BusAccess a{BusAccess::Kind::WriteWord, address, value};
        return RunAccesses(std::span<BusAccess>(&a, 1)) == 1;
    }
    qz::targets::BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        BusAccess a{BusAccess::Kind::ReadBlock, address, 0, data, length};
        return RunAccesses(std::span<BusAccess>(&a, 1)) == 1;
    }
    // Half-words and block writes pass straight on (not listed, never failed).
    qz::targets::BusResult ReadHalfWord(uint32_t address, uint16_t& value) override {
        return bus_.ReadHalfWord(address, value);
    }
    qz::targets::BusResult WriteHalfWord(uint32_t address, uint16_t value) override {
        return bus_.WriteHalfWord(address, value);
    }
    qz::targets::BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        return bus_.WriteBlock(address, data, length);
    }

    size_t RunAccesses(std::span<BusAccess> accesses) override {
        lists.emplace_back(accesses.begin(), accesses.end());
        for (size_t i = 0; i < accesses.size(); ++i) {
            if (count_++ == failAt || bus_.RunAccesses(accesses.subspan(i, 1)) == 0) {
                return i;
            }
        }
        return accesses.size();
    }

    std::optional<size_t> failAt;
    std::vector<std::vector<BusAccess>> lists;  // as offered (reads without their values)

private:
    TargetBus& bus_;
    size_t count_ = 0;
};

// Words in a map: every word access works; blocks and half-words fail.
class WordsBus : public TargetBus {
public:
    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        value = words[address];
        return true;
    }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        words[address] = value;
        writes.push_back(address);
        return true;
    }
    qz::targets::BusResult ReadHalfWord(uint32_t, uint16_t&) override { return false; }
    qz::targets::BusResult WriteHalfWord(uint32_t, uint16_t) override { return false; }
    qz::targets::BusResult ReadBlock(uint32_t, uint8_t*, uint32_t) override { return false; }
    qz::targets::BusResult WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return false; }

    std::map<uint32_t, uint32_t> words;
    std::vector<uint32_t> writes;  // addresses, in order
};

// The addresses of the lists a ListingBus was offered.
inline std::vector<std::vector<uint32_t>> Addresses(const ListingBus& listing) {
    std::vector<std::vector<uint32_t>> lists;
    for (const auto& list : listing.lists) {
        lists.emplace_back();
        for (const BusAccess& a : list) {
            lists.back().push_back(a.address);
        }
    }
    return lists;
}

}  // namespace qz::targets::testing
