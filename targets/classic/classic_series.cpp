// The classic-controller series' constructor settings: their rows of the series table.
#include "targets/classic/classic_series.h"

#include "targets/series_facts.h"

using qz::targets::ApplySeriesFacts;

QZ32MCU_3205::QZ32MCU_3205() {
    ApplySeriesFacts(*this, "QZ32MCU_3205");
}

QZ32MCU_3225::QZ32MCU_3225() {
    ApplySeriesFacts(*this, "QZ32MCU_3225");
}

QZ32MCU_32201::QZ32MCU_32201() {
    ApplySeriesFacts(*this, "QZ32MCU_32201");
}

QZ32MCU_32301::QZ32MCU_32301() {
    ApplySeriesFacts(*this, "QZ32MCU_32301");
}

QZ32MCU_32303::QZ32MCU_32303() {
    ApplySeriesFacts(*this, "QZ32MCU_32303");
}

QZ32MCU_3235::QZ32MCU_3235() {
    ApplySeriesFacts(*this, "QZ32MCU_3235");
}

QZ32MCU_3237::QZ32MCU_3237() {
    ApplySeriesFacts(*this, "QZ32MCU_3237");
}

QZ32MCU_3239::QZ32MCU_3239() {
    // The image for a cleared swap bit until ReadOPTBytes chooses by the chip's setting.
    ApplySeriesFacts(*this, "QZ32MCU_3239");
}

QZ32MCU_3255::QZ32MCU_3255() {
    readProtectIsObStat_ = false;  // its protection status is a register of its own
    ApplySeriesFacts(*this, "QZ32MCU_3255");
}
