/*
 * Defines the selection maps and clears them by bit mask: 3 empties both, 0 neither, and
 * SpecificPartNo keeps its value either way.
 */
#include "gui/maintenance/offline_selection.h"

namespace qz::maintenance {

std::map<int32_t, DownloadFileEntry> DownloadFileMap;
std::map<uint32_t, OfflineOptionRecord> OfflineOptionData;
int32_t SpecificPartNo = 0;

void FreeDownloadData(int32_t which) {
    if ((which & kFreeOptionData) != 0) {
        OfflineOptionData.clear();
    }
    if ((which & kFreeFileData) != 0) {
        DownloadFileMap.clear();
    }
}

}  // namespace qz::maintenance
