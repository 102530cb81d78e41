// Command 2: erase, program and verify the image's flash parts, write its SRAM parts, then its
// option-byte parts, then the serial number.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/core/option_bytes_line.h"
#include "gui/worker/program_run.h"
#include "gui/worker/worker_steps.h"
#include "gui/worker/worker_text.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "targets/chip_change_report.h"
#include "targets/target_globals.h"

namespace qz::gui {

using imagefile::ImagePart;

namespace {

constexpr uint32_t kSettleBeforeRoutineMs = 30;

// A part over the single buffer's bytes, which the worker's inputs keep for the whole run.
ImagePart SingleBufferPart(const imagefile::LoadedImage& image) {
    ImagePart part;
    part.start = image.start;
    // The size is cut to the bytes actually held, so later steps cannot read past the buffer.
    part.size = std::min<uint32_t>(image.size, static_cast<uint32_t>(image.data.size()));
    // The pointer shares an empty owner, so neither this part nor its copies free the bytes. The
    // image's data must stay in place, unresized, as long as any copy is used.
    part.data = std::shared_ptr<uint8_t[]>(std::shared_ptr<void>{}, const_cast<uint8_t*>(image.data.data()));
    return part;
}

}  // namespace

// The target is bound once, so the whole run stays on the object CurrentTarget names at this
// moment; it must exist and outlive the run.
ProgramRun::ProgramRun(base_thread& worker)
    : progress_(*worker.Progress()),
      host_(worker.Host()),
      target_(*CurrentTarget),
      settings_(worker.Inputs.settings) {}

void ProgramRun::Fail() {
    progress_.OperationFailed = 1;
}

void ProgramRun::FailLastPhase() {
    Fail();
    progress_.MorePhases = 0;
}

void ProgramRun::SetTexts(const char* operation, const char* detail) {
    host_.SetOperationText(operation);
    host_.SetDetailText(detail);
}

bool ProgramRun::ErasePart(const ImagePart& part) {
    host_.ShowOutput("Starting programming:");
    if (target_.IsRangeWriteProtected(part.start, part.size)) {
        Fail();
        host_.ShowOutput("-----The download area has write protected!");
        return false;
    }
    if (!target_.EraseRange(part.start, part.size)) {
        Fail();
        host_.ShowOutput("-----Erasing failed before programming!");
        return false;
    }
    host_.ShowOutput("-----Erasing complete!");
    // ProgramFlashPart subtracts this mark to get its own time. Each erase overwrites it, so after
    // several parts it holds the end of the last one.
    eraseMark_ = progress_.ElapsedSeconds;
    host_.ShowOutput("-----Erasing time: " + SecondsText(eraseMark_));
    return true;
}

bool ProgramRun::ResetAfterErase() {
    if (target_.ResetAndHaltCPU())
        return true;
    Fail();
    host_.ShowOutput("-----Reset MCU failed after erasing!");
    return false;
}

// SRAM needs no erase, and the data is not read back afterwards: the result of WriteRAM alone
// decides.
bool ProgramRun::WriteSramPart(const ImagePart& part) {
    progress_.MorePhases = 0;
    SetTexts("Programming Data", "Programming....");
    if (!target_.WriteRAM(part.data.get(), part.size, part.start)) {
        FailLastPhase();
        host_.ShowOutput("-----Programming failed!");
        return false;
    }
    host_.ShowOutput("-----Programming complete!");
    return true;
}

bool ProgramRun::ProgramFlashPart(const ImagePart& part) {
    SetTexts("Programming Data", "Programming....");
    platform::SleepMs(kSettleBeforeRoutineMs);
    if (!target_.ProgramBySRAM(part.data.get(), part.size, part.start)) {
        FailLastPhase();  // the target object has shown its own failure text
        return false;
    }
    // Recorded before the check below, because the flash already holds this data even if
    // verification then fails. The copy shares the part's bytes.
    programmedFlash_.push_back(part);
    const float seconds = progress_.ElapsedSeconds - eraseMark_;
    host_.ShowOutput("-----Programming complete!");
    host_.ShowOutput("-----Programming time: " + SecondsText(seconds));
    // For example, 65536 bytes in 2 seconds give 65536 / (2 * 1024) = 32.0 KB/s.
    host_.ShowOutput(FormatText("-----Programming speed: %0.1f KB/s",
                                static_cast<double>(part.size) / (static_cast<double>(seconds) * 1024.0)));

    // The expected value comes from the image's bytes, and MemoryCheck compares the chip's range
    // with it.
    uint32_t expected = imagefile::WordChecksum(part.data.get(), part.size, part.start);
    SetTexts("Checking Data", "Checking....");
    platform::SleepMs(kSettleBeforeRoutineMs);
    if (!target_.MemoryCheck(part.start, part.size, expected)) {
        FailLastPhase();
        host_.ShowOutput("-----Verification error!");
        return false;
    }
    host_.ShowOutput("-----Verification OK!");
    return true;
}

// Gathers the option and extra-region parts into the target object first, then writes them with a
// single WriteOPTBytes call.
void ProgramRun::WriteOptionParts(const std::vector<ImagePart>& parts) {
    bool taken = false;
    const uint64_t optionEnd = uint64_t{target_.OPTBytesBase} + uint32_t(std::max(target_.OPTBytesSize, 0));
    // Walking backwards lets the earliest part in the list win where two overlap, since it is
    // copied last.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!target_.IsSpecialAddress(part->start))
            continue;
        if (part->start >= target_.OPTBytesBase && part->start < optionEnd) {
            const size_t offset = part->start - target_.OPTBytesBase;
            std::vector<uint8_t>& image = target_.OPTBytesImage;
            if (offset < image.size()) {
                // Only what fits is copied: 32 bytes at offset 8 of a 16-byte image copy 8. Bytes
                // of the image that no part covers keep their values and are written with the
                // rest.
                const size_t count = std::min<size_t>(part->size, image.size() - offset);
                std::memcpy(image.data() + offset, part->data.get(), count);
            }
            taken = true;
            continue;
        }
        for (const ExtraRegion& region : target_.ExtraRegions) {
            if (region.Start <= part->start && part->start < region.End) {
                // A part that runs past the region is cut at its End, which is exclusive.
                const uint32_t size = std::min<uint32_t>(part->size, region.End - part->start);
                target_.PutOPTBytes(part->data.get(), size, part->start);
                taken = true;
            }
        }
    }
    // With no option data in the image, the chip's option bytes are not written at all.
    if (!taken)
        return;
    const size_t size = std::min(size_t(std::max(target_.OPTBytesSize, 0)), target_.OPTBytesImage.size());
    // The wanted bytes and the state before the write are both kept, so that a failure can be
    // described from what was there, what was asked for and what is there now.
    const std::vector<uint8_t> wanted(target_.OPTBytesImage.begin(),
                                      target_.OPTBytesImage.begin() + std::ptrdiff_t(size));
    const targets::OptionState before = targets::PeekOptionState(target_);
    if (!target_.WriteOPTBytes()) {
        host_.ShowOutput("-----Setting option bytes failed!");  // reported, not a failed run
        // What the failed write left on the chip, which may come up protected at its next reset.
        const std::string change =
            targets::DescribeOptionChange(before, targets::PeekOptionState(target_), wanted);
        if (!change.empty())
            host_.ShowOutput(change);
        return;
    }
    host_.ShowOutput("-----Setting option bytes successfully!");
    host_.ShowOutput(OptionBytesLine(target_.OPTBytesImage));
}

