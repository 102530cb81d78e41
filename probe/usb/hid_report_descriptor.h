// Report byte lengths from a HID report descriptor, as the Windows HID class reports them:
// the largest input, output and feature report, each plus one byte for the report id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qz::probe {

struct HidReportLengths {
    uint16_t input = 0;
    uint16_t output = 0;
    uint16_t feature = 0;
};

// nullopt when the descriptor is malformed (an item runs past its end).
std::optional<HidReportLengths> ParseHidReportLengths(std::span<const uint8_t> descriptor);

// Reads /sys/class/hidraw/<node>/device/report_descriptor for a "/dev/hidrawN" path.
std::optional<HidReportLengths> ReadHidrawReportLengths(const std::string& devicePath);

}  // namespace qz::probe
