// The 3273 variant of the second-generation flash controller: what differs from the registers of
// second_gen_regs.h (same offsets, keys and lock bits), and the option image's words.
#pragma once

#include <cstdint>
#include <vector>

#include "targets/little_endian.h"
#include "targets/secondgen/second_gen_regs.h"

namespace qz::targets::series3273 {

using secondgen::kCtl;
using secondgen::kCtlLock;
using secondgen::kCtlOptionLock;
using secondgen::kCtlOptionReload;
using secondgen::kCtlOptionStart;
using secondgen::kCtlPer;
using secondgen::kCtlPg;
using secondgen::kCtlStart;
using secondgen::kKey;
using secondgen::kObKey;
using secondgen::kStat;
using secondgen::kStatBusy;
using secondgen::kStatWpErr;

// STAT: bit 0 ends an operation, bits 1, 3 to 7 and 14 are errors; written back to clear.
inline constexpr uint32_t kStatFlags = 0x40FB;
inline constexpr uint32_t kStatErrors = 0x40FA;

// CTL: mass erase of both banks, page number bits 3..10 and bank bit 12, and PER; bit 9 goes
// with PG when programming.
inline constexpr uint32_t kCtlMassErase = 0x8004;
inline constexpr uint32_t kCtlPageFields = 0x17F8;
inline constexpr uint32_t kCtlBankShift = 12;
inline constexpr uint32_t kCtlPageErase = kCtlPageFields | kCtlPer;
inline constexpr uint32_t kCtlProgram = kCtlPg | (1u << 9);

// Option registers 0x20 .. 0x74 mirror the option image: image word i is register 0x20 + 4 i.
inline constexpr uint32_t kOptionFirst = 0x20;
inline constexpr uint32_t kOptionImageWords[] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 20, 21};
inline constexpr uint32_t kDualBankBit = 1u << 22;  // of image word 0
inline constexpr uint8_t kReadProtectNone = 0xAA;
inline constexpr uint32_t kBank2Base = 0x08040000;

inline uint32_t ImageWord(const std::vector<uint8_t>& image, uint32_t word) {
    const size_t at = size_t(word) * 4;
    if (at + 4 > image.size()) {
        return 0;
    }
    return LoadLe32(image.data() + at);
}

inline bool DualBankIn(const std::vector<uint8_t>& image) {
    return (ImageWord(image, 0) & kDualBankBit) != 0;
}

}  // namespace qz::targets::series3273
