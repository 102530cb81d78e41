// Builds line sequences for the wire tests: bits go out first bit first.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::sim::test {

class BitStream {
public:
    BitStream& Ones(int n) { return Repeat(true, n); }
    BitStream& Zeros(int n) { return Repeat(false, n); }
    BitStream& Value(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bits_.push_back(static_cast<uint8_t>((v >> i) & 1u));
        }
        return *this;
    }
    BitStream& Bytes(const std::vector<uint8_t>& bytes, int n) {
        for (int i = 0; i < n; ++i) {
            bits_.push_back(static_cast<uint8_t>((bytes[i / 8] >> (i % 8)) & 1u));
        }
        return *this;
    }
    const std::vector<uint8_t>& Bits() const { return bits_; }

private:
    BitStream& Repeat(bool level, int n) {
        // One by one: GCC 12 at -O3 sees a false out-of-bounds fill in the counted insert.
        for (int i = 0; i < n; ++i) {
            bits_.push_back(static_cast<uint8_t>(level));
        }
        return *this;
    }
    std::vector<uint8_t> bits_;
};

}  // namespace qz::sim::test
