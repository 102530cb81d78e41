// The JTAG scan chain: discovery (device count, IDCODEs, IR lengths), the layout the probe is
// told with DAP_JTAG_Configure, and IR and DR scans into the selected device with every other
// device in BYPASS. Every scan starts and ends in Run-Test/Idle.
#pragma once

#include <cstdint>
#include <span>

#include "probe/debug_session.h"

namespace qz::probe {

// Discovers the chain of the current link record; fills its layout, the chain table, `ids` and
// `count`. 0x100 when the chain cannot be read (TDO stuck at 1, more than 8 devices, or IR
// capture values that do not delimit the devices); a chain that shows no device gives count 0.
uint32_t ScanJtagChain(DebugSession& session, std::span<uint32_t> ids, int& count);

// Copies the leading nonzero IDCODEs of the chain table and the IR length of each; returns
// their number. `irLengths` may be null.
int GetJtagDeviceInfo(DebugSession& session, uint32_t* idcodes, uint8_t* irLengths);

uint32_t TapResetToIdle(DebugSession& session);

// Scans return true when the probe accepted the scan.
bool IrScan(DebugSession& session, uint32_t instruction);

// DR scan of `bits` bits through the selected device. With `captureAll` every data bit is
// captured (the last one in the exit cycle); without it the last bit of a scan through the
// last device is shifted in the exit cycle uncaptured. With a queue the sequences are only
// appended to it. `tdo` receives (bits + 7) / 8 bytes when not queueing.
bool DrScan(DebugSession& session, const BitBuffer& tdi, std::span<uint8_t> tdo, JtagQueue* queue,
            bool captureAll = false);
bool DrReadOnes(DebugSession& session, uint32_t bits, uint32_t& value);
// DR scan in one captured sequence from Select-DR-Scan; its captured bits start with
// 2 + selected-device bits that are not data.
bool CompactDrScan(DebugSession& session, const BitBuffer& tdi, JtagQueue* queue);
// `cycles` TCK cycles in Run-Test/Idle; 0 means 64.
bool IdleRun(DebugSession& session, uint32_t cycles, JtagQueue* queue);
// Sends everything queued; the captured bytes go to queue.captured. False when nothing was
// queued or the probe refused.
bool FlushJtagQueue(DebugSession& session, JtagQueue& queue);

}  // namespace qz::probe
