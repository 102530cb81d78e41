/*
 * Carries out the target commands of a menu. A command checks what it needs, such as an open
 * image, a halted CPU or no read protection, then works on the chip directly or hands a
 * base_thread to RunWorker, and reports through ui_. Progress texts and flags are set before the
 * worker starts, because it may use them at once. RunWorker returns after the thread has been
 * joined, so the lines behind it can read the outcome from g_worker and the progress block.
 */
#include "gui/targetmenu/target_menu.h"

#include <algorithm>
#include <cstdio>

#include "gui/core/option_bytes_line.h"
#include "gui/image/address_check.h"
#include "gui/probesession/frame_globals.h"
#include "gui/worker/progress_texts.h"
#include "gui/worker/worker_command.h"
#include "gui/worker/worker_owner.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "targets/chip_change_report.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

constexpr uint32_t kSystemAreaMask = 0x1FFF0000;
constexpr int32_t kSeriesResetOnly = 34;
constexpr uint32_t kProtectSettleMs = 500;

// The format must hold exactly one conversion that takes an unsigned value; the result is cut at
// 127 characters.
std::string Format(const char* format, uint32_t value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Seconds(const char* prefix, float seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.3f s", static_cast<double>(seconds));
    return std::string(prefix) + text;
}

// Either flag is enough, so a chip counts as unprotected only when both are zero. The commands
// here read the option bytes before they ask.
bool ReadProtected(const QZ32MCU& target) {
    return target.ReadProtectRequested != 0 || target.ReadProtectActual != 0;
}

WorkerInputs HostInputs(std::shared_ptr<WorkerHost> host) {
    WorkerInputs inputs;
    inputs.host = std::move(host);
    return inputs;
}

// Changes the read protection to `level`; when that fails, `failed` and then, on a line of its
// own, what the failure left on the chip (read before and after). True when it succeeded.
bool ConfigReadProtect(TargetMenuUi& ui, QZ32MCU& target, int32_t level, const char* failed) {
    // Taken before the attempt, because the earlier state cannot be read back once the change has
    // begun. It is used only when the attempt fails.
    const targets::OptionState before = targets::PeekOptionState(target);
    if (target.ConfigReadProtect(level) != 0)
        return true;
    ui.Output(failed);
    const std::string change = targets::DescribeOptionChange(before, targets::PeekOptionState(target), {});
    if (!change.empty())
        ui.Output(change);
    return false;
}

void SetProgressTexts(const char* operation, const char* detail) {
    g_progressTexts.SetOperationText(operation);
    g_progressTexts.SetDetailText(detail);
}

}  // namespace

// The view's image as the worker takes it: the parts share their data, the buffer is copied.
LoadedImage ImageOf(const ImageModel& view) {
    LoadedImage image;
    image.start = view.ImageStart;
    image.multi = view.MultiPart;
    image.parts = view.ImageParts;
    image.data = view.ImageData;
    // The smaller of the two sizes wins, so the worker is not told of more bytes than the buffer
    // holds: ImageSize 0x1000 with 0x800 bytes of data gives 0x800.
    image.size = static_cast<uint32_t>(std::min<size_t>(view.ImageSize, view.ImageData.size()));
    return image;
}

// Reads the option bytes from the chip again instead of showing what was requested. `note` is
// false where the user has just been told to power the MCU off and on.
void TargetMenu::OptionByteReport(QZ32MCU& target, bool note) {
    if (target.ReadOPTBytes() == 0) {
        ui_.Output(kGetOptionBytesFailed);
        return;
    }
    ui_.Output("Getting option bytes successfully!");
    ui_.Output(OptionBytesLine(target.OPTBytesImage));
    if (note && target.CheckReadProtectWork() == 0)
        ui_.Output("Note: Option bytes did not work.");
}

// Returns 1 when the command may go on. Codes up to kAddressAccepted pass, which also lets in the
// option-byte and extra-region parts that Compare skips later. One refused part refuses the whole
// image.
int32_t TargetMenu::CheckOpenedImage() {
    ImageModel* view = ui_.ActiveView();
    if (view == nullptr || view->ImageStart == 0 || view->ImageSize == 0) {
        ui_.Box(kOpenFileFirst);
        return 0;
    }
    if (view->MultiPart) {
        for (const ImagePart& part : view->ImageParts)
            if (CheckAddressRange(part.start, part.size) > kAddressAccepted)
                return 0;
        return 1;
    }
    return CheckAddressRange(view->ImageStart, view->ImageSize) > kAddressAccepted ? 0 : 1;
}

