// What the probe-maintenance commands (Update File, Update Firmware) need from the window: message
// boxes, Yes/No questions, one worker command run with the progress dialog, and the probe side of
// the properties pane refreshed. The frame supplies it; tests may supply their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qz::gui {

// What the worker shows while it runs (any thread).
struct WorkerTexts {
    std::function<void(const std::string&)> setDetail;  // the progress dialog's detail text
    std::function<void(const std::string& operation, const std::string& detail)> setTexts;
    std::function<void(const std::string&)> showOutput;  // a line of the output pane
};

using WorkerBody = std::function<void(const WorkerTexts&)>;

struct MaintenanceUi {
    std::function<void(const std::string&)> message;   // a box with OK
    std::function<bool(const std::string&)> askYesNo;  // a question; true on Yes
    // Sets the progress dialog's two texts, runs `body` as worker command `command` on the worker
    // thread and shows the progress dialog modally until it ends.
    std::function<void(int32_t command, const std::string& operation, const std::string& detail,
                       const WorkerBody& body)>
        runWorker;
    // The Properties List refresh of the probe side.
    std::function<void()> refreshProperties;
};

// Worker command codes of the maintenance commands.
inline constexpr int32_t kOpUpdateOfflineFile = 5;
inline constexpr int32_t kOpUpgradeFirmwareLegacy = 7;
inline constexpr int32_t kOpUpgradeFirmwareApp = 8;
inline constexpr int32_t kOpUpgradeFirmwareTwoStep = 9;
inline constexpr int32_t kOpUpgradeFirmwareBulk = 10;
inline constexpr int32_t kOpUpdateOfflineFileEncrypted = 11;

}  // namespace qz::gui
