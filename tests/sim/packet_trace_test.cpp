// The packet trace keeps nothing in memory unless asked, and then only the latest records.
#include "sim/trace/packet_trace.h"

#include <gtest/gtest.h>

namespace qz::sim {
namespace {

TraceRecord Packet(uint8_t byte) {
    TraceRecord record;
    record.serial = "S1";
    record.bytes = {byte};
    return record;
}

TEST(PacketTraceTest, KeepsNoRecordsUnlessAskedThenOnlyTheLatest) {
    PacketTrace trace;
    for (uint8_t i = 0; i < 10; ++i)
        trace.Record(Packet(i));
    EXPECT_TRUE(trace.Records().empty());

    trace.KeepInMemory(3);
    for (uint8_t i = 10; i < 15; ++i)
        trace.Record(Packet(i));
    const std::vector<TraceRecord> kept = trace.Records();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].bytes[0], 12);
    EXPECT_EQ(kept[2].bytes[0], 14);
    EXPECT_EQ(kept[2].sequence, 15u) << "records not kept still count";

    trace.KeepInMemory(1);
    ASSERT_EQ(trace.Records().size(), 1u);
    EXPECT_EQ(trace.Records()[0].bytes[0], 14);
}

}  // namespace
}  // namespace qz::sim