// Returns 1 only if there was no protection to begin with. A successful removal returns 0 as well,
// because the MCU needs a power cycle before the user repeats the command; callers therefore stop
// on 0 without a message of their own.
int32_t TargetMenu::ConfirmRemoveReadProtection(QZ32MCU& target) {
    if (!ReadProtected(target))
        return 1;
    if (!ui_.AskYesNo(
            "The MCU is read protected!\r\nConfirm to remove read protection, please click \"Yes\";\r\n"
            "Otherwise please click \"No\"."))
        return 0;
    ui_.Output("Removing read protection, hold on please......");
    if (ConfigReadProtect(ui_, target, 0, "Removing read protection failed!")) {
        ui_.Output(
            "Remove read protection successfully! Please power off and on the MCU, then repeat the previous "
            "action "
            "again.");
        OptionByteReport(target, false);
    }
    return 0;
}

// A range of a kind above 2 counts as different without a checksum being run.
int32_t TargetMenu::VerifyPart(QZ32MCU& target, const uint8_t* data, uint32_t start, uint32_t size) {
    if (target.GetRangeKind(start, size) > 2)
        return kVerifyDifferent;
    return CompareByChecksum(target, data, start, size);
}

// Compares sums instead of reading the memory back: the image's sum is worked out here and
// MemoryCheck tests it against the chip. `data` must hold at least `size` bytes.
int32_t TargetMenu::CompareByChecksum(QZ32MCU& target, const uint8_t* data, uint32_t start, uint32_t size) {
    uint32_t expected = imagefile::WordChecksum(data, size, start);
    if (target.MemoryCheck(start, size, expected) != 0)
        return kVerifyEqual;
    // The check leaves the chip's sum in place of the expected one; 0 when it timed out.
    return expected != 0 ? kVerifyDifferent : kVerifyTimeout;
}

// Starts the image from its own entry point and stack pointer. The result is that of the last
// call, and callers go on to disconnect only when it is nonzero. The series tested first gets a
// plain reset, with the view left untouched.
int32_t TargetMenu::RunSequence(QZ32MCU& target, ImageModel& view) {
    if (target.SeriesCode == kSeriesResetOnly)
        return target.ResetCPU();
    target.ResetAndHaltCPU();
    target.ClearResetVectorCatch();
    // The view is brought up to date before EntryPC and InitialSP are taken from it, and both
    // registers are written before the CPU is let run.
    LoadFirstFlashPart(view);
    view.UpdateEntryPoint();
    target.SetPC(view.EntryPC);
    target.SetMSP(view.InitialSP);
    return target.RunCPU();
}

// Reports failures in a message box; HaltAndReadOptionsOrOutput takes the same two steps but
// writes its messages to the output.
bool TargetMenu::HaltAndReadOptionsOrBox(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return false;
    if (target.ReadOPTBytes() != 0)
        return true;
    ui_.Box(kGetOptionBytesFailed);
    return false;
}

bool TargetMenu::HaltAndReadOptionsOrOutput(QZ32MCU& target) {
    if (target.HaltCPU() == 0) {
        ui_.Output(kHaltFailed);
        return false;
    }
    if (target.ReadOPTBytes() == 0) {
        ui_.Output(kGetOptionBytesFailed);
        return false;
    }
    return true;
}

void TargetMenu::ReportRunDisconnect(QZ32MCU& target) {
    ui_.Output(target.DisconnectProbe() != 0 ? "Disconnection successful after the target app has run."
                                             : "Disconnection failed after the target app has run.");
}

bool TargetMenu::HaltOrBox(QZ32MCU& target) {
    if (target.HaltCPU() != 0)
        return true;
    ui_.Box(kHaltFailed);
    return false;
}

