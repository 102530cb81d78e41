// The layout shared by DAP_JTAG_Sequence and DAP_SWD_Sequence requests: a sequence count, then
// per sequence an info byte (cycles in bits 5:0, 0 meaning 64) and its data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qz::sim {

inline constexpr uint8_t kSequenceCycles = 0x3F;

inline size_t SequenceCycles(uint8_t info) {
    return (info & kSequenceCycles) == 0 ? 64 : (info & kSequenceCycles);
}

struct SequenceLayout {
    size_t requestBytes = 0;  // command byte included
    size_t replyDataBytes = 0;
};

// Sequences whose info byte has `noDataBit` carry no data bytes (SWD input; 0: all carry
// them); those with `replyBit` give their bytes back in the reply. None when the request
// ends inside a sequence.
inline std::optional<SequenceLayout> ReadSequenceLayout(std::span<const uint8_t> request, uint8_t noDataBit,
                                                        uint8_t replyBit) {
    if (request.size() < 2) {
        return std::nullopt;
    }
    SequenceLayout layout{2, 0};
    for (uint8_t s = 0; s < request[1]; ++s) {
        if (layout.requestBytes >= request.size()) {
            return std::nullopt;
        }
        const uint8_t info = request[layout.requestBytes++];
        const size_t bytes = (SequenceCycles(info) + 7) / 8;
        if (!(info & noDataBit)) {
            layout.requestBytes += bytes;
        }
        if (info & replyBit) {
            layout.replyDataBytes += bytes;
        }
        if (layout.requestBytes > request.size()) {
            return std::nullopt;
        }
    }
    return layout;
}

}  // namespace qz::sim
