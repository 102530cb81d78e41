/*
 * Holds a fixed table with one part for each controller kind, and tells for a part number whether
 * it has the RISC-V core and which id code its chain shows.
 */
#include "bench/controller_kinds.h"

#include "chipdb/chip_table.h"

namespace qz::bench {

namespace {

constexpr int32_t kRiscvCore = 4;

}  // namespace

const std::vector<ControllerKind>& ControllerKinds() {
    static const std::vector<ControllerKind> kKinds = {
        {"classic", "QZ3203V1024"},      {"sector", "QZ3215R512"},
        {"secure 32101", "QZ32101R256"}, {"second generation", "QZ32305C064"},
        {"3273", "QZ3273R512"},          {"flashless QSPI", "QZ32101Q000", true},
        {"3271", "QZ3271V1024"},         {"32203", "QZ32203Z4096"},
        {"RISC-V", "QZ32103R512"},
    };
    return kKinds;
}

bool IsRiscvPart(const std::string& part) {
    const chipdb::ChipRecord* chip = chipdb::FindChipByPartNo(part);
    // A part that the chip table does not hold counts as not RISC-V.
    return chip != nullptr && chip->core == kRiscvCore;
}

const char* RiscvIdcode(const std::string& part) {
    return part.rfind("QZ32103", 0) == 0 ? "0x1E200A6D" : "0x1E100C5B";
}

}  // namespace qz::bench
