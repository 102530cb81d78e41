/*
 * Finds where one command ends in a packet, so that a batch can step to the next. The command byte
 * is tried against the fixed lengths first; a command not listed there has its length worked out
 * from its own count fields. Either way the result may reach past the bytes present, and one check
 * at the end turns that into no length, which stops the batch.
 */
#include "sim/firmware/command_lengths.h"

#include "sim/firmware/dap_commands.h"
#include "sim/firmware/dap_sequences.h"
#include "sim/firmware/probe_firmware.h"

namespace qz::sim {

namespace {

constexpr uint8_t kVendorFirst = 0x80;
constexpr uint8_t kVendorLast = 0x9F;
constexpr uint8_t kVendorExtraFirst = 0xD0;
constexpr uint8_t kVendorExtraLast = 0xF0;

size_t BitBytes(size_t bits) {
    return (bits + 7) / 8;
}

// Commands of fixed length.
std::optional<size_t> FixedLength(uint8_t command) {
    switch (command) {
        case kDapInfo:
        case kCmdConnect:
        case kCmdSwdConfigure:
        case kCmdJtagIdcode:
            return 2;
        case kDapHostStatus:
        case kCmdDelay:
            return 3;
        case kDapDisconnect:
        case kCmdTransferAbort:
        case kCmdResetTarget:
            return 1;
        case kCmdTransferConfigure:
        case kCmdWriteAbort:
            return 6;
        case kCmdSwjPins:
            return 7;
        case kCmdSwjClock:
            return 5;
        default:
            return std::nullopt;
    }
}

// Index, count, then per transfer a request byte and 4 data bytes for writes and match reads.
std::optional<size_t> TransferLength(std::span<const uint8_t> r) {
    if (r.size() < 3) {
        return std::nullopt;
    }
    size_t at = 3;
    for (uint8_t i = 0; i < r[2]; ++i) {
        if (at >= r.size()) {
            return std::nullopt;
        }
        const uint8_t request = r[at++];
        // The data bytes are skipped without a bounds check, as only request bytes are read here;
        // CommandRequestLength refuses a total past the end. A write followed by a plain read
        // gives 3 + 5 + 1 = 9.
        if (!(request & kRequestRead) || (request & kTransferMatchValue)) {
            at += 4;
        }
    }
    return at;
}

}  // namespace

std::optional<size_t> CommandRequestLength(std::span<const uint8_t> r) {
    if (r.empty()) {
        return std::nullopt;
    }
    const uint8_t command = r[0];
    std::optional<size_t> length = FixedLength(command);
    if (!length) {
        switch (command) {
            case kCmdTransfer:
                length = TransferLength(r);
                break;
            case kCmdTransferBlock:
                // The count is in 32-bit words and the direction sits in byte 4, so all five
                // header bytes must be there. A write of 3 words takes 5 + 12 = 17 bytes, a read
                // of any count 5.
                if (r.size() >= 5) {
                    const size_t count = static_cast<size_t>(r[2] | r[3] << 8);
                    length = 5 + ((r[4] & kRequestRead) ? 0 : 4 * count);
                }
                break;
            case kCmdSwjSequence:
                if (r.size() >= 2) {
                    // A bit count of 0 stands for 256, which takes 2 + 32 = 34 bytes; 9 bits round
                    // up to 2 data bytes, 4 in all.
                    length = 2 + BitBytes(r[1] == 0 ? 256 : r[1]);
                }
                break;
            case kCmdJtagSequence:
            case kCmdSwdSequence: {
                // Every JTAG sequence carries its TDI bits; SWD input sequences (bit 7) none.
                const uint8_t noData = command == kCmdSwdSequence ? 0x80 : 0;
                if (const std::optional<SequenceLayout> layout = ReadSequenceLayout(r, noData, 0)) {
                    length = layout->requestBytes;
                }
                break;
            }
            case kCmdJtagConfigure:
                if (r.size() >= 2) {
                    length = 2 + size_t{r[1]};
                }
                break;
            default:
                const bool vendor = (command >= kVendorFirst && command <= kVendorLast) ||
                                    (command >= kVendorExtraFirst && command <= kVendorExtraLast);
                // Taking the whole rest makes a vendor command the last one in its batch.
                length = vendor ? r.size() : 1;
                break;
        }
    }
    if (length && *length > r.size()) {
        return std::nullopt;
    }
    return length;
}

}  // namespace qz::sim
