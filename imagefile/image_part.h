// One contiguous part of an image: the bytes of [start, start + size) in target memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace qz::imagefile {

struct ImagePart {
    uint32_t size = 0;                // bytes
    uint32_t start = 0;               // target address of the first byte
    std::shared_ptr<uint8_t[]> data;  // `size` bytes; copies of a part share it

    std::span<const uint8_t> Bytes() const { return {data.get(), size}; }
};

}  // namespace qz::imagefile
