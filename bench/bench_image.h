// The image the benchmark programs: deterministic, neither erased nor uniform.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::bench {

std::vector<uint8_t> MakeImage(uint32_t bytes);

}  // namespace qz::bench
