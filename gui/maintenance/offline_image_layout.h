// Where each piece of the probe's offline image goes, computed before anything is sent.
//
// Layout A (older probes): the whole image in the probe's flash from kOfflineImageBase: header,
// a record per further file, the part-number block, the option words, the files' data.
// Layout B (probes keeping their offline data in external storage): the same descriptive part from
// kOfflineMetaBase, the files' data, enciphered, in storage from address 0.
// Every field is little-endian; "aligned" means moved up to the next multiple of 16.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/maintenance/offline_selection.h"

namespace qz::maintenance {

enum class OfflineLayout { WholeImageInFlash, EncipheredDataInStorage };

inline constexpr uint32_t kOfflineImageBase = 0x08040000;  // layout A
inline constexpr uint32_t kOfflineMetaBase = 0x0807E000;   // layout B, descriptive part
inline constexpr uint32_t kOfflineMetaLimit = 0x08080000;  // layout B's descriptive part ends here at most
inline constexpr uint32_t kOfflineHeaderBytes = 16;
inline constexpr uint32_t kOfflineRecordBytes = 8;
inline constexpr uint32_t kOfflinePartNoBlockBytes = 0x100;
inline constexpr uint32_t kOfflineOptionWordBytes = 8;
// Storage for layout B's file data: a kind-6 probe's, and the others' before their option records.
inline constexpr uint32_t kLargeOfflineStorage = 0x200000;
inline constexpr uint32_t kOfflineStorage = 0xBFF80;

inline constexpr const char* kOfflineImageTooBig =
    "The  file is too big, it can not be offline-downloaded by Zorvek.";

// The programming options the header carries (the window program's settings and the dialog's).
struct OfflineImageOptions {
    int32_t OfflineReadProtect = 0;
    int32_t OfflineDownloadLimitFlag = 0;
    int32_t OfflineDownloadLimitValue = 0;
    int32_t OffLineLoaderEraseOption = 0;
    int32_t ProgramSpeed = 3;
    int32_t SpecificPartNo = 0;
    int32_t SeriesCode = 0;  // of the chosen part
};

using OfflineHeaderBytes = std::array<uint8_t, kOfflineHeaderBytes>;

// The 16-byte header: all bits 1 except the fields it sets.
OfflineHeaderBytes BuildOfflineHeader(const OfflineImageOptions& options,
                                      const std::map<int32_t, DownloadFileEntry>& files,
                                      const std::map<uint32_t, OfflineOptionRecord>& optionData);

// The part-number block's fields in writing order: the identifier list (when given), then the
// part number's character count and characters. Each field is one byte string.
std::vector<std::vector<uint8_t>> PartNoBlockFields(const std::vector<uint8_t>& identifierList,
                                                    const std::string& partNumber);

struct OfflineOptionWord {
    uint32_t address = 0;  // bit 0 set when another word follows
    std::array<uint8_t, 4> data{};
};

// Every option word in record and address order; bytes beyond a record's length are 0xFF.
std::vector<OfflineOptionWord> OfflineOptionWords(const std::map<uint32_t, OfflineOptionRecord>& optionData);

struct OfflineImagePlan {
    OfflineLayout layout = OfflineLayout::WholeImageInFlash;
    uint32_t base = kOfflineImageBase;
    OfflineHeaderBytes header{};
    std::vector<std::array<uint8_t, kOfflineRecordBytes>> records;  // files 1 .. n-1
    uint32_t partNoPosition = 0;                                    // P
    std::vector<std::vector<uint8_t>> partNoFields;
    uint32_t optionPosition = 0;  // P + 0x100
    std::vector<OfflineOptionWord> optionWords;
    // Where each file's data starts: a flash address (A) or a storage address (B).
    std::vector<uint32_t> filePositions;
    // A: bytes from base to the end of the last file's data, aligned. B: bytes from base to the
    // end of the option words (descriptive part), and of the file data from 0, aligned.
    uint64_t imageLength = 0;
    uint64_t descriptiveLength = 0;
    uint64_t fileDataLength = 0;
    size_t partNoContentBytes = 0;
};

OfflineImagePlan PlanOfflineImage(OfflineLayout layout, const OfflineImageOptions& options,
                                  const std::map<int32_t, DownloadFileEntry>& files,
                                  const std::map<uint32_t, OfflineOptionRecord>& optionData,
                                  const std::vector<uint8_t>& identifierList, const std::string& partNumber);

// Whether the planned image fits where it goes: the part-number block in its 0x100 bytes; layout A
// up to `probeFlashEnd` (inclusive); layout B's descriptive part below kOfflineMetaLimit and its
// file data in the storage (`probeKind` 6: kLargeOfflineStorage; else kOfflineStorage less twice
// the option records' lengths). Nothing when it fits, else the refusal's text.
std::optional<std::string> OfflineImageDoesNotFit(const OfflineImagePlan& plan, uint32_t probeFlashEnd,
                                                  int32_t probeKind,
                                                  const std::map<uint32_t, OfflineOptionRecord>& optionData);

}  // namespace qz::maintenance
