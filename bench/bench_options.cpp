/*
 * Turns the command line into a BenchOptions, or into nothing plus an error text. ParseOptions
 * reads the arguments from left to right, so a later option overrides an earlier one. Only after
 * that loop does it refuse runs that exclude each other and fill in the comparison defaults, so
 * the place of --peers or --kinds on the line does not matter. The size list it returns is never
 * empty, which main relies on when it takes the first size.
 */
#include "bench/bench_options.h"

#include <charconv>

namespace qz::bench {

namespace {

// 65,536 KB is 67,108,864 bytes, so callers can hold a size in bytes in a 32-bit integer, signed
// or unsigned.
constexpr uint32_t kLargestImageKb = 64 * 1024;
// The defaults of --peers and --kinds: the image size and clock their figures are quoted for.
constexpr uint32_t kComparisonImageKb = 64;
constexpr uint32_t kComparisonClockKhz = 10000;

// The whole text must be a number: "64k" stops before the end and is refused, as are an empty
// text, a sign and a value beyond 32 bits.
bool ParseNumber(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ParseSizes(const std::string& text, std::vector<uint32_t>& sizes) {
    sizes.clear();
    size_t start = 0;
    // The test is <= so that a trailing comma is caught: after "16," start equals the length, the
    // item is empty and the list is refused. "16,64" gives 16, then 64, in the order written.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t kb = 0;
        if (!ParseNumber(item, kb) || kb == 0 || kb > kLargestImageKb) {
            return false;
        }
        sizes.push_back(kb);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return !sizes.empty();
}

}  // namespace

std::optional<BenchOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    BenchOptions options;
    bool sizesGiven = false;
    bool transportGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--quick") {
            options.sizesKb = {16};
            options.transports = {BenchTransport::Bulk};
            // Marking both as given keeps the comparison defaults below from replacing them.
            sizesGiven = transportGiven = true;
        } else if (arg == "--sizes" && hasValue) {
            sizesGiven = true;
            if (!ParseSizes(args[++i], options.sizesKb)) {
                error = "bad --sizes: " + args[i];
                return std::nullopt;
            }
        } else if (arg == "--transport" && hasValue) {
            const std::string& value = args[++i];
            transportGiven = true;
            if (value == "hid") {
                options.transports = {BenchTransport::Hid};
            } else if (value == "bulk") {
                options.transports = {BenchTransport::Bulk};
            } else if (value == "both") {
                options.transports = {BenchTransport::Hid, BenchTransport::Bulk};
            } else {
                error = "bad --transport: " + value;
                return std::nullopt;
            }
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--peers") {
            options.peers = true;
        } else if (arg == "--kinds") {
            options.kinds = true;
        } else if (arg == "--reference") {
            options.reference = true;
        } else if (arg == "--part" && hasValue) {
            options.part = args[++i];
        } else if (arg == "--clock-khz" && hasValue) {
            // Zero is refused because in the options it means that no clock was given; the default
            // below depends on that.
            if (!ParseNumber(args[++i], options.clockKhz) || options.clockKhz == 0) {
                error = "bad --clock-khz: " + args[i];
                return std::nullopt;
            }
        } else {
            error = "unknown or incomplete argument: " + arg;
            return std::nullopt;
        }
    }
    if (options.kinds && options.peers) {
        error = "--kinds and --peers are separate runs";
        return std::nullopt;
    }
    if (options.reference && (options.kinds || options.peers)) {
        error = "--reference is a run of its own";
        return std::nullopt;
    }
    // Both runs quote their figures for one image size, both probes and one clock.
    if (options.kinds || options.peers) {
        // An explicit size list is kept even when it equals the general default, which is why a
        // flag is needed instead of comparing values.
        if (!sizesGiven) {
            options.sizesKb = {kComparisonImageKb};
        }
        // With --peers the clients run beside the HID session; the bulk session measures the
        // bulk targets.
        if (!transportGiven) {
            options.transports = {BenchTransport::Hid, BenchTransport::Bulk};
        }
        if (options.clockKhz == 0) {
            options.clockKhz = kComparisonClockKhz;
        }
    }
    // The clients speak CMSIS-DAP over HID only (pyOCD's hidapi backend, the stand-in).
    if (options.peers && options.transports == std::vector<BenchTransport>{BenchTransport::Bulk}) {
        error = "--peers runs beside the HID probe: use --transport hid or both";
        return std::nullopt;
    }
    return options;
}

const char* UsageText() {
    return "usage: qz_bench [--quick] [--sizes KB[,KB...]] [--transport hid|bulk|both] [--part PARTNO]\n"
           "                [--clock-khz N] [--json] [--peers | --kinds | --reference]\n";
}

}  // namespace qz::bench
