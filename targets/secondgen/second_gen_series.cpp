#include "targets/secondgen/second_gen_series.h"

#include "targets/series_facts.h"

namespace {

// The option layout; the OTP block and the routines are the series table's.
void UseOptionLayout(QZ32MCU& target) {
    target.OPTBytesBase = 0x1FFF7800;
    // Contents are valid after ReadOPTBytes.
    target.SetOPTBytesImage(120, 0);
    target.OPTBytesImage[0] = target.OPTBytesImage[1] = target.OPTBytesImage[2] = target.OPTBytesImage[3] =
        0xFF;
}

}  // namespace

QZ32MCU_32305::QZ32MCU_32305() {
    UseOptionLayout(*this);
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_32305");
    FMCBase = 0x40022000;
    ActiveFMCBase = FMCBase;
}

int32_t QZ32MCU_32305::ReadOneTPBytes2(uint8_t* buffer) {
    return QZ32MCU::ReadOneTPBytes(buffer);
}

int32_t QZ32MCU_32305::PageIndexOf(uint32_t address) {
    return int32_t((address - 0x08000000) >> 10);
}

QZ32MCU_32305L::QZ32MCU_32305L() {
    UseOptionLayout(*this);
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_32305L");
    WPAreaUnit2 = 512;
}
