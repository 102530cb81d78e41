// The simulator's scenario: which probes sit on the virtual bus and which faults they show.
// Parsed from JSON (format in sim/README.md). Keys that later layers own (`target`, and any
// other probe key this parser does not know) are kept as JSON for them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz::sim {

// The probe vendor id the simulator uses when a probe names none; the probe library's default.
inline constexpr uint16_t kDefaultProbeVendorId = 0xFFFE;

enum class ProbeTransport : uint8_t { Hid, Bulk };

// What one read returns. Nothing and Timeout both bring no data; Timeout is logged with the
// time the caller asked for.
enum class ReadOutcome : uint8_t { Data, Nothing, Timeout, Error, Overflow };

struct ReplyDelay {
    std::optional<uint8_t> command;  // any command when empty
    std::optional<uint32_t> nth;     // every matching request when empty; else the nth (1-based)
    uint32_t emptyReads = 0;         // reads that come back empty before the reply is there
    ReadOutcome emptyAs = ReadOutcome::Timeout;
};

struct ForcedRead {
    uint32_t read = 0;  // 1-based number of the read on this probe (every read counts)
    ReadOutcome outcome = ReadOutcome::Error;
};

struct ProbeSpec;

struct LeaveBus {
    uint32_t afterRequests = 0;           // the probe leaves once it has answered this many requests
    std::shared_ptr<ProbeSpec> returnAs;  // what comes back in its place (e.g. its bootloader)
};

struct ProbeFaults {
    bool openFails = false;
    bool claimFails = false;
    bool serialUnreadable = false;
    bool shortWrite = false;  // bulk OUT sends one byte less than asked
    // While the device is open, its device descriptor answers this product id instead of the one
    // it is listed under, or cannot be read at all.
    std::optional<uint16_t> productIdWhileOpen;
    bool productIdUnreadable = false;
    std::vector<ReplyDelay> replyDelays;
    std::vector<ForcedRead> readOutcomes;
    std::optional<LeaveBus> leaveBus;
    // The probe stays on the bus but answers nothing once it has answered this many requests:
    // it takes every packet, and every read waits its whole time-out.
    std::optional<uint32_t> answersNothingAfter;
};

struct ProbeInfo {
    std::string vendor = "Zorvek";
    std::string product = "Zorvek CMSIS-DAP";
    std::string serial;  // DAP_Info 0x03; the USB serial when empty
    std::string protocolVersion = "2.1.0";
    std::string firmwareVersion = "1.0.0";
    uint8_t capabilities = 0x13;  // SWD, JTAG, atomic commands
    uint8_t packetCount = 4;
    std::optional<uint16_t> packetSize;  // the transport's packet size when empty
};

struct ProbeSpec {
    ProbeTransport transport = ProbeTransport::Bulk;
    uint16_t vendorId = kDefaultProbeVendorId;
    uint16_t productId = 0x0497;
    std::string serial;
    // HID report byte lengths including the report-id byte; bulk probes ignore them.
    uint16_t inReportLength = 65;
    uint16_t outReportLength = 65;
    uint16_t featureReportLength = 0;
    ProbeInfo info;
    uint8_t vendorStatus = 0;
    std::map<uint8_t, uint8_t> vendorStatusByCommand;
    ProbeFaults faults;
    nlohmann::json target;  // null when the probe has no target object
    nlohmann::json raw;     // the probe's whole JSON object, for layers with keys of their own
};

struct BusFaults {
    bool libusbInitFails = false;
    bool deviceListFails = false;
};

struct Scenario {
    BusFaults bus;
    std::vector<ProbeSpec> probes;
    nlohmann::json raw;
};

// Parses a scenario; on failure returns nullopt and a message naming the offending key.
std::optional<Scenario> ParseScenario(const std::string& jsonText, std::string* error);
std::optional<ProbeSpec> ParseProbe(const nlohmann::json& probe, std::string* error);
std::optional<Scenario> LoadScenarioFile(const std::string& path, std::string* error);

}  // namespace qz::sim
