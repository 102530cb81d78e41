// The Target-menu commands other than Connect and Disconnect: read protection, option bytes, erase,
// blank check, compare, program, run, the two reads and continuous programming. Each checks the target
// and the opened image, asks where a step cannot be undone, then calls the current target on this
// (the user-interface) thread or starts the worker under the progress dialog.
#pragma once

#include <cstdint>
#include <string>

#include "gui/image/image_model.h"
#include "gui/targetmenu/target_menu_ui.h"

class QZ32MCU;

namespace qz::gui {

// Result of VerifyPart.
enum VerifyResult : int32_t { kVerifyEqual = 0, kVerifyTimeout = 1, kVerifyDifferent = 2 };

class TargetMenu {
public:
    explicit TargetMenu(TargetMenuUi& ui) : ui_(ui) {}

    // ---- Checks ----
    // 1 when the active view holds an image whose every part the target accepts; else 0 after a box.
    int32_t CheckOpenedImage();
    // 1 when the chip is not read-protected; otherwise asks, removes the protection on Yes, and
    // returns 0 in every case (the chip must be powered off and on first).
    int32_t ConfirmRemoveReadProtection();
    // Compares [start, start + size) with `data` by checksum on the chip.
    int32_t VerifyPart(const uint8_t* data, uint32_t start, uint32_t size);
    // "Getting option bytes successfully!", the first 16 option bytes, and with `note` the line
    // saying the option bytes did not take effect.
    void OptionByteReport(bool note);
    // Program's and Run App's last step: 1 when the program runs.
    int32_t RunSequence(ImageModel& view);

    // ---- Handlers ----
    void OnTargetSecurityLow();
    void OnTargetSecurityHigh();
    void OnTargetInsecurity();
    void OnTargetMassErase();
    void OnTargetPageErase();
    void OnTargetReadFullChip();
    void OnTargetReadRange();
    void OnTargetCheckBlank();
    void OnTargetCompare();
    void OnTargetConfigOptionBytes();
    void OnTargetProgram();
    void OnTargetRunApp();
    // Chip after chip until the progress dialog is closed (continuous_handler.cpp).
    void OnTargetContinuousProgram();

private:
    // Starts `worker` and shows the progress dialog; true when it ended with OK.
    bool RunWorker(std::unique_ptr<base_thread> worker);
    bool HaltOrBox();
    // Halts the core and reads the option bytes; a box says which failed.
    bool HaltAndReadOptionsOrBox();
    // The same with the failure written to the output (Mass Erase and Program).
    bool HaltAndReadOptionsOrOutput();
    void SetReadProtection(int32_t level, const char* succeeded, const char* failed);
    int32_t CompareByChecksum(const uint8_t* data, uint32_t start, uint32_t size);
    void ReportRunDisconnect(QZ32MCU& target);

    TargetMenuUi& ui_;
};

// The view's image as the worker takes it: the parts share their data, the buffer is copied.
LoadedImage ImageOf(const ImageModel& view);

// Texts shared by several handlers.
inline constexpr const char* kHaltFailed = "Halt CPU failed!";
inline constexpr const char* kGetOptionBytesFailed = "Getting option bytes failed!";
inline constexpr const char* kOpenFileFirst = "Please open the file to program first!";
inline constexpr const char* kReadProtectedFirst =
    "The MCU is read protected, please remove read protection first!";
inline constexpr const char* kVerifyOkText = "Verify OK! This file is already downloaded.";
inline constexpr const char* kVerifyFailedText = "Verify failed!";
inline constexpr const char* kVerifyTimeoutText = "Verify timeout.";

}  // namespace qz::gui
