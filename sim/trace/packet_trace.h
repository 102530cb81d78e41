// The packet trace: every packet written to a probe and every read of a probe, with the
// read's outcome and the time-out the caller asked for. Written one line per record when a
// file is given; kept in memory only when asked, and then only the latest records, so that a
// long-running simulator does not grow with every packet.
#pragma once

#include "sim/scenario/scenario.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qz::sim {

enum class TraceDirection : uint8_t { HostToProbe, ProbeToHost };

struct TraceRecord {
    uint64_t sequence = 0;    // order over the whole bus, from 1
    uint32_t connection = 0;  // the host process's bus connection
    uint32_t deviceId = 0;
    std::string serial;
    ProbeTransport transport = ProbeTransport::Bulk;
    TraceDirection direction = TraceDirection::HostToProbe;
    ReadOutcome outcome = ReadOutcome::Data;  // reads only
    int32_t timeoutMs = 0;                    // reads and bulk writes: the time-out asked for
    std::vector<uint8_t> bytes;               // written bytes, or the bytes a read delivered
};

class PacketTrace {
public:
    PacketTrace() = default;
    ~PacketTrace();
    PacketTrace(const PacketTrace&) = delete;
    PacketTrace& operator=(const PacketTrace&) = delete;

    bool OpenFile(const std::string& path);
    // Keeps the latest `maxRecords` records in memory (0, the default: none).
    void KeepInMemory(size_t maxRecords);
    void Record(TraceRecord record);
    // The records kept, oldest first.
    std::vector<TraceRecord> Records() const;
    void Clear();

    static std::string FormatLine(const TraceRecord& record);

private:
    mutable std::mutex mutex_;
    std::deque<TraceRecord> records_;
    size_t maxRecords_ = 0;
    uint64_t nextSequence_ = 1;
    std::FILE* file_ = nullptr;
};

const char* OutcomeName(ReadOutcome outcome);

}  // namespace qz::sim