// Looks the target up at the moment of the call, so the command gets the object that is current
// now. Without a target nothing happens. The reference is good only until the current target is
// replaced.
void TargetMenu::WithTarget(void (TargetMenu::*command)(QZ32MCU&)) {
    if (QZ32MCU* target = CurrentTarget.get())
        (this->*command)(*target);
}

// Takes over the worker and blocks until it has ended, though the dialog's event loop keeps
// handling events meanwhile. The worker starts first because the dialog polls it. The return value
// is the dialog's answer; g_worker.Result() tells how the worker itself ended.
bool TargetMenu::RunWorker(std::unique_ptr<base_thread> worker) {
    g_worker.Start(std::move(worker));
    const bool ok = ui_.RunProgressDialog();
    // The dialog ends only once the worker has ended: this releases its thread.
    g_worker.Join();
    return ok;
}

void TargetMenu::SetReadProtection(QZ32MCU& target, int32_t level, const char* succeeded,
                                   const char* failed) {
    // The function captures by reference, so Busy has to run it before returning. The failure text
    // is printed inside ConfigReadProtect, which is why there is no else branch.
    ui_.Busy([&] {
        if (ConfigReadProtect(ui_, target, level, failed)) {
            ui_.Output(succeeded);
            OptionByteReport(target, true);
        }
    });
}

void TargetMenu::SecurityLow(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return;
    SetReadProtection(target, 1, "Setting level 1 read protection successfully!",
                      "Setting level 1 read protection failed!");
}

void TargetMenu::SecurityHigh(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return;
    // Asked after the halt, so a chip that cannot be halted raises no question, and No leaves
    // before the protection is changed.
    if (!ui_.AskYesNo("Are you sure to set this level read protection? It can not be removed after you set."))
        return;
    SetReadProtection(target, 2, "Setting level 2 read protection successfully!",
                      "Setting level 2 read protection failed!");
}

// Unlike ConfirmRemoveReadProtection, this asks nothing and does not look whether the chip is
// protected at all.
void TargetMenu::Insecurity(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return;
    ui_.Output("Removing read protection, hold on please.....");
    SetReadProtection(target, 0, "Removed read protection successfully!", "Removed read protection failed!");
}

void TargetMenu::MassErase(QZ32MCU& target) {
    if (!HaltAndReadOptionsOrOutput(target))
        return;
    // Needs the option bytes read just above. With both protections set, the user hears of read
    // protection first.
    if (ReadProtected(target)) {
        ui_.Box(kReadProtectedFirst);
        return;
    }
    if (target.WPPresent != 0) {
        ui_.Box("The MCU is write protected, please remove write protection first!");
        return;
    }
    SetProgressTexts("Chip Erase", "Erasing....");
    RunWorker(std::make_unique<base_thread>(OpMassErase, HostInputs(ui_.MakeWorkerHost(nullptr))));
}

void TargetMenu::PageErase(QZ32MCU& target) {
    if (!HaltAndReadOptionsOrBox(target))
        return;
    if (ReadProtected(target)) {
        ui_.Box(kReadProtectedFirst);
        return;
    }
    // The dialog zeroes the counters as it opens; each checked row adds one to the total.
    const std::shared_ptr<ProgressBlock> block = target.ProgressState;
    block->ProgressTotal = 0;
    block->ProgressDone = 0;
    block->ProgressPercent = 0;
    block->OperationFailed = 0;
    // The erase runs inside the page dialog, which calls back with the rows. The block is held by
    // a shared pointer of its own, so the elapsed time can still be read afterwards even if the
    // target object has been replaced.
    const bool ok = ui_.RunPageDialog(target.PageList, [this](std::vector<PageRow> rows) {
        SetProgressTexts("Erasing Selected Pages", "Erasing....");
        RunWorker(std::make_unique<base_thread>(OpErasePages, std::move(rows), ui_.MakeWorkerHost(nullptr)));
    });
    if (ok)
        ui_.Output(Seconds("Page erasing time: ", block->ElapsedSeconds.load()));
}

void TargetMenu::ReadFullChip(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return;
    ImageModel* view = ui_.NewView("Read Full Chip");
    SetProgressTexts("Read Full Chip", "Reading....");
    RunWorker(std::make_unique<base_thread>(OpReadFullChip, HostInputs(ui_.MakeWorkerHost(view))));
}

