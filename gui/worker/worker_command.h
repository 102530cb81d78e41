// The commands the operation worker runs, by their fixed codes.
#pragma once

#include <cstdint>

namespace qz::gui {

enum WorkerCommand : int32_t {
    OpMassErase = 0,
    OpErasePages = 1,
    OpProgram = 2,
    OpReadFullChip = 3,
    OpReadRange = 4,
    OpUpdateOfflineFile = 5,
    OpContinuousProgram = 6,
    OpUpgradeFirmwareLegacy = 7,
    OpUpgradeFirmwareApp = 8,
    OpUpgradeFirmwareTwoStep = 9,
    OpUpgradeFirmwareBulk = 10,
    OpUpdateOfflineFileEncrypted = 11,
};

// Codes above this one make Run return at once.
inline constexpr int32_t kLastWorkerCommand = OpUpdateOfflineFileEncrypted;

}  // namespace qz::gui
