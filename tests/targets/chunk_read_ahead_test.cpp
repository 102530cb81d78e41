// A chunked read carried out ahead, a window at a time, makes the bus accesses the chunk-by-chunk
// read makes, in the same order, and answers each chunk as that read would.
#include "targets/chunk_read_ahead.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qz::targets {
namespace {

constexpr uint32_t kFeedAddress = 0x40003000;

// Records every access; fails the ones listed.
class RecordingBus final : public TargetBus {
public:
    // Accesses these tests do not expect fail without leaving a log entry.
    qz::targets::BusResult ReadWord(uint32_t, uint32_t&) override { return false; }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        log.push_back("W " + std::to_string(address) + " " + std::to_string(value));
        // Reads and writes share one numbering from 0, and the access just logged is the last
        // entry, so a failed access still shows in the log.
        return !failing.count(log.size() - 1);
    }
    qz::targets::BusResult ReadHalfWord(uint32_t, uint16_t&) override { return false; }
    qz::targets::BusResult WriteHalfWord(uint32_t, uint16_t) override { return false; }
    qz::targets::BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        log.push_back("R " + std::to_string(address) + " " + std::to_string(length));
        // Each byte is the low 8 bits of its address, which lets a test tell whether a chunk came
        // from the right place.
        for (uint32_t i = 0; i < length; ++i)
            data[i] = static_cast<uint8_t>(address + i);
        return !failing.count(log.size() - 1);
    }
    qz::targets::BusResult WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return false; }

    std::vector<std::string> log;
    std::set<size_t> failing;  // access numbers that fail
};

// The chunk-by-chunk read: a chunk, then its feed; a failed feed is passed over, a failed chunk
// ends the read.
std::vector<std::optional<bool>> ReadChunkByChunk(RecordingBus& bus, uint32_t address, uint32_t length) {
    std::vector<std::optional<bool>> results;
    std::vector<uint8_t> buffer(1024);
    for (uint32_t at = address; at < address + length;) {
        // A chunk ends at the next 1024-byte boundary or at the end of the range. From 0x08000100,
        // 256 bytes into its block, the first is 1024 - 256 = 768 bytes.
        const uint32_t chunk = std::min(1024 - at % 1024, address + length - at);
        const bool read = static_cast<bool>(bus.ReadBlock(at, buffer.data(), chunk));
        results.push_back(read);
        // Leaving before the feed means a failed chunk is the last access in the log and false the
        // last result.
        if (!read)
            break;
        bus.WriteWord(kFeedAddress, 0xAAAA);
        at += chunk;
    }
    return results;
}

TEST(ChunkReadAhead, MakesTheAccessesOfTheChunkByChunkReadAndAnswersAlike) {
    struct Case {
        const char* name;
        std::set<size_t> failing;
    };
    // Without failures, chunks are accesses 0, 2, 4 and 6, and their feeds 1, 3, 5 and 7. So 3
    // fails the second chunk's feed and 4 the third chunk itself.
    const Case cases[] = {
        {"no failure", {}},
        {"a failed feed: the read goes on", {3}},
        {"a failed chunk: the read stops", {4}},
    };
    constexpr uint32_t kAddress = 0x08000100;
    constexpr uint32_t kLength = 3000;  // chunks of 768, 1024, 1024 and 184 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBus plain, ahead;
        plain.failing = ahead.failing = c.failing;
        const std::vector<std::optional<bool>> expected = ReadChunkByChunk(plain, kAddress, kLength);

        ChunkReadAhead reader(kAddress, kLength, 1024,
                              BusAccess{BusAccess::Kind::WriteWord, kFeedAddress, 0xAAAA});
        std::vector<std::optional<bool>> results;
        std::vector<uint8_t> buffer(1024);
        // Stops after the first chunk not answered true, as the break in ReadChunkByChunk does, so
        // both result lists can be compared whole.
        for (uint32_t at = kAddress;
             at < kAddress + kLength && (results.empty() || results.back() == true);) {
            const uint32_t chunk = std::min(1024 - at % 1024, kAddress + kLength - at);
            ASSERT_TRUE(reader.IsNext(at, chunk));
            results.push_back(reader.Take(ahead, buffer.data()));
            if (results.back() == true) {
                // Checking the last byte shows that the chunk was delivered in full: the first
                // ends at 0x080003FF, so 0xFF is expected.
                EXPECT_EQ(buffer[chunk - 1], static_cast<uint8_t>(at + chunk - 1));
            }
            at += chunk;
        }
        // Equal logs also prove that reading ahead put no access on the bus behind a failed chunk.
        EXPECT_EQ(ahead.log, plain.log);
        EXPECT_EQ(results, expected);
    }
}

TEST(ChunkReadAhead, ChunksBehindAFailedOneAreLeftToTheCallerAndOthersAreNotNext) {
    RecordingBus bus;
    bus.failing = {0};
    ChunkReadAhead reader(0x20000000, 2048, 1024, std::nullopt);
    EXPECT_FALSE(reader.IsNext(0x20000000, 512)) << "not the planned chunk";
    // The second chunk is planned, but chunks must be taken in order.
    EXPECT_FALSE(reader.IsNext(0x20000400, 1024));
    std::vector<uint8_t> buffer(1024);
    // False means the chunk was tried on the bus and failed. Taking it still moves the plan on to
    // the next chunk.
    EXPECT_EQ(reader.Take(bus, buffer.data()), std::optional<bool>(false));
    EXPECT_TRUE(reader.IsNext(0x20000400, 1024));
    // An empty answer means the chunk was never tried, so the caller has to read it itself.
    EXPECT_EQ(reader.Take(bus, buffer.data()), std::nullopt);
    // 536870912 is 0x20000000 in decimal, the one read that reached the bus.
    EXPECT_EQ(bus.log, (std::vector<std::string>{"R 536870912 1024"}))
        << "no feed without one, nothing behind";
    EXPECT_FALSE(reader.IsNext(0x20000800, 1024)) << "past the end";
}

}  // namespace
}  // namespace qz::targets
