// DAP_JTAG_Sequence fields and their packing into commands. A field is any number of TCK
// cycles with one TMS value; the packer splits fields longer than 64 cycles at multiples of
// 8 cycles (so captured bytes keep their layout) and spreads them over as many commands as
// the packet size needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qz::probe {

// Bits packed first bit in bit 0 of byte 0, as JTAG_Sequence carries TDI and TDO.
class BitBuffer {
public:
    BitBuffer() = default;
    BitBuffer(std::span<const uint8_t> bytes, size_t bits);
    static BitBuffer Ones(size_t bits);
    static BitBuffer Zeros(size_t bits);

    void Append(bool bit);
    void Append(const BitBuffer& other);
    bool At(size_t index) const { return (bytes_[index / 8] >> (index % 8)) & 1u; }
    size_t Size() const { return bits_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    BitBuffer Slice(size_t first, size_t count) const;
    // Up to 32 bits from `first` as a word, first bit in bit 0; bits beyond the end read as 0.
    uint32_t Word(size_t first, size_t count = 32) const;

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

struct JtagField {
    uint32_t cycles = 0;
    bool tms = false;
    bool capture = false;
    BitBuffer tdi;  // exactly `cycles` bits
};

class JtagSequenceList {
public:
    // A field of zero cycles is dropped: it is never sent.
    void Add(bool tms, bool capture, BitBuffer tdi);
    void AddOnes(uint32_t cycles, bool tms, bool capture = false);
    void Append(const JtagSequenceList& other);
    void Clear() { fields_.clear(); }

    const std::vector<JtagField>& Fields() const { return fields_; }
    bool Empty() const { return fields_.empty(); }
    // Number of info-byte sequences the fields take once split at 64 cycles.
    size_t SequenceCount() const;
    // Request bytes of the sequences (info and TDI bytes, no command header).
    size_t SequenceBytes() const;
    // Captured bytes in the reply: (cycles + 7) / 8 per capturing field.
    size_t CapturedBytes() const;

private:
    std::vector<JtagField> fields_;
};

struct JtagCommand {
    std::vector<uint8_t> request;  // 0x14, count, sequences
    size_t capturedBytes = 0;      // TDO bytes its reply carries after the status byte
};

// Splits the fields into DAP_JTAG_Sequence commands that fit `maxRequest` request bytes and
// whose captured bytes fit `maxReply` reply bytes (echo and status included).
std::vector<JtagCommand> PackJtagSequences(const JtagSequenceList& list, size_t maxRequest, size_t maxReply);

// The captured bits of every capturing field, one after the other, from the reply bytes laid
// out as the probe returns them.
BitBuffer GatherCapturedBits(const JtagSequenceList& list, std::span<const uint8_t> captured);

}  // namespace qz::probe
