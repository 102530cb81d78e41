// The simulator's chip models: what a simulated chip shows on its buses, generated from the same
// chips.csv as the chip-parameter table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "chipdb/chip_table.h"

namespace qz::chipdb {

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
};

std::span<const ChipModel> ChipModels();
const ChipRecord& ChipOf(const ChipModel& model);
const ChipModel* FindChipModel(std::string_view partNo);

}  // namespace qz::chipdb
