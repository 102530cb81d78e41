// The simulator's chip models: what a simulated chip shows on its buses, generated from the same
// chips.csv as the chip-parameter table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "chipdb/chip_table.h"

namespace qz::chipdb {

// The flash controller the simulator builds for a part (the series table's controller column).
enum class FlashController : uint8_t {
    Classic,
    Classic32201,
    Classic3255,
    Classic32103,  // the classic one behind an option-register front, with the OTP block
    SecondGen,
    SecondGen3273,
    Secure,  // with the QSPI serial flash for flashless parts
    HighPerf,
    DualCore,
    Sector3215,
    Sector3219,
};

// How a series' chip differs from its controller's plain model (bits of ChipModel::variations).
namespace variation {
constexpr uint32_t kOptionWordWrites = 1u << 0;  // option bytes written a word at a time
constexpr uint32_t kDebugClock = 1u << 1;        // the debug block needs its clock bit
constexpr uint32_t kSwapBanks = 1u << 2;         // banks of half the flash, the swap bit picks registers
constexpr uint32_t kGpioPortA = 1u << 3;
constexpr uint32_t kSmallAreas = 1u << 4;  // second-generation protection areas of half the size
}  // namespace variation

struct ChipModel {
    uint32_t chipIndex;   // into ChipRecords()
    uint32_t cpuid;       // Arm CPUID register value (0 for RISC-V)
    uint32_t dpIdCode;    // first entry of the probe's target id list
    int32_t coreKind;     // 0 Arm, 1 RISC-V, 2 the second RISC-V kind
    uint32_t idAddress;   // the chip shows idWords at idAddress and idAddress + 4
    uint32_t idWords[2];  // a 4-byte tag is followed by 0xFFFFFFFF
    uint32_t flashBase;
    uint32_t flashBytes;
    uint32_t dataFlashBase;
    uint32_t dataFlashBytes;
    uint32_t sramBase;
    uint32_t sramBytes;
    uint32_t qspiBytes;       // serial flash behind the QSPI controller (flashless parts)
    uint32_t debugBlockBase;  // the series' debug support block (peripheral freeze)
    uint32_t otpBase;         // the series' OTP block (0: where its class's base class keeps it)
    uint32_t otpBytes;        // its size (0: none)
    uint32_t uidAddress;      // where the series' class reads the unique id (0: its base class's place)
    FlashController controller;
    uint32_t variations;  // variation:: bits

    bool Has(uint32_t variationBit) const { return (variations & variationBit) != 0; }
};

std::span<const ChipModel> ChipModels();
const ChipRecord& ChipOf(const ChipModel& model);
const ChipModel* FindChipModel(std::string_view partNo);

}  // namespace qz::chipdb
