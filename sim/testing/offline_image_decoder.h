// Reads a simulated probe's offline image back, as the probe's firmware would, so tests can check
// what the window program wrote: from the probe's flash at 0x08040000 (whole image), or the
// descriptive part at 0x0807E000 with the file data deciphered (AES-128, CBC, each 0x2000-byte
// piece chained from the vector) from storage address 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware/probe_vendor_model.h"

namespace qz::sim::testing {

enum class OfflineImageStore { Flash, EncipheredStorage };

struct DecodedOfflineFile {
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t position = 0;  // where its data lies (flash or storage address)
    std::vector<uint8_t> data;
};

struct DecodedOptionWord {
    uint32_t address = 0;  // bit 0 (the "more follows" mark) cleared
    std::array<uint8_t, 4> bytes{};
};

struct DecodedOfflineImage {
    std::array<uint8_t, 16> header{};
    bool readProtect = false;     // byte 8 bit 0 clear
    bool limitSet = false;        // byte 8 bit 1 clear
    bool pageErase = false;       // byte 8 bit 3
    bool hasOptions = false;      // byte 8 bit 4
    bool secureOptions = false;   // byte 8 bit 5
    bool specificPartNo = false;  // byte 8 bit 6
    uint32_t programSpeed = 0;    // byte 8 bit 7 and byte 9 bit 0
    uint32_t downloadLimit = 0;   // bytes 12..15
    uint32_t partNoPosition = 0;
    std::vector<std::string> identifiers;
    std::string partNumber;
    std::vector<DecodedOptionWord> optionWords;
    std::vector<DecodedOfflineFile> files;
};

using AesBlock = std::array<uint8_t, 16>;

// Nothing when the image is unreadable or malformed (unmapped bytes, runaway counts).
std::optional<DecodedOfflineImage> DecodeOfflineImage(const ProbeVendorModel& probe, OfflineImageStore store,
                                                      const AesBlock& key = {}, const AesBlock& iv = {});

}  // namespace qz::sim::testing