void TargetMenu::ReadRange(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return;
    ImageModel* view = ui_.NewView("Reading Range");
    if (view == nullptr || !ui_.AskReadRange(*view))
        return;
    // The bounds go from the view into the inputs, so this has to follow AskReadRange.
    WorkerInputs inputs = HostInputs(ui_.MakeWorkerHost(view));
    inputs.readRangeStart = view->ReadRangeStart;
    inputs.readRangeEnd = view->ReadRangeEnd;
    SetProgressTexts("Reading Range", "Reading....");
    RunWorker(std::make_unique<base_thread>(OpReadRange, std::move(inputs)));
}

void TargetMenu::CheckBlank(QZ32MCU& target) {
    const uint32_t start = target.FlashBase;
    // FlashKB counts units of 1024 bytes: 64 gives 65536.
    const uint32_t length = target.FlashKB * 1024;
    if (!HaltAndReadOptionsOrBox(target))
        return;
    if (ConfirmRemoveReadProtection(target) == 0)
        return;
    std::string verdict;
    ui_.Busy([&] {
        // Must start at 0, since a failed check is told apart by it: a nonzero value is the
        // failing address, and 0 means a timeout.
        uint32_t result = 0;
        if (target.BlankCheck(start, length, result) != 0)
            verdict = "Flash is blank.";
        else if (result != 0)
            verdict = Format("Blank check failed at 0x%08X.", result);
        else
            verdict = "Blank check timeout.";
    });
    ui_.Output(verdict);
    ui_.Box(verdict);
}

void TargetMenu::Compare(QZ32MCU& target) {
    // Checked before the chip is halted, so an unusable image leaves the target alone.
    if (CheckOpenedImage() == 0)
        return;
    if (!HaltAndReadOptionsOrBox(target))
        return;
    if (ConfirmRemoveReadProtection(target) == 0)
        return;
    ImageModel* view = ui_.ActiveView();
    if (view == nullptr)
        return;
    // Starts as equal, so parts that are skipped do not count against the verdict.
    int32_t result = kVerifyEqual;
    ui_.Busy([&] {
        if (view->MultiPart) {
            for (const ImagePart& part : view->ImageParts) {
                // Parts in the option bytes or an extra region are not compared.
                if (CheckAddressRange(part.start, part.size) != kAddressAccepted)
                    continue;
                result = VerifyPart(target, part.data.get(), part.start, part.size);
                // Stops at the first part that differs or times out, so a later match cannot
                // overwrite the result.
                if (result != kVerifyEqual)
                    break;
            }
            return;
        }
        const uint32_t start = view->ImageStart;
        uint32_t length = static_cast<uint32_t>(std::min<size_t>(view->ImageSize, view->ImageData.size()));
        // Nothing to compare counts as different, not as equal. It also keeps zero out of the end
        // calculations below, which subtract 1 from the length.
        if (length == 0) {
            result = kVerifyDifferent;
            return;
        }
        // A buffer longer than the SRAM or the flash it starts in is compared up to that end.
        if (start >= target.SRAMBase && target.SRAMEnd < start + length - 1)
            length = target.SRAMEnd - start + 1;
        else if (target.FlashBase <= start && start < target.FlashEnd && target.FlashEnd < start + length - 1)
            length = target.FlashEnd - start + 1;
        // Both ends are inclusive. With flash from 0x08000000 to 0x0800FFFF, an image of 0x20000
        // bytes at the base would end at 0x0801FFFF, so the length is cut to 0x10000.
        result = CompareByChecksum(target, view->ImageData.data(), start, length);
    });
    const char* verdict = result == kVerifyEqual     ? kVerifyOkText
                          : result == kVerifyTimeout ? kVerifyTimeoutText
                                                     : kVerifyFailedText;
    ui_.Output(verdict);
    ui_.Box(verdict);
}

