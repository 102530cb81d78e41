// How many request bytes one CMSIS-DAP command takes, read from its own fields: what
// DAP_ExecuteCommands needs to find the next command in its packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qz::sim {

// The length of the command at request[0], or none when `request` ends before it does. A
// command this probe does not know takes its command byte only (it answers 0xFF); a vendor
// command takes the rest of the packet.
std::optional<size_t> CommandRequestLength(std::span<const uint8_t> request);

}  // namespace qz::sim
