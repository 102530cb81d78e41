// The probe's vendor commands, one free function per command. Each builds one 64-byte request
// (vendor_packet.h) and sends it through the probe library's raw exchange QZDAP_Commands.
//
// Result rule: when the exchange returns a nonzero word w, the result is w | 0x20000000;
// otherwise 1 when the reply is shorter than its echo and status byte or the status byte is not 0;
// otherwise 0 (success). Exceptions are told at each function. No function shows a message: callers word the
// failures.
//
// Replies are read into buffers large enough for the longest reply a transport delivers, and
// nothing is copied out beyond what the probe actually sent or the caller's buffer takes.
#pragma once

#include <cstdint>

namespace qz::probe {

// The raw exchange, with QZDAP_Commands' arguments and result.
using ProbeVendorExchange = uint32_t (*)(int32_t count, uint8_t** requests, int32_t* requestLengths,
                                         uint8_t** replies, int32_t* replyLengths);

// Replaces the exchange the family uses (QZDAP_Commands by default; tests put a recorder in).
// A null argument restores QZDAP_Commands. Returns the previous one.
ProbeVendorExchange SetProbeVendorExchange(ProbeVendorExchange exchange);

// The family's word for a refused argument (nothing is sent): the probe library's bad-argument
// word, as the rule above turns it.
inline constexpr int32_t kProbeCmdBadArgument = 0x20020000;

// 0xD1. The status byte is not examined: 0, or w | 0x20000000.
int32_t ProbeCmdBeginFileUpdate();
// 0xD3: erases the storage unit that holds `address`.
int32_t ProbeCmdEraseStorage(uint32_t address);
// 0xD5: writes `length` bytes (at most 56) of `data` at `address`; the probe receives whole words,
// padded with 0xFF. A longer length or missing data is refused with kProbeCmdBadArgument.
int32_t ProbeCmdWriteStorage(uint32_t address, uint16_t length, const uint8_t* data);
// 0xD6: reads `length` bytes (at most 62) of the probe's memory into `out`, which is written only
// on success. A longer length or a missing buffer is refused with kProbeCmdBadArgument; a reply
// that does not carry all the bytes asked for is a failure (1).
int32_t ProbeCmdReadMemory(uint32_t address, uint16_t length, uint8_t* out);
// 0xD7: the probe restarts before it answers, so no reply (0x300) counts as success; the status
// byte is not examined: 0, or w | 0x20000000 for any other w.
int32_t ProbeCmdReset();
// 0xD8: the offline program-limit count.
int32_t ProbeCmdSetDownloadLimit(uint32_t count);
// 0xD9: older HID probe firmware starts its bootloader at the next power-up.
int32_t ProbeCmdSetKey();
// 0xDA: prepares a firmware update (HID probe firmware of generation 9 and later).
int32_t ProbeCmdSetUpgradeMode();
// 0xDA on a bulk probe.
int32_t ProbeCmdSetUpgradeModeBulk();
// 0xDB: success (0) only when the exchange gave 0 and the reply echoes 0xDB with status 0 and
// carries the state byte; then `state` = that byte (0..255). Else 1, or w | 0x20000000.
int32_t ProbeCmdGetState(int32_t& state);
// The probe connect's state poll: ProbeCmdGetState, unchanged.
int32_t ProbeGetState(int32_t& state);
// 0xE6: the bulk probe's firmware version (u32 little-endian); `version` written only on success.
int32_t ProbeCmdGetFirmwareVersion(uint32_t& version);
// 0xE8: the probe's 16-byte identifier as four little-endian words; `uid` written only on success.
int32_t ProbeCmdGetUid(uint32_t (&uid)[4]);

}  // namespace qz::probe
