// The benchmark's command line: what --peers and --kinds imply and what they refuse.
#include "bench/bench_options.h"

#include <gtest/gtest.h>

namespace qz::bench {
namespace {

// Each case compares the whole outcome of one command line: sizes, transports and clock. --peers
// and --kinds both bring a 10000 kHz clock, and an explicit option wins whether it stands before
// or after them, as --sizes and --clock-khz do around --peers in the second case.
TEST(BenchOptions, PeersDefaultToTheComparisonRunUnlessTold) {
    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> sizes;
        std::vector<BenchTransport> transports;
        // 0 is what a run gets that names neither a comparison nor a clock.
        uint32_t clockKhz;
    };
    const std::vector<Case> cases = {
        {{"--peers"}, {64}, {BenchTransport::Hid, BenchTransport::Bulk}, 10000},
        {{"--sizes", "16", "--peers", "--clock-khz", "4000"},
         {16},
         {BenchTransport::Hid, BenchTransport::Bulk},
         4000},
        {{"--peers", "--transport", "hid"}, {64}, {BenchTransport::Hid}, 10000},
        {{"--peers", "--transport", "both"}, {64}, {BenchTransport::Hid, BenchTransport::Bulk}, 10000},
        {{"--sizes", "16,64"}, {16, 64}, {BenchTransport::Hid, BenchTransport::Bulk}, 0},
        {{"--kinds"}, {64}, {BenchTransport::Hid, BenchTransport::Bulk}, 10000},
        {{"--kinds", "--transport", "hid", "--sizes", "16"}, {16}, {BenchTransport::Hid}, 10000},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto options = ParseOptions(c.args, error);
        // Stops here on a refusal, since the checks below dereference the options.
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->sizesKb, c.sizes);
        EXPECT_EQ(options->transports, c.transports);
        EXPECT_EQ(options->clockKhz, c.clockKhz);
    }
}

// The clients reach the simulator over HID only.
TEST(BenchOptions, PeersWithoutTheHidProbeAreRefused) {
    // The first list spells out its type because the element type of the outer braces is deduced
    // from it alone.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--peers", "--transport", "bulk"},
                                                 {"--quick", "--peers"},
                                                 {"--kinds", "--peers"}}) {
        std::string error;
        EXPECT_FALSE(ParseOptions(args, error));
        // The message must name --peers, so that a refusal for some unrelated reason does not
        // pass.
        EXPECT_NE(error.find("--peers"), std::string::npos) << error;
    }
}

// The reference workload measures alone: beside --peers or --kinds it would be a second figure.
TEST(BenchOptions, ReferenceIsARunOfItsOwn) {
    std::string error;
    const auto alone = ParseOptions({"--reference", "--json"}, error);
    ASSERT_TRUE(alone) << error;
    EXPECT_TRUE(alone->reference);
    for (const char* other : {"--peers", "--kinds"}) {
        // --reference itself is accepted above, so the refusal here comes from the pairing.
        EXPECT_FALSE(ParseOptions({"--reference", other}, error)) << other;
        EXPECT_NE(error.find("--reference"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace qz::bench
