// --kinds: one part of each flash controller kind programmed over each transport, one row per
// kind with the requests per KB of each transport and the flash busy time.
#pragma once

#include "bench/bench_options.h"

#include <cstdio>
#include <vector>

namespace qz::bench {

// Prints the rows and the targets they are judged by (text, or one JSON object with --json); false
// when a kind failed.
bool RunKinds(const BenchOptions& options, const std::vector<uint8_t>& image, std::FILE* out);

}  // namespace qz::bench
