/*
 * Builds TMS and TDI sequences that walk the TAP state machine, sends them through DapCommands and
 * decodes the captured TDO bits. ScanJtagChain has to run first: it fills the link record with the
 * device count and IR layout, from which the later scans work out their padding. Device 0 is the
 * one nearest TDO, so its bits come out first. A DR scan counts one bit for each other device,
 * which holds only after an IrScan has put those devices in BYPASS. DR scans and idle cycles can
 * wait in a JtagQueue until FlushJtagQueue, while IrScan sends at once and so overtakes anything
 * still queued.
 */
#include "probe/jtag_chain.h"

#include <algorithm>

#include "probe/dap_commands.h"
#include "probe/dap_result.h"

namespace qz::probe {

namespace {

// One captured bit must be left over for the one that ends the last device's capture value, so the
// IR lengths of a chain may add up to 63 at most.
constexpr uint32_t kIrCaptureBits = 64;
constexpr uint32_t kFlushBits = 128;  // zeros that empty every bypass register before the ones
constexpr uint32_t kIdcodeBits = 32;

uint32_t Send(DebugSession& session, const JtagSequenceList& list, std::vector<uint8_t>& captured) {
    if (session.exchange == nullptr) {
        return kResultWriteFailed;
    }
    DapCommands dap(*session.exchange);
    return dap.JtagSequence(list, captured);
}

// For callers that need no TDO data; the list may still hold capturing sequences, whose bytes are
// dropped here.
uint32_t Send(DebugSession& session, const JtagSequenceList& list) {
    std::vector<uint8_t> captured;
    return Send(session, list, captured);
}

// From Run-Test/Idle into Shift-IR or Shift-DR.
void EnterShiftIr(JtagSequenceList& list) {
    list.AddOnes(2, true);
    list.AddOnes(2, false);
}

void EnterShiftDr(JtagSequenceList& list) {
    list.AddOnes(1, true);
    list.AddOnes(2, false);
}

// The shift of `data` into the selected register with `after` bypass bits behind it, then
// Exit1, Update and back to Run-Test/Idle. The last bit shifted travels in the exit cycle.
void ShiftAndUpdate(JtagSequenceList& list, const BitBuffer& data, uint32_t after, bool captureAll) {
    // The data must hold at least one bit, since n - 1 would wrap on an empty buffer; DrScan and
    // IrScan refuse that case beforehand.
    const size_t n = data.Size();
    if (after > 0) {
        list.Add(false, true, data);
        list.AddOnes(after - 1, false);
        // The first of these two clocks still shifts, carrying the last bypass bit into Exit1; the
        // second goes to Update. That is why only after - 1 bits precede it.
        list.AddOnes(2, true);
    } else if (captureAll) {
        list.Add(false, true, data.Slice(0, n - 1));
        list.Add(true, true, data.Slice(n - 1, 1));
        list.AddOnes(1, true);
    } else {
        list.Add(false, true, data.Slice(0, n - 1));
        BitBuffer exitBits = data.Slice(n - 1, 1);
        // The extra bit is the Update clock, joined to the exit cycle because both have TMS high.
        // With 32 data bits, 31 are captured and the last is only shifted in.
        exitBits.Append(true);
        list.Add(true, false, exitBits);
    }
    list.AddOnes(1, false);
}

int FirstOne(const BitBuffer& bits) {
    for (size_t i = 0; i < bits.Size(); ++i) {
        if (bits.At(i)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

// Five clocks with TMS high reach Test-Logic-Reset from any TAP state, so six work even when a
// scan stopped in Shift-DR; the low clock then enters Run-Test/Idle.
uint32_t TapResetToIdle(DebugSession& session) {
    // Test-Logic-Reset puts IDCODE (or BYPASS) back into every instruction register.
    session.riscv.lastDtmInstruction = kDtmInstructionUnknown;
    JtagSequenceList list;
    list.AddOnes(6, true);
    list.AddOnes(1, false);
    return Send(session, list);
}

uint32_t ScanJtagChain(DebugSession& session, std::span<uint32_t> ids, int& count) {
    JtagChainTable& table = session.chain;
    LinkRecord& link = session.Link();
    table.idcodes.fill(0);
    table.irLengths.fill(0);

    // IR capture: every device loads BYPASS while its capture value is shifted out.
    if (uint32_t w = TapResetToIdle(session)) {
        return w;
    }
    JtagSequenceList irList;
    EnterShiftIr(irList);
    // The ones shifted in are the BYPASS instruction for every device, and they also supply the
    // one that marks the end of the last capture value.
    irList.AddOnes(kIrCaptureBits, false, true);
    irList.AddOnes(2, true);
    irList.AddOnes(1, false);
    std::vector<uint8_t> captured;
    if (uint32_t w = Send(session, irList, captured)) {
        return w;
    }
    const BitBuffer irBits = GatherCapturedBits(irList, captured);

    // Device count: flush the bypass registers with zeros, then count the bits the first one
    // needs to come through.
    JtagSequenceList countList;
    EnterShiftDr(countList);
    countList.Add(false, true, BitBuffer::Zeros(kFlushBits));
    countList.AddOnes(kFlushBits, false, true);
    if (uint32_t w = Send(session, countList, captured)) {
        return w;
    }
    // The captured bits are 128 flush bits, then one zero per device, then ones. With three
    // devices the first one is at 131, giving 3. TDO stuck high gives 0 - 128, which is refused
    // below; TDO stuck low gives no one at all and counts as an empty chain.
    const int firstOne = FirstOne(GatherCapturedBits(countList, captured));
    const int devices = firstOne < 0 ? 0 : firstOne - static_cast<int>(kFlushBits);
    if (devices < 0 || devices > kMaxChainDevices) {
        link.deviceCount = 0;
        return kResultSwitchFailed;
    }
    link.deviceCount = static_cast<uint8_t>(devices);
    link.selectedDevice = 0;

    if (devices > 0) {
        // IDCODEs after reset: a device with IDCODE shifts out 32 bits starting with a one,
        // a bypass-only device a single zero.
        if (uint32_t w = TapResetToIdle(session)) {
            return w;
        }
        JtagSequenceList idList;
        EnterShiftDr(idList);
        idList.AddOnes(kIdcodeBits * static_cast<uint32_t>(devices), false, true);
        if (uint32_t w = Send(session, idList, captured)) {
            return w;
        }
        const BitBuffer idBits = GatherCapturedBits(idList, captured);
        size_t pos = 0;
        // With an IDCODE device followed by a bypass-only one, bit 0 is a one, so bits 0 to 31
        // form the first code; bit 32 is a zero, so the second entry stays 0 and pos moves to 33.
        for (int d = 0; d < devices; ++d) {
            if (idBits.At(pos)) {
                table.idcodes[d] = idBits.Word(pos, kIdcodeBits);
                pos += kIdcodeBits;
            } else {
                pos += 1;
            }
        }

        // IR lengths: each capture value starts with a one; the zeros after it belong to it.
        size_t bit = 0;
        // Captured bits 1000 10000 1 give lengths 4 and 5: each run ends at the next one, which is
        // left for the following device to start on.
        for (int d = 0; d < devices; ++d) {
            if (bit >= irBits.Size() || !irBits.At(bit)) {
                return kResultSwitchFailed;
            }
            size_t length = 1;
            for (++bit; bit < irBits.Size() && !irBits.At(bit); ++bit) {
                ++length;
            }
            if (bit >= irBits.Size()) {
                return kResultSwitchFailed;  // the capture values exceed what was shifted
            }
            table.irLengths[d] = static_cast<uint8_t>(length);
        }
    }

    uint16_t total = 0;
    for (int d = 0; d < devices; ++d) {
        total = static_cast<uint16_t>(total + table.irLengths[d]);
    }
    uint16_t before = 0;
    // Lengths 4 and 5 give device 0 no bits before and 5 after, and device 1 4 before and none
    // after. The loop covers absent devices too, clearing what an earlier scan left.
    for (int d = 0; d < kMaxChainDevices; ++d) {
        const bool present = d < devices;
        link.irLengths[d] = present ? table.irLengths[d] : 0;
        link.irBitsBefore[d] = present ? before : 0;
        link.irBitsAfter[d] = present ? static_cast<uint16_t>(total - before - table.irLengths[d]) : 0;
        before = static_cast<uint16_t>(before + link.irLengths[d]);
    }

    // The scans above end in Shift-DR, so the TAP has to be brought back to the idle state that
    // every later scan starts from.
    if (uint32_t w = TapResetToIdle(session)) {
        return w;
    }
    if (devices > 0) {
        DapCommands dap(*session.exchange);
        if (uint32_t w = dap.JtagConfigure(std::span<const uint8_t>(link.irLengths.data(), devices))) {
            return w;
        }
    }
    count = devices;
    // A device without an IDCODE is copied as 0, and entries of ids beyond the device count are
    // left as they were.
    std::copy_n(table.idcodes.begin(), std::min<size_t>(devices, ids.size()), ids.begin());
    return kResultOk;
}

// Stops at the first zero IDCODE, so a bypass-only device hides every device behind it from the
// result.
int GetJtagDeviceInfo(DebugSession& session, uint32_t* idcodes, uint8_t* irLengths) {
    JtagChainTable& table = session.chain;
    int n = 0;
    while (n < kChainIdcodes && table.idcodes[n] != 0) {
        if (idcodes != nullptr) {
            idcodes[n] = table.idcodes[n];
        }
        if (irLengths != nullptr) {
            irLengths[n] = table.irLengths[n];
        }
        ++n;
    }
    table.reported = n;
    return n;
}

bool IrScan(DebugSession& session, uint32_t instruction) {
    const LinkRecord& link = session.Link();
    const uint8_t s = link.selectedDevice;
    if (s >= kMaxChainDevices || link.irLengths[s] == 0) {
        return false;
    }
    BitBuffer bits;
    for (uint32_t i = 0; i < link.irLengths[s]; ++i) {
        // The instruction goes in low bit first. Registers longer than eight bits get zeros above
        // bit 7, whatever the instruction holds there.
        bits.Append(i < 8 && ((instruction >> i) & 1u));
    }
    JtagSequenceList list;
    EnterShiftIr(list);
    // Ones on both sides of the instruction load BYPASS into every other device.
    list.AddOnes(link.irBitsBefore[s], false);
    ShiftAndUpdate(list, bits, link.irBitsAfter[s], false);
    return Send(session, list) == kResultOk;
}

bool DrScan(DebugSession& session, const BitBuffer& tdi, std::span<uint8_t> tdo, JtagQueue* queue,
            bool captureAll) {
    const LinkRecord& link = session.Link();
    if (tdi.Size() == 0 || link.selectedDevice >= link.deviceCount) {
        return false;
    }
    JtagSequenceList list;
    EnterShiftDr(list);
    // These clocks push the bypass bits of the devices nearer TDO out uncaptured, so the captured
    // bits start with the selected device's data.
    list.AddOnes(link.selectedDevice, false);
    ShiftAndUpdate(list, tdi, link.deviceCount - link.selectedDevice - 1u, captureAll);
    if (queue != nullptr) {
        // When queued, true means only that the scan was appended; tdo is left untouched.
        queue->sequences.Append(list);
        return true;
    }
    std::vector<uint8_t> captured;
    if (Send(session, list, captured) != kResultOk) {
        return false;
    }
    const BitBuffer bits = GatherCapturedBits(list, captured);
    // Clearing first makes any bit of tdo that was not captured read as zero.
    std::fill(tdo.begin(), tdo.end(), 0);
    const auto& bytes = bits.Bytes();
    std::copy_n(bytes.begin(), std::min(bytes.size(), tdo.size()), tdo.begin());
    return true;
}

bool DrReadOnes(DebugSession& session, uint32_t bits, uint32_t& value) {
    std::array<uint8_t, 4> tdo{};
    if (bits == 0 || bits > 32 || !DrScan(session, BitBuffer::Ones(bits), tdo, nullptr)) {
        return false;
    }
    value = BitBuffer(tdo, bits).Word(0, bits);
    return true;
}

bool CompactDrScan(DebugSession& session, const BitBuffer& tdi, JtagQueue* queue) {
    const LinkRecord& link = session.Link();
    if (tdi.Size() == 0 || link.selectedDevice >= link.deviceCount) {
        return false;
    }
    // For device 1 of 3 and 32 data bits this makes 3 + 32 + 1 = 36 bits: 35 are captured, with
    // data from bit 3 on, and the last goes in the exit cycle. On the last device of the chain,
    // that exit bit is the final data bit, which is not captured.
    BitBuffer bits = BitBuffer::Ones(2u + link.selectedDevice);  // Capture-DR, Shift-DR, bypass before
    bits.Append(tdi);
    bits.Append(BitBuffer::Ones(link.deviceCount - link.selectedDevice - 1u));
    JtagSequenceList list;
    list.AddOnes(1, true);
    list.Add(false, true, bits.Slice(0, bits.Size() - 1));
    BitBuffer exitBits = bits.Slice(bits.Size() - 1, 1);
    exitBits.Append(true);
    list.Add(true, false, exitBits);
    list.AddOnes(1, false);
    if (queue != nullptr) {
        queue->sequences.Append(list);
        return true;
    }
    // Sent directly, the captured bits are dropped; a caller that wants them has to pass a queue.
    return Send(session, list) == kResultOk;
}

bool IdleRun(DebugSession& session, uint32_t cycles, JtagQueue* queue) {
    JtagSequenceList list;
    // TMS stays low, so the TAP does not leave Run-Test/Idle; when queued, the cycles keep their
    // place between the scans around them.
    list.AddOnes(cycles == 0 ? 64 : cycles, false);
    if (queue != nullptr) {
        queue->sequences.Append(list);
        return true;
    }
    return Send(session, list) == kResultOk;
}

bool FlushJtagQueue(DebugSession& session, JtagQueue& queue) {
    if (queue.sequences.Empty()) {
        return false;
    }
    uint32_t w = Send(session, queue.sequences, queue.captured);
    // Cleared on failure as well, so a refused batch is not sent again with the next one.
    queue.sequences.Clear();
    return w == kResultOk;
}

}  // namespace qz::probe