// Works in passes over the list: erase, one reset, program, then option bytes. A failure in the
// first three ends the run before ClosingStep; a failed option write does not.
void ProgramRun::ProgramParts(const std::vector<ImagePart>& parts) {
    if (parts.empty()) {
        Fail();
        host_.ShowOutput("-----No data to be downloaded!");
        return;
    }
    // All erasing comes before any programming. If parts at 0x08000000 and 0x08000200 share a 1 KB
    // page, erasing for the second after programming the first would wipe the first.
    for (const ImagePart& part : parts) {
        if (target_.GetRangeKind(part.start, part.size) >= 2 || target_.IsSpecialAddress(part.start))
            continue;
        if (!ErasePart(part))
            return;
    }
    if (!ResetAfterErase())
        return;
    for (const ImagePart& part : parts) {
        // Special addresses are left to WriteOptionParts, so this test must come before the choice
        // between SRAM and flash.
        if (target_.IsSpecialAddress(part.start))
            continue;
        const bool written = part.start >= target_.SRAMBase ? WriteSramPart(part) : ProgramFlashPart(part);
        if (!written)
            return;
    }
    WriteOptionParts(parts);
    ClosingStep();
}

// Only flash data goes through erase and reset; SRAM and special data skip both.
void ProgramRun::ProgramSingleBuffer(const imagefile::LoadedImage& image) {
    const ImagePart part = SingleBufferPart(image);
    if (part.start >= target_.SRAMBase) {
        if (WriteSramPart(part))
            ClosingStep();
        return;
    }
    // The flash routine cannot write an option or special area: the option pass does, as for a
    // part of a multi-part image.
    if (target_.IsSpecialAddress(part.start)) {
        WriteOptionParts({part});
        ClosingStep();
        return;
    }
    // The order matters and each step runs only if the one before succeeded. The failing step has
    // already set OperationFailed and reported, so returning is enough.
    if (!ErasePart(part) || !ResetAfterErase() || !ProgramFlashPart(part))
        return;
    ClosingStep();
}

void RunProgram(base_thread& worker) {
    // A fresh object for each run, so the erase mark and the list of programmed parts start empty.
    ProgramRun run(worker);
    const imagefile::LoadedImage& image = worker.Inputs.image;
    if (image.multi) {
        // A copy of the list: the parts share their bytes with the view's.
        const std::vector<ImagePart> parts = image.parts;
        run.ProgramParts(parts);
        return;
    }
    run.ProgramSingleBuffer(image);
}

}  // namespace qz::gui
