/*
 * Stores JTAG shifts as bit-packed fields, cuts them into DAP_JTAG_Sequence requests and joins the
 * captured bits again. Fields collect in a JtagSequenceList, PackJtagSequences walks them in order
 * to build the commands, and GatherCapturedBits walks the same list to learn how many bits each
 * piece of the reply holds. The list must therefore stay unchanged between the two calls, and the
 * captured bytes of several commands must be joined in command order.
 */
#include "probe/jtag_sequence.h"

#include <algorithm>

namespace qz::probe {

namespace {

constexpr uint32_t kMaxCyclesPerSequence = 64;
constexpr uint8_t kInfoTms = 0x40;
constexpr uint8_t kInfoCapture = 0x80;
constexpr uint8_t kCmdJtagSequence = 0x14;
constexpr size_t kJtagHeaderBytes = 2;  // command byte and sequence count
constexpr size_t kMaxSequencesPerCommand = 255;

// Rounds up to whole bytes: 0 bits take 0 bytes, 8 take 1 and 9 take 2.
size_t ByteCount(size_t bits) {
    return (bits + 7) / 8;
}

}  // namespace

BitBuffer::BitBuffer(std::span<const uint8_t> bytes, size_t bits) : bytes_(ByteCount(bits), 0), bits_(bits) {
    // Input shorter than `bits` leaves the remaining bits zero; surplus input bytes are ignored.
    size_t have = std::min(bytes.size(), bytes_.size());
    std::copy_n(bytes.begin(), have, bytes_.begin());
    // Clears the bits past the end, for 5 bits with mask 0x1F. Append only ORs ones in, so a
    // leftover one would turn a later appended 0 into a 1.
    if (bits % 8 != 0 && !bytes_.empty()) {
        bytes_.back() &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    }
}

BitBuffer BitBuffer::Ones(size_t bits) {
    std::vector<uint8_t> ones(ByteCount(bits), 0xFF);
    return BitBuffer(ones, bits);
}

BitBuffer BitBuffer::Zeros(size_t bits) {
    BitBuffer b;
    b.bytes_.assign(ByteCount(bits), 0);
    b.bits_ = bits;
    return b;
}

void BitBuffer::Append(bool bit) {
    // A zeroed byte is added at each multiple of 8 bits, which keeps bytes_ exactly
    // ByteCount(bits_) long.
    if (bits_ % 8 == 0) {
        bytes_.push_back(0);
    }
    if (bit) {
        bytes_[bits_ / 8] |= static_cast<uint8_t>(1u << (bits_ % 8));
    }
    ++bits_;
}

void BitBuffer::Append(const BitBuffer& other) {
    for (size_t i = 0; i < other.Size(); ++i) {
        Append(other.At(i));
    }
}

BitBuffer BitBuffer::Slice(size_t first, size_t count) const {
    BitBuffer out;
    for (size_t i = first; i < first + count && i < bits_; ++i) {
        out.Append(At(i));
    }
    return out;
}

uint32_t BitBuffer::Word(size_t first, size_t count) const {
    uint32_t word = 0;
    for (size_t i = 0; i < count && i < 32 && first + i < bits_; ++i) {
        word |= static_cast<uint32_t>(At(first + i)) << i;
    }
    return word;
}

void JtagSequenceList::Add(bool tms, bool capture, BitBuffer tdi) {
    if (tdi.Size() == 0) {
        return;
    }
    JtagField field;
    // The size has to be read before `tdi` is moved from below.
    field.cycles = static_cast<uint32_t>(tdi.Size());
    field.tms = tms;
    field.capture = capture;
    field.tdi = std::move(tdi);
    fields_.push_back(std::move(field));
}

void JtagSequenceList::AddOnes(uint32_t cycles, bool tms, bool capture) {
    Add(tms, capture, BitBuffer::Ones(cycles));
}

void JtagSequenceList::Append(const JtagSequenceList& other) {
    fields_.insert(fields_.end(), other.fields_.begin(), other.fields_.end());
}

size_t JtagSequenceList::SequenceCount() const {
    size_t count = 0;
    for (const auto& f : fields_) {
        count += (f.cycles + kMaxCyclesPerSequence - 1) / kMaxCyclesPerSequence;
    }
    return count;
}

size_t JtagSequenceList::SequenceBytes() const {
    size_t bytes = 0;
    for (const auto& f : fields_) {
        // One info byte per chunk plus the TDI bytes. Full chunks take exactly 8 bytes, so
        // rounding the whole field gives the same sum as rounding each chunk: 130 cycles need 3 +
        // 17 = 20 bytes.
        bytes += (f.cycles + kMaxCyclesPerSequence - 1) / kMaxCyclesPerSequence + ByteCount(f.cycles);
    }
    return bytes;
}

size_t JtagSequenceList::CapturedBytes() const {
    size_t bytes = 0;
    for (const auto& f : fields_) {
        if (f.capture) {
            // Rounded per field, not over the total: two capturing fields of 4 cycles take 2
            // bytes.
            bytes += ByteCount(f.cycles);
        }
    }
    return bytes;
}

std::vector<JtagCommand> PackJtagSequences(const JtagSequenceList& list, size_t maxRequest, size_t maxReply) {
    std::vector<JtagCommand> commands;
    JtagCommand current;
    auto startCommand = [&] {
        current = JtagCommand{};
        current.request = {kCmdJtagSequence, 0};
    };
    startCommand();
    for (const auto& field : list.Fields()) {
        for (uint32_t done = 0; done < field.cycles; done += kMaxCyclesPerSequence) {
            uint32_t cycles = std::min(field.cycles - done, kMaxCyclesPerSequence);
            size_t tdiBytes = ByteCount(cycles);
            size_t capturedBytes = field.capture ? tdiBytes : 0;
            // The extra 1 is the info byte. With maxRequest 64 a full chunk costs 9 bytes, so six
            // fit (2 + 54 = 56) and a seventh would reach 65. The last test keeps the one-byte
            // count from wrapping.
            bool fits = current.request.size() + 1 + tdiBytes <= maxRequest &&
                        kJtagHeaderBytes + current.capturedBytes + capturedBytes <= maxReply &&
                        current.request[1] < kMaxSequencesPerCommand;
            // An empty command is not emitted, so the limits must hold one full chunk: 11 request
            // bytes and, when capturing, 10 reply bytes.
            if (!fits && current.request[1] > 0) {
                commands.push_back(std::move(current));
                startCommand();
            }
            uint8_t info = static_cast<uint8_t>(cycles % kMaxCyclesPerSequence);  // 64 is sent as 0
            info |= field.tms ? kInfoTms : 0;
            info |= field.capture ? kInfoCapture : 0;
            current.request.push_back(info);
            // Chunks start at multiples of 64 bits, so their TDI bytes are whole bytes of the field.
            const auto& bytes = field.tdi.Bytes();
            current.request.insert(current.request.end(), bytes.begin() + done / 8,
                                   bytes.begin() + done / 8 + tdiBytes);
            current.capturedBytes += capturedBytes;
            ++current.request[1];
        }
    }
    // Flushes the last, partly filled command; an empty list gives no commands.
    if (current.request[1] > 0) {
        commands.push_back(std::move(current));
    }
    return commands;
}

BitBuffer GatherCapturedBits(const JtagSequenceList& list, std::span<const uint8_t> captured) {
    BitBuffer bits;
    size_t offset = 0;
    for (const auto& field : list.Fields()) {
        if (!field.capture) {
            continue;
        }
        size_t bytes = ByteCount(field.cycles);
        // A short reply ends the gathering: complete fields are kept and the cut one is dropped
        // whole.
        if (offset + bytes > captured.size()) {
            break;
        }
        // The constructor masks the padding bits, so fields join without gaps: captures of 3 and 5
        // cycles become 8 adjacent bits.
        bits.Append(BitBuffer(captured.subspan(offset, bytes), field.cycles));
        offset += bytes;
    }
    return bits;
}

}  // namespace qz::probe
