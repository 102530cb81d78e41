// Series 32101: the e-fuse (OTP) controller. Fuses cannot be cleared, so writes program only the
// items that differ from what the chip holds, stop at the first that does not end, and are read
// back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "targets/little_endian.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kCtlStart = 1u << 0;
constexpr uint32_t kCtlWriteMode = 1u << 1;
constexpr uint32_t kCtlProgramDone = 1u << 16;
constexpr uint32_t kCtlReadDone = 1u << 17;
constexpr uint32_t kCtlReadEnable = 0x02000000;
constexpr uint32_t kAddrWord = 0x04;
constexpr uint32_t kRcuEfuseClock = 0x8C;
constexpr uint32_t kEfuseClockBit = 0x00080000;
// This budget covers a whole call of ReadEfuseItem, not one byte: the 48-byte piece at 168 is
// started byte by byte, and its 48 waits share these 101 reads. WriteOneTPBytes hands the same
// number to ProgramEfuseItem for four bytes.
constexpr int32_t kItemPolls = 101;
constexpr int32_t kSingleWritePolls = 256;
constexpr uint32_t kByteWiseFirst = 168;
constexpr uint32_t kByteWiseLast = 215;
constexpr uint32_t kLastIndex = 247;

struct Piece {
    uint32_t index;
    uint32_t bytes;
};
// Together the pieces cover the indexes 0 to 247 except 136 to 167, the same gap that IsItem
// leaves: 72 + 64 ends at 136 and the next piece starts at 168.
constexpr Piece kPieces[] = {{0, 1},   {1, 1},  {2, 1},   {3, 1},    {4, 12},  {16, 16},
                             {32, 32}, {64, 8}, {72, 64}, {168, 48}, {216, 32}};

bool IsItem(uint32_t index) {
    // Indexes 0 to 3 are items of their own; above them only multiples of 4 count, so the last
    // item is 244 although kLastIndex is 247.
    return index <= kLastIndex && (index <= 3 || index % 4 == 0) && (index < 136 || index > 167);
}

// The offset of an index's data in OneTPBuffer and from OneTPBase alike.
uint32_t DataOffset(uint32_t index) {
    // Each of the first four indexes takes a full word, which moves the rest up by 12: index 3
    // lies at 12, index 4 at 16 and index 244 at 256.
    return index <= 3 ? 4 * index : index + 12;
}

bool ByteWise(uint32_t index) {
    return index >= kByteWiseFirst && index <= kByteWiseLast;
}

