// Writes the offline selection (files, option bytes, part number) into the probe as its offline
// image: the work of the Update File command's worker, in either layout (offline_image_layout.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "gui/maintenance/offline_data_settings.h"
#include "gui/maintenance/offline_image_layout.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/qz_off_loader.h"

namespace qz::maintenance {

// What the writer shows; the worker routes each through the bridge to the user-interface thread.
struct OfflineWriterOutput {
    std::function<void(const std::string&)> ShowOutput;   // a line of the output pane
    std::function<void(const std::string&)> ShowMessage;  // a message box
    // The progress dialog's operation and detail texts.
    std::function<void(const std::string& operation, const std::string& detail)> SetTexts;
};

struct OfflineImageJob {
    OfflineLayout layout = OfflineLayout::WholeImageInFlash;
    OfflineImageOptions options;
    const std::map<int32_t, DownloadFileEntry>* files = &DownloadFileMap;
    const std::map<uint32_t, OfflineOptionRecord>* optionData = &OfflineOptionData;
    uint32_t probeFlashEnd = 0;  // the probe's flash end, as InitProbeMcu set it
    int32_t probeKind = 3;
    OfflineDataSettings keys;  // layout B's key and vector
};

// Lays the image out, refuses one that does not fit (or layout B without a usable key) before
// anything is sent, then begins the update, erases what the image covers, and writes header,
// records, part-number block, option words and file data. The header written is left in
// `header`. On a failure: OperationFailed = 1, MorePhases = 0, the step's message, false.
bool WriteOfflineImage(QZOffLoader& probe, const OfflineImageJob& job, const OfflineWriterOutput& out,
                       OfflineHeaderBytes& header);

}  // namespace qz::maintenance
