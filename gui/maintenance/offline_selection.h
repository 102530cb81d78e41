// The offline-image selection: the files and option bytes chosen for the probe's offline image.
// The offline-image dialog and the offline option editor fill these process-wide collections; the
// image writer reads them; destroying the probe-maintenance object empties them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace qz::maintenance {

// One file of the offline image.
struct DownloadFileEntry {
    uint32_t Address = 0;    // target address of the first byte
    uint32_t FirstPage = 0;  // start of the target page holding Address
    uint32_t EndPage = 0;    // exclusive end of the pages the file touches
    uint32_t Size = 0;       // bytes of data
    std::vector<uint8_t> Data;
};

// One block of option bytes for the offline image.
struct OfflineOptionRecord {
    uint32_t BaseAddress = 0;
    int32_t Order = 0;
    uint32_t Length = 0;  // bytes
    std::vector<uint8_t> Data;
};

// Key: the file's position in the dialog's list (0..n-1).
extern std::map<int32_t, DownloadFileEntry> DownloadFileMap;
// Key: the option block's base address from its description.
extern std::map<uint32_t, OfflineOptionRecord> OfflineOptionData;

// 1 when the image carries the part number's identifier list ("Specific Part No." at Update).
extern int32_t SpecificPartNo;

inline constexpr int32_t kFreeOptionData = 1;
inline constexpr int32_t kFreeFileData = 2;
inline constexpr int32_t kFreeAllDownloadData = kFreeOptionData | kFreeFileData;

// Empties OfflineOptionData (bit 0 of `which`) and DownloadFileMap (bit 1), freeing their data.
void FreeDownloadData(int32_t which);

}  // namespace qz::maintenance