// Polls the control word until `bit` sets, using reads from `budget`.
bool PollControl(TargetBus& bus, uint32_t ctl, uint32_t bit, int32_t& budget) {
    while (budget > 0) {
        // A read that fails uses up the budget as well, so a dead bus cannot keep the loop going.
        --budget;
        uint32_t value = 0;
        if (bus.ReadWord(ctl, value) && (value & bit) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t QZ32MCU_32101::ReadEfuseItem(uint32_t index, uint32_t bytes) {
    // One-byte items still fetch a whole word: 1 / 4 gives 0, raised to 1.
    const uint32_t words = std::max<uint32_t>(bytes / 4, 1);
    if (!IsItem(index) || OneTPBuffer.size() < DataOffset(index) + 4 * words) {
        return 0;
    }
    const uint32_t ctl = OptionRegBase;
    uint32_t value = 0;
    Bus().ModifyWord(ctl, 0, kCtlReadEnable);
    Bus().ReadWord(ctl, value);
    Bus().ReadWord(ctl, value);
    Bus().ModifyWord(ctl, kCtlWriteMode, 0);
    int32_t budget = kItemPolls;
    if (index <= 3) {
        Bus().WriteWord(ctl + kAddrWord, index | 0x100);
    } else if (!ByteWise(index)) {
        // The byte count goes above the index: 12 bytes from index 4 give 0x0C04.
        Bus().WriteWord(ctl + kAddrWord, index | bytes << 8);
        Bus().ModifyWord(ctl, 0, kCtlStart);
        if (!PollControl(Bus(), ctl, kCtlReadDone, budget)) {
            return 0;
        }
    } else {
        for (uint32_t i = 0; i < bytes; ++i) {
            Bus().WriteWord(ctl + kAddrWord, (index + i) | 0x100);
            Bus().ModifyWord(ctl, 0, kCtlStart);
            if (!PollControl(Bus(), ctl, kCtlReadDone, budget)) {
                return 0;
            }
        }
    }
    return Bus().ReadBlock(OneTPBase + DataOffset(index), OneTPBuffer.data() + DataOffset(index), 4 * words)
               ? 1
               : 0;
}

int32_t QZ32MCU_32101::ReadOneTPPieces() {
    // An item that cannot be read then shows 0xFF and not what the buffer held before.
    std::fill(OneTPBuffer.begin(), OneTPBuffer.end(), 0xFF);
    int32_t all = 1;
    for (const Piece& piece : kPieces) {
        if (ReadEfuseItem(piece.index, piece.bytes) == 0) {
            all = 0;  // the other items are still read
        }
    }
    return all;
}

// Takes four bytes from `bytes` whatever the item, and expects the caller to have set the e-fuse
// clock bit. Write mode is cleared again whether or not programming ended.
bool QZ32MCU_32101::ProgramEfuseItem(uint32_t index, const uint8_t* bytes, int32_t polls) {
    const uint32_t ctl = OptionRegBase;
    const uint32_t data = OneTPBase + DataOffset(index);
    Bus().ModifyWord(ctl, 0, kCtlWriteMode);
    bool ended = true;
    if (!ByteWise(index)) {
        const uint32_t word = LoadLe32(bytes);
        Bus().WriteWord(ctl + kAddrWord, index <= 3 ? index | 0x100 : index | 0x400);
        Bus().WriteWord(data, word);
        Bus().ModifyWord(ctl, 0, kCtlStart);
        ended = PollControl(Bus(), ctl, kCtlProgramDone, polls);
    } else {
        for (uint32_t c = 0; c < 4 && ended; ++c) {
            // Each byte needs its own address, data and start: item 168 goes out as 0x1A8 to
            // 0x1AB. The first byte that does not end stops the rest.
            Bus().WriteWord(ctl + kAddrWord, (index + c) | 0x100);
            Bus().WriteByte(data + c, bytes[c]);
            Bus().ModifyWord(ctl, 0, kCtlStart);
            ended = PollControl(Bus(), ctl, kCtlProgramDone, polls);
        }
    }
    Bus().ModifyWord(ctl, kCtlWriteMode, 0);
    return ended;
}

int32_t QZ32MCU_32101::WriteOneTPBytes() {
    if (OneTPBuffer.size() < DataOffset(kLastIndex) + 1) {
        return 0;
    }
    // ReadOneTPPieces reads into OneTPBuffer, so the caller's bytes are kept aside and put back on
    // each path that fails after a read.
    const std::vector<uint8_t> wanted = OneTPBuffer;
    // What the chip holds now decides which items are programmed.
    if (ReadOneTPPieces() == 0) {
        OneTPBuffer = wanted;
        return 0;
    }
    const std::vector<uint8_t> held = OneTPBuffer;
    OneTPBuffer = wanted;
    std::vector<uint32_t> written;
    Bus().ModifyWord(RCUBase + kRcuEfuseClock, 0, kEfuseClockBit);
    bool ok = true;
    for (uint32_t index = 0; index <= kLastIndex && ok; ++index) {
        if (!IsItem(index)) {
            continue;
        }
        const uint32_t at = DataOffset(index);
        if (std::memcmp(wanted.data() + at, held.data() + at, 4) == 0) {
            continue;
        }
        ok = ProgramEfuseItem(index, wanted.data() + at, kItemPolls);
        written.push_back(index);
    }
    // Cleared before the outcome is looked at, so a failed item does not leave the clock bit set.
    Bus().ModifyWord(RCUBase + kRcuEfuseClock, kEfuseClockBit, 0);
    if (!ok) {
        return 0;
    }
    // Read back what was programmed.
    for (uint32_t index : written) {
        const uint32_t at = DataOffset(index);
        if (ReadEfuseItem(index, 4) == 0 ||
            std::memcmp(OneTPBuffer.data() + at, wanted.data() + at, 4) != 0) {
            OneTPBuffer = wanted;
            return 0;
        }
    }
    return 1;
}

int32_t QZ32MCU_32101::WriteEfuseItem(uint32_t index, uint32_t word) {
    if (!IsItem(index) || OneTPBuffer.size() < DataOffset(index) + 4) {
        return 0;
    }
    const uint32_t at = DataOffset(index);
    if (ReadEfuseItem(index, 4) == 0) {
        return 0;
    }
    // An equal word counts as success without a programming cycle.
    if (LoadLe32(OneTPBuffer.data() + at) == word) {
        return 1;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    Bus().ModifyWord(RCUBase + kRcuEfuseClock, 0, kEfuseClockBit);
    const bool ended = ProgramEfuseItem(index, bytes, kSingleWritePolls);
    Bus().ModifyWord(RCUBase + kRcuEfuseClock, kEfuseClockBit, 0);
    if (!ended || ReadEfuseItem(index, 4) == 0) {
        return 0;
    }
    // A word that needs a set fuse cleared ends here with 0: with 0x3 held and 0x1 asked for, the
    // item cannot read back as 0x1.
    return LoadLe32(OneTPBuffer.data() + at) == word ? 1 : 0;
}
