// Link configuration (the "Port=...;Clock=...;" text), the CMSIS-DAP set-up that applies it,
// the SWJ switching sequences and target identification.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "probe/dap_commands.h"
#include "probe/debug_session.h"

namespace qz::probe {

// The configuration text of wire 1 (SWD), 0 (JTAG) or 2 (cJTAG); empty for any other wire.
std::string LinkConfigText(int wire, int32_t clockHz);

// Fills the link record of `deviceIndex` and the session's wire kind from the text. Keys and
// values ignore case.
uint32_t ParseLinkConfig(DebugSession& session, int deviceIndex, std::string_view text);

// Parses into the current link record, then DAP_Connect, DAP_SWJ_Clock, DAP_TransferConfigure
// and on SWD DAP_SWD_Configure. 0 or the first failing command's word.
uint32_t ConfigureLink(DebugSession& session, std::string_view text);

uint32_t SwdToJtag(DapCommands& dap);
uint32_t JtagToSwd(DapCommands& dap);
uint32_t JtagToSwdAlt(DapCommands& dap);
uint32_t DormantWakeup(DapCommands& dap);

// One SWD read of DP IDCODE into ids[0] (when ids is not empty).
uint32_t ReadIdcode(DapCommands& dap, std::span<uint32_t> ids);

// The identity cJTAG targets answer with; nothing is sent to learn it.
inline constexpr uint32_t kCjtagIdentity = 0x10307A6D;

// Identifies the target on the current wire: the SWD DPIDR, the JTAG chain's IDCODEs or the
// cJTAG identity. `count` is left as it was when the wire is off.
uint32_t IdentifyTarget(DebugSession& session, std::span<uint32_t> ids, int& count);

}  // namespace qz::probe
