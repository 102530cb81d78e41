/*
 * Numbers each packet record, writes it as one text line to the file if one is open, and keeps it
 * in a bounded queue if asked. The two outputs are independent, and one mutex guards both together
 * with the counter, so numbers rise in file and queue alike.
 */
#include "sim/trace/packet_trace.h"

namespace qz::sim {

const char* OutcomeName(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::Data:
            return "data";
        case ReadOutcome::Nothing:
            return "nothing";
        case ReadOutcome::Timeout:
            return "timeout";
        case ReadOutcome::Error:
            return "error";
        case ReadOutcome::Overflow:
            return "overflow";
    }
    return "?";
}

PacketTrace::~PacketTrace() {
    if (file_)
        std::fclose(file_);
}

bool PacketTrace::OpenFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_)
        std::fclose(file_);
    // Mode "w" empties an existing file. After a failure `file_` is null, so records then go to
    // memory alone.
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

std::string PacketTrace::FormatLine(const TraceRecord& r) {
    // A two-byte write reads: 7 conn=1 dev=2 serial="A1" bulk OUT len=2 : 00 1f
    std::string line = std::to_string(r.sequence) + " conn=" + std::to_string(r.connection) +
                       " dev=" + std::to_string(r.deviceId) + " serial=\"" + r.serial + "\" " +
                       (r.transport == ProbeTransport::Hid ? "hid" : "bulk");
    if (r.direction == TraceDirection::HostToProbe) {
        line += " OUT";
    } else {
        line += " IN timeout=" + std::to_string(r.timeoutMs) + " " + OutcomeName(r.outcome);
    }
    line += " len=" + std::to_string(r.bytes.size());
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < r.bytes.size(); ++i) {
        line += i == 0 ? " : " : " ";
        line += kHex[r.bytes[i] >> 4];
        line += kHex[r.bytes[i] & 15];
    }
    return line;
}

void PacketTrace::Record(TraceRecord record) {
    std::lock_guard lock(mutex_);
    record.sequence = nextSequence_++;
    if (file_) {
        const std::string line = FormatLine(record) + "\n";
        std::fputs(line.c_str(), file_);
        std::fflush(file_);
    }
    // Must come before the size test: with a limit of 0 the empty queue would count as full and be
    // popped.
    if (maxRecords_ == 0)
        return;
    // Equality is enough, because KeepInMemory trims the queue whenever it lowers the limit.
    if (records_.size() == maxRecords_)
        records_.pop_front();
    records_.push_back(std::move(record));
}

void PacketTrace::KeepInMemory(size_t maxRecords) {
    std::lock_guard lock(mutex_);
    maxRecords_ = maxRecords;
    while (records_.size() > maxRecords_)
        records_.pop_front();
}

std::vector<TraceRecord> PacketTrace::Records() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

void PacketTrace::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace qz::sim
