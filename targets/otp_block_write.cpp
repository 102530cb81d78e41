/*
 * Compares a chip's OTP block with the wanted buffer and has only the differing units programmed.
 * The whole block is checked before the first write, because a refused unit must not leave others
 * already programmed. Success rests on a second read of the block, not on the programmer's own
 * result.
 */
#include "targets/otp_block_write.h"

#include <algorithm>
#include <vector>

namespace qz::targets {

namespace {

bool ReadBlock(QZ32MCU& target, std::vector<uint8_t>& block) {
    return static_cast<bool>(target.Bus().ReadBlock(target.OneTPBase, block.data(), uint32_t(block.size())));
}

}  // namespace

int32_t WriteOtpChanges(QZ32MCU& target, uint32_t unitBytes, const OtpUnitProgrammer& program) {
    const uint32_t held =
        uint32_t(std::clamp<int64_t>(target.OneTPSize, 0, int64_t(target.OneTPBuffer.size())));
    if (unitBytes == 0 || held < unitBytes) {
        return 0;  // no buffer to write
    }
    // Only whole units count: 10 held bytes with 4-byte units give 8, and the last 2 are neither
    // compared nor written.
    const uint32_t length = held / unitBytes * unitBytes;
    std::vector<uint8_t> block(length);
    if (!ReadBlock(target, block)) {
        return 0;
    }
    const uint8_t* wanted = target.OneTPBuffer.data();
    std::vector<uint32_t> changed;
    for (uint32_t offset = 0; offset < length; offset += unitBytes) {
        bool differs = false;
        for (uint32_t i = offset; i < offset + unitBytes; ++i) {
            // With 0xF0 in the block, wanted 0x30 passes (0x30 & 0x0F = 0), while 0x31 leaves bit
            // 0 and is refused.
            if ((wanted[i] & ~block[i]) != 0) {
                return 0;  // a programmed bit cannot return to 1: nothing is written
            }
            differs = differs || wanted[i] != block[i];
        }
        if (differs) {
            changed.push_back(offset);
        }
    }
    if (changed.empty()) {
        return 1;
    }
    if (!program(changed)) {
        return 0;
    }
    return ReadBlock(target, block) && std::equal(block.begin(), block.end(), wanted) ? 1 : 0;
}

}  // namespace qz::targets