void TargetMenu::ConfigOptionBytes(QZ32MCU& target) {
    if (!HaltOrBox(target))
        return;
    if (target.ReadOPTBytes() == 0) {
        ui_.Output(kGetOptionBytesFailed);
        return;
    }
    // Read ahead of the dialog, which is handed this target.
    if (target.OneTPSize > 0)
        target.ReadOneTPPieces();
    ui_.RunOptionBytesDialog(target);
    // Runs however the dialog ended, so the output shows what the chip holds now.
    OptionByteReport(target, true);
}

void TargetMenu::Program(QZ32MCU& target) {
    if (CheckOpenedImage() == 0)
        return;
    if (!HaltAndReadOptionsOrOutput(target))
        return;
    if (ConfirmRemoveReadProtection(target) == 0)
        return;
    // The outcome is only reported; the download goes on either way.
    if (g_settings && g_settings->InitReset != 0)
        ui_.Output(target.ResetAndHaltCPU() != 0 ? "Resetting CPU successfully!" : "Reset CPU failed!");
    ImageModel* view = ui_.ActiveView();
    if (view == nullptr)
        return;
    const std::shared_ptr<ProgressBlock> block = target.ProgressState;
    block->OperationFailed = 0;
    // Texts and the phase flag before the start: the worker may reach its first phase end at once.
    SetProgressTexts("Erasing Necessary Pages", "Erasing...");
    // Set to 1 here and tested again after the run: if it is still 1 when the dialog was not
    // confirmed, the download counts as failed.
    block->MorePhases = 1;
    WorkerInputs inputs = HostInputs(ui_.MakeWorkerHost(view));
    inputs.image = ImageOf(*view);
    inputs.settings = g_settings.get();
    // True when all the mask's bits are set in the start address: 0x1FFFF800 matches, 0x08000000
    // does not. It is worked out before the run because the view is not used again after the
    // dialog's event loop.
    const bool systemArea = (view->ImageStart & kSystemAreaMask) == kSystemAreaMask;
    const bool ok = RunWorker(std::make_unique<base_thread>(OpProgram, std::move(inputs)));
    // Final by now, because RunWorker has joined the thread.
    const WorkerResult result = g_worker.Result();
    if (!ok && (block->MorePhases.load() == 1 || result == WorkerResult::Stopped)) {
        block->OperationFailed = 0;
        ui_.Output("Download failed.");
        return;
    }
    // The remaining failures end here without an output line. The flag is cleared so that it
    // cannot pass for the verdict of a later run.
    if (block->OperationFailed.load() != 0 || result != WorkerResult::Succeeded) {
        block->OperationFailed = 0;
        return;
    }
    // An image in the system and option-byte area is not followed by protection or a run.
    if (systemArea)
        return;
    // The progress dialog ran the event loop: the steps after the download take the target anew.
    WithTarget(&TargetMenu::AfterDownload);
}

void TargetMenu::AfterDownload(QZ32MCU& after) {
    after.ClearDebugEnable();
    // A failure to protect the chip does not keep the application from being run below.
    if (g_settings && g_settings->OnlineReadProtect != 0) {
        if (ConfigReadProtect(ui_, after, 1, "Setting level 1 read protection failed!")) {
            ui_.Output("Setting level 1 read protection successfully!");
            // Waits 500 ms between the change and reading the option bytes back for the report.
            platform::SleepMs(kProtectSettleMs);
            OptionByteReport(after, true);
        }
    }
    if (g_settings && g_settings->RunAfterDownload != 0) {
        ImageModel* view = ui_.ActiveView();
        // Without a view, or when the start fails, the probe is not disconnected.
        if (view == nullptr || RunSequence(after, *view) == 0)
            return;
        // Goes further than RunApp: debugging is set up again after DebugDeInit and the CPU
        // started once more before the probe is disconnected.
        after.DebugDeInit();
        after.DebugInit();
        after.RunCPU();
        ReportRunDisconnect(after);
    }
}

void TargetMenu::RunApp(QZ32MCU& target) {
    ImageModel* view = ui_.ActiveView();
    if (view == nullptr || !view->HasImage()) {
        ui_.Box(kOpenFileFirst);
        return;
    }
    if (RunSequence(target, *view) == 0)
        return;
    // Comes before ReportRunDisconnect, which ends the probe connection.
    target.DebugDeInit();
    ReportRunDisconnect(target);
}

}  // namespace qz::gui
