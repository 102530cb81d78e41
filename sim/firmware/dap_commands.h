// The CMSIS-DAP debug commands of the probe firmware. Each handler takes the request (command
// byte first) and writes the reply (command byte first) into `reply`, returning its length;
// 0 means the command has no reply (DAP_TransferAbort). Requests are read only as far as
// they reach; replies never grow beyond `reply`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/firmware/dap_link.h"

namespace qz::sim {

inline constexpr uint8_t kCmdConnect = 0x02;
inline constexpr uint8_t kCmdTransferConfigure = 0x04;
inline constexpr uint8_t kCmdTransfer = 0x05;
inline constexpr uint8_t kCmdTransferBlock = 0x06;
inline constexpr uint8_t kCmdTransferAbort = 0x07;
inline constexpr uint8_t kCmdWriteAbort = 0x08;
inline constexpr uint8_t kCmdDelay = 0x09;
inline constexpr uint8_t kCmdResetTarget = 0x0A;
inline constexpr uint8_t kCmdSwjPins = 0x10;
inline constexpr uint8_t kCmdSwjClock = 0x11;
inline constexpr uint8_t kCmdSwjSequence = 0x12;
inline constexpr uint8_t kCmdSwdConfigure = 0x13;
inline constexpr uint8_t kCmdJtagSequence = 0x14;
inline constexpr uint8_t kCmdJtagConfigure = 0x15;
inline constexpr uint8_t kCmdJtagIdcode = 0x16;
inline constexpr uint8_t kCmdSwdSequence = 0x1D;

using DebugCommandHandler = size_t (*)(DapLink&, std::span<const uint8_t>, std::span<uint8_t>);

// General: dap_connect.cpp
size_t DapConnect(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
// Transfers: dap_transfer.cpp
size_t DapTransferConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapTransfer(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapTransferBlock(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapTransferAbort(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapWriteAbort(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
// Delay and target reset: dap_delay_reset.cpp
size_t DapDelay(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapResetTarget(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
// SWJ pins and sequences: dap_swj.cpp
size_t DapSwjPins(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapSwjClock(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapSwjSequence(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
// SWD: dap_swd.cpp
size_t DapSwdConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapSwdSequence(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
// JTAG: dap_jtag.cpp
size_t DapJtagSequence(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapJtagConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);
size_t DapJtagIdcode(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply);

struct DapCommandEntry {
    uint8_t id;
    DebugCommandHandler handler;
};
// Every command above, for registering with the firmware's dispatcher.
std::span<const DapCommandEntry> DebugCommandTable();

}  // namespace qz::sim
