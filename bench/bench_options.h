// Command line of the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz::bench {

enum class BenchTransport : uint8_t { Hid, Bulk };

struct BenchOptions {
    std::vector<uint32_t> sizesKb{16, 64, 256, 1024};
    std::vector<BenchTransport> transports{BenchTransport::Hid, BenchTransport::Bulk};
    std::string part = "QZ3203V1024";
    uint32_t clockKhz = 0;   // 0: the library's default clock
    bool json = false;       // one JSON object in place of the text blocks
    bool peers = false;      // OpenOCD and pyOCD beside the HID sessions
    bool kinds = false;      // one program row per flash controller kind
    bool reference = false;  // only the reference workload's CPU per round trip
};

// Parses the arguments after the program name; empty with `error` set on a bad one.
//   --quick            16 KB over bulk only
//   --sizes 16,64      image sizes in KB
//   --transport hid|bulk|both
//   --part PARTNO      part number of the chip table (flash at least as large as the biggest image)
//   --clock-khz N      debug clock set through the library
//   --json             the figures as one JSON object
//   --peers            OpenOCD and pyOCD write and read the same image on the same HID probe, and
//                      the targets are judged; without --sizes, --transport or --clock-khz: 64 KB,
//                      hid and bulk, 10000 kHz
//   --kinds            programs one part of each flash controller kind (the first size) over each
//                      transport; without --sizes or --clock-khz: 64 KB, 10000 kHz
//   --reference        runs only the host CPU reference workload and prints its CPU per round trip
std::optional<BenchOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

const char* UsageText();

}  // namespace qz::bench
