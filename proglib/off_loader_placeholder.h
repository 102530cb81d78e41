// The placeholder target object that Zorlib_Init makes: it stands for the probe itself, and the
// library uses only its operation texts. A stand-in for the probe-maintenance object until that
// is built; it adds nothing to QZ32MCU.
#pragma once

#include "targets/qz32mcu.h"

namespace zorlib {

class OffLoaderPlaceholder final : public QZ32MCU {};

}  // namespace zorlib
