// The scratch folder and HEX texts of the console programmer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../support/temp_dir.h"

namespace qz::cli::testing {

using TempDir = qz::test_support::TempDir;

// One Intel HEX data record.
std::string HexRecord(uint32_t offset, const std::vector<uint8_t>& data, uint8_t type = 0);
// An image as HEX text: an extended linear address record per 64 KB, data in 16-byte records.
std::string HexImage(uint32_t address, const std::vector<uint8_t>& data);

}  // namespace qz::cli::testing
