// The Target-menu commands other than Connect and Disconnect: read protection, option bytes, erase,
// blank check, compare, program, run, the two reads and continuous programming. Each checks the target
// and the opened image, asks where a step cannot be undone, then calls the current target on this
// (the user-interface) thread or starts the worker under the progress dialog. A command takes the
// current target once, as it starts, and does nothing without one.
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
    int32_t ConfirmRemoveReadProtection(QZ32MCU& target);
    // Compares [start, start + size) with `data` by checksum on the chip.
    int32_t VerifyPart(QZ32MCU& target, const uint8_t* data, uint32_t start, uint32_t size);
    // "Getting option bytes successfully!", the first 16 option bytes, and with `note` the line
    // saying the option bytes did not take effect.
    void OptionByteReport(QZ32MCU& target, bool note);
    // Program's and Run App's last step: 1 when the program runs.
    int32_t RunSequence(QZ32MCU& target, ImageModel& view);

    // ---- Handlers ----
    void OnTargetSecurityLow() { WithTarget(&TargetMenu::SecurityLow); }
    void OnTargetSecurityHigh() { WithTarget(&TargetMenu::SecurityHigh); }
    void OnTargetInsecurity() { WithTarget(&TargetMenu::Insecurity); }
    void OnTargetMassErase() { WithTarget(&TargetMenu::MassErase); }
    void OnTargetPageErase() { WithTarget(&TargetMenu::PageErase); }
    void OnTargetReadFullChip() { WithTarget(&TargetMenu::ReadFullChip); }
    void OnTargetReadRange() { WithTarget(&TargetMenu::ReadRange); }
    void OnTargetCheckBlank() { WithTarget(&TargetMenu::CheckBlank); }
    void OnTargetCompare() { WithTarget(&TargetMenu::Compare); }
    void OnTargetConfigOptionBytes() { WithTarget(&TargetMenu::ConfigOptionBytes); }
    void OnTargetProgram() { WithTarget(&TargetMenu::Program); }
    void OnTargetRunApp() { WithTarget(&TargetMenu::RunApp); }
    // Chip after chip until the progress dialog is closed (continuous_handler.cpp). The loop makes
    // target objects of its own.
    void OnTargetContinuousProgram();

private:
    // Runs `command` on the current target; nothing when there is none.
    void WithTarget(void (TargetMenu::*command)(QZ32MCU&));

    void SecurityLow(QZ32MCU& target);
    void SecurityHigh(QZ32MCU& target);
    void Insecurity(QZ32MCU& target);
    void MassErase(QZ32MCU& target);
    void PageErase(QZ32MCU& target);
    void ReadFullChip(QZ32MCU& target);
    void ReadRange(QZ32MCU& target);
    void CheckBlank(QZ32MCU& target);
    void Compare(QZ32MCU& target);
    void ConfigOptionBytes(QZ32MCU& target);
    void Program(QZ32MCU& target);
    // Program's steps after a download: debug off, read protection and the run the settings ask.
    void AfterDownload(QZ32MCU& target);
    void RunApp(QZ32MCU& target);

    // Starts `worker` and shows the progress dialog; true when it ended with OK.
    bool RunWorker(std::unique_ptr<base_thread> worker);
    bool HaltOrBox(QZ32MCU& target);
    // Halts the core and reads the option bytes; a box says which failed.
    bool HaltAndReadOptionsOrBox(QZ32MCU& target);
    // The same with the failure written to the output (Mass Erase and Program).
    bool HaltAndReadOptionsOrOutput(QZ32MCU& target);
    void SetReadProtection(QZ32MCU& target, int32_t level, const char* succeeded, const char* failed);
    int32_t CompareByChecksum(QZ32MCU& target, const uint8_t* data, uint32_t start, uint32_t size);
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
