// A probe's bootloader as a HID device (scenario key `bootloader`, format in sim/README.md): the
// report protocol the window program's firmware update speaks. Requests are output reports with
// report id 1 and the command in byte 1; replies are input reports with report id 2. The
// bootloader keeps its own flash, checks that a write stream follows an erase at the same address
// with the same length, and at run deciphers the image it holds: when the image passes its CRC
// check, the device leaves the bus and comes back as that image (the second-generation bootloader,
// or a HID or bulk probe application); otherwise it stays and counts the mismatch.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace qz::sim {

enum class BootloaderGeneration { First, Second, Bulk };

struct BootloaderConfig {
    BootloaderGeneration generation = BootloaderGeneration::First;
    uint32_t version = 9;              // IAP2_CMD_GET_VERSION's answer
    std::array<uint8_t, 16> info{};    // the information block 0x18 returns, before enciphering
    std::array<uint8_t, 32> key{};     // the firmware key (the test key unless given)
    uint32_t returnAfterSearches = 0;  // the image that runs appears after this many listings
    nlohmann::json runsAs;             // keys merged into the application that comes back
    // Once 0x19 armed it: what the user's power-up with the key held brings.
    std::shared_ptr<const ProbeSpec> keyPowerUpAs;
    // Faults.
    std::vector<uint8_t> noReplyTo;                      // commands that get no reply
    std::map<uint8_t, std::vector<uint8_t>> wrongReply;  // commands answered with these bytes instead
    uint32_t failWriteReport = 0;                        // the nth output report (1-based) is refused; 0 none
    bool neverReturns = false;                           // after run, nothing comes back
    bool crcMismatch = false;                            // the run's CRC check fails whatever was written
};

// Reads the probe's `bootloader` object; nothing when the probe is not a bootloader. Throws
// std::invalid_argument naming the key on a bad value.
std::optional<BootloaderConfig> ReadBootloaderConfig(const nlohmann::json& probe, uint16_t productId);

class BootloaderModel {
public:
    BootloaderModel(BootloaderConfig config, const ProbeSpec& spec);

    struct Outcome {
        bool accepted = true;  // false: the report write fails
        std::optional<std::vector<uint8_t>> reply;
        bool leaves = false;  // the device leaves the bus after this request
        std::shared_ptr<const ProbeSpec> comesBackAs;
        uint32_t hiddenForListings = 0;
    };
    // One output report, report id first, exactly the device's output length.
    Outcome Take(std::span<const uint8_t> report);

    const BootloaderConfig& Config() const { return config_; }

    // For tests.
    uint32_t crcMismatches = 0;
    bool keySet = false;  // 0x19 taken
    uint32_t runs = 0;
    std::vector<std::vector<uint8_t>> requests;  // every report taken
    std::optional<std::vector<uint8_t>> FlashBytes(uint32_t address, uint32_t count) const;

private:
    std::vector<uint8_t> Reply(std::initializer_list<uint8_t> bytes) const;
    Outcome Erase(std::span<const uint8_t> report);
    Outcome Write(std::span<const uint8_t> report);
    Outcome Run();
    Outcome Finish(uint8_t command, std::vector<uint8_t> reply);

    BootloaderConfig config_;
    ProbeSpec spec_;
    uint32_t reportsTaken_ = 0;
    std::map<uint32_t, uint8_t> flash_;  // bytes written; absent bytes read as 0xFF
    // The write stream the last erase opened.
    uint32_t streamAddress_ = 0;
    uint32_t streamLength_ = 0;
    uint32_t streamWritten_ = 0;
    bool streamOpen_ = false;
    uint32_t lastEraseAddress_ = 0;
    // CRC record from 0x1A / 0x09, version bytes from 0x1B / 0x0A.
    std::optional<std::pair<uint32_t, uint32_t>> crc_;  // (crc, length)
    uint8_t storedVersion_ = 0;
};

}  // namespace qz::sim
