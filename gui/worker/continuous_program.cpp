// Command 6, continuous programming: chip after chip in one fixture. Each cycle connects a fresh
// target object, tells a new chip by its unique identifier, programs the image the worker copied
// at its start, writes the serial number, protects and starts the chip, and waits. A failed step
// turns the bar red and starts the next cycle; a stop request ends the loop at its next step.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "gui/core/option_bytes_line.h"
#include "gui/core/zorvek_settings.h"
#include "gui/worker/erase_overlap.h"
#include "gui/worker/serial_number_rules.h"
#include "gui/worker/worker_steps.h"
#include "gui/worker/worker_text.h"
#include "platform/daily_log.h"
#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "targets/address_range_check.h"
#include "targets/chip_change_report.h"
#include "targets/class_registry.h"
#include "targets/current_target.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

namespace qz::gui {

using imagefile::ImagePart;

namespace {

constexpr uint32_t kUidBytes = 12;
constexpr uint32_t kFailedConnectPauseMs = 2000;
constexpr uint32_t kBeforeNewChipMs = 1000;
constexpr uint32_t kBeforeRoutineMs = 30;
constexpr uint32_t kAfterRoutineMs = 20;
constexpr uint32_t kBeforeSerialMs = 10;
constexpr uint32_t kAfterProtectionMs = 500;
constexpr uint32_t kBeforeWaitMs = 1000;
constexpr uint32_t kSerialNumberBytes = 4;
constexpr int kSerialAttempts = 2;
constexpr int32_t kSeriesResetOnly = 34;

using Uid = std::array<uint8_t, kUidBytes>;

// How a step ended: go on with the cycle, or start the next one.
enum class Step { Go, Next };

// The bytes shown after an option read or write: the first 16 of the image, "%02X " each.
std::string OptionLine(const QZ32MCU& target) {
    return OptionBytesLine(target.OPTBytesImage);
}

// Little-endian word at `offset` of the bytes; bytes past the end read as erased flash.
uint32_t WordAt(const uint8_t* data, uint32_t size, uint32_t offset) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t byte = data != nullptr && offset + i < size ? data[offset + i] : 0xFF;
        word |= uint32_t{byte} << (8 * i);
    }
    return word;
}

class ContinuousRun {
public:
    explicit ContinuousRun(base_thread& worker)
        : progress_(*worker.Progress()),
          host_(worker.Host()),
          settings_(worker.Inputs.settings),
          log_(worker.Inputs.dailyLog),
          image_(worker.Inputs.image) {}

    void Loop() {
        progress_.ProgressPercent = 0;
        previousUid_.fill(0);
        while (!platform::StopIsRequested()) {
            if (!Cycle())
                return;
        }
    }

private:
    QZ32MCU& Target() const { return *CurrentTarget; }
    void Out(const std::string& line) { host_.ShowOutput(line); }
    void Texts(const char* operation, const char* detail) {
        host_.SetOperationText(operation);
        host_.SetDetailText(detail);
    }
    Step Red(uint32_t pauseMs = 0) {
        progress_.ContinuousMode = 1;
        if (pauseMs != 0)
            platform::SleepMs(pauseMs);
        return Step::Next;
    }
    // A failure that no next chip can mend: the loop ends after the line.
    Step EndRun(const std::string& line) {
        progress_.OperationFailed = 1;
        Out(line);
        ended_ = true;
        return Step::Next;
    }
    Step Disconnected() {
        Target().DisconnectProbe();
        TargetConnectState = 0;
        return Red();
    }

    // One chip; false when the loop ends.
    bool Cycle();
    Step Connect();
    Step CheckImage();
    Step ReadOptions();
    Step NewChipTest();
    Step RemoveReadProtection();
    Step ProgramParts(const std::vector<ImagePart>& parts);
    Step ProgramSingleBuffer();
    Step ProgramFlash(const ImagePart& part);
    void WriteSramPart(const ImagePart& part);
    void WriteOptionParts(const std::vector<ImagePart>& parts);
    Step WriteSerialNumber();
    void FinishChip();
    bool ReadUid(Uid& uid) { return Target().ReadRange(Target().UIDAddress, kUidBytes, uid.data()) != 0; }
    // The single buffer, or the parts, of the copied image.
    std::vector<ImagePart> ImageAsParts() const;
    // Cut at FlashEnd when the part starts at or below it and runs past it.
    uint32_t SizeWithinFlash(const ImagePart& part) const;

    ProgressBlock& progress_;
    WorkerHost& host_;
    ZorvekSettings* settings_;
    platform::DailyLog* log_;
    const imagefile::LoadedImage& image_;
    Uid previousUid_{};
    Uid uid_{};
    std::vector<ImagePart> programmedFlash_;
    bool ended_ = false;
};

bool ContinuousRun::Cycle() {
    progress_.OperationFailed = 0;
    programmedFlash_.clear();
    if (Connect() == Step::Next || CheckImage() == Step::Next || ReadOptions() == Step::Next ||
        NewChipTest() == Step::Next)
        return !ended_;
    // The last cycle's red stays until a new chip is taken on: cleared at the cycle's start, a
    // failure without a pause (a faulting write) would show for no time at all.
    progress_.ContinuousMode = 0;
    progress_.ProgressPercent = 0;
    platform::SleepMs(kBeforeNewChipMs);
    if (Target().ReadProtectRequested != 0 && RemoveReadProtection() == Step::Next)
        return true;
    const Step programmed = image_.multi ? ProgramParts(image_.parts) : ProgramSingleBuffer();
    if (ended_)
        return false;
    if (programmed == Step::Next)
        return true;
    if (settings_ != nullptr && settings_->ProgramSN != 0 && WriteSerialNumber() == Step::Next)
        return !ended_;
    FinishChip();
    return true;
}

Step ContinuousRun::Connect() {
    if (CurrentTarget)
        CurrentTarget->DisconnectProbe();
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    Target().DisconnectProbe();
    TargetConnectState = 0;
    if (Target().ConnectProbe() == 0) {
        Out("Undetected MCU!\r\nPlease check the current MCU is placed properly!");
        TargetConnectState = 0;
        return Red(kFailedConnectPauseMs);
    }
    if (Target().CoreKind != 0)
        ReplaceCurrentTarget(std::make_unique<QZ32MCU_32501>());
    if (Target().DebugInit() == 0) {
        Out("Undetected MCU!\r\n" + std::string(44, ' ') +
            "Please check the current MCU is placed properly!");
        return Red(kFailedConnectPauseMs);
    }
    if (Target().RecognizeTarget(0) == 0)
        return Disconnected();
    Out("Connection successful!");
    if (Target().InitTarget() == 0)
        return Disconnected();
    std::unique_ptr<QZ32MCU> series =
        MCUClassRegistry::Instance().CreateForPart(Target().SeriesCode, Target().FlashKB);
    if (!series) {
        // No class for the series: the recognised object stays current until the next cycle.
        Out(std::string(UnsupportedSeriesText(Target().PartNumber).View()));
        Target().DisconnectProbe();
        TargetConnectState = 0;
        return Red(kFailedConnectPauseMs);
    }
    ReplaceCurrentTarget(std::move(series));
    Target().InitTarget();  // as the connection does; its result is not examined
    return Step::Go;
}

// Every part is judged against the series object just made, before anything is read or erased,
// as it will be written: a flash part that runs past the flash end is programmed up to it. A
// refused image would be refused again on every chip of the fixture: the loop ends with the reason.
Step ContinuousRun::CheckImage() {
    for (const ImagePart& part : ImageAsParts()) {
        const RangeCheck check = CheckRangeOn(Target(), part.start, SizeWithinFlash(part));
        if (!check.refusal.empty())
            return EndRun(check.refusal);
    }
    return Step::Go;
}

Step ContinuousRun::ReadOptions() {
    if (Target().FreezePeripherals() == 0) {
        Out("Setting debug controls failed!");
        return Red();
    }
    progress_.MorePhases = 1;
    progress_.ProgressPercent = 100;
    if (Target().ReadOPTBytes() == 0) {
        Out("Getting option bytes failed!");
        return Red();
    }
    Out("Getting option bytes successfully!");
    Out(OptionLine(Target()));
    if (Target().CheckReadProtectWork() == 0)
        Out("Note: Option bytes did not work.");
    if (settings_ != nullptr && settings_->ProgramSN != 0)
        host_.SetNextSerialNumber(FormatText("%u", settings_->NextSN));
    return Step::Go;
}

Step ContinuousRun::NewChipTest() {
    if (!ReadUid(uid_)) {
        // A stop ends the read as well: that says nothing of the chip's protection, so nothing
        // is asked and the loop ends.
        if (platform::StopIsRequested())
            return Step::Next;
        const std::string indent(43, ' ');
        const bool yes = host_.AskYesNo(
            "maybe the mcu has read protect,please disable read protect first now,\r\n" + indent +
            "Confirm to do this, please click \"Yes\";\r\n" + indent + "otherwise please click \"No\".");
        if (!yes) {
            Out("Maybe the mcu has read protect, please change the target!");
            return Red();
        }
        if (Target().ReadProtectRequested != 0 && RemoveReadProtection() == Step::Next)
            return Step::Next;
        if (!ReadUid(uid_)) {
            if (platform::StopIsRequested())
                return Step::Next;
            Out("Maybe the mcu still has read protect, please change the target!");
            return Red();
        }
    }
    if (uid_ == previousUid_) {
        Out("Current MCU has downloaded data, please change the target!");
        return Red(kFailedConnectPauseMs);
    }
    return Step::Go;
}

Step ContinuousRun::RemoveReadProtection() {
    Out("Removing read protection, hold on please......");
    if (Target().ConfigReadProtect(0) == 0) {
        Out("Removing rad protection failed!");
        return Red();
    }
    Out("Removing read protection successfully!");
    if (Target().ReadOPTBytes() == 0) {
        Out("Getting option bytes failed!");
        return Red();
    }
    Out("Getting option bytes successfully!");
    Out(OptionLine(Target()));
    return Step::Go;
}

std::vector<ImagePart> ContinuousRun::ImageAsParts() const {
    if (image_.multi)
        return image_.parts;
    ImagePart part;
    part.start = image_.start;
    part.size = std::min<uint32_t>(image_.size, static_cast<uint32_t>(image_.data.size()));
    // The bytes stay with the worker's inputs for the whole run.
    part.data = std::shared_ptr<uint8_t[]>(std::shared_ptr<void>{}, const_cast<uint8_t*>(image_.data.data()));
    return {part};
}

uint32_t ContinuousRun::SizeWithinFlash(const ImagePart& part) const {
    const uint32_t flashEnd = Target().FlashEnd;
    if (part.size != 0 && part.start <= flashEnd && uint64_t{part.start} + part.size - 1 > flashEnd)
        return flashEnd - part.start + 1;
    return part.size;
}

Step ContinuousRun::ProgramParts(const std::vector<ImagePart>& parts) {
    if (parts.empty())
        return EndRun("-----No data to be downloaded!");
    QZ32MCU& target = Target();
    // Option-area and extra-region parts are written by the option pass only.
    const auto optionPart = [&target](const ImagePart& part) {
        return target.IsSpecialAddress(part.start) != 0;
    };
    for (const ImagePart& part : parts) {
        if (optionPart(part) || target.GetRangeKind(part.start, part.size) >= 2)
            continue;
        Out("Starting programming:");
        if (target.EraseRange(part.start, SizeWithinFlash(part)) == 0) {
            Out("-----Erasing failed before programming!");
            return Red();
        }
        Out("-----Erasing complete!");
    }
    if (target.ResetCPU() == 0) {
        Out("-----Reset MCU failed, please reset the MCU then connect again!");
        return Red(kFailedConnectPauseMs);
    }
    for (const ImagePart& part : parts) {
        if (optionPart(part))
            continue;
        if (part.start >= target.SRAMBase) {
            WriteSramPart(part);
            if (progress_.ContinuousMode != 0)
                return Step::Next;
            continue;
        }
        if (ProgramFlash(part) == Step::Next)
            return Step::Next;
    }
    WriteOptionParts(parts);
    return Step::Go;
}

Step ContinuousRun::ProgramSingleBuffer() {
    const std::vector<ImagePart> parts = ImageAsParts();
    const ImagePart& buffer = parts.front();
    QZ32MCU& target = Target();
    if (target.IsSpecialAddress(buffer.start) != 0) {
        WriteOptionParts(parts);  // an option-area buffer is written by the option pass
        return Step::Go;
    }
    if (buffer.start >= target.SRAMBase) {
        WriteSramPart(buffer);
        return progress_.ContinuousMode != 0 ? Step::Next : Step::Go;
    }
    Out("Starting programming:");
    if (target.EraseRange(buffer.start, SizeWithinFlash(buffer)) == 0) {
        Out("-----Erasing failed before programming!");
        return Red();
    }
    Out("-----Erasing complete!");
    if (target.ResetCPU() == 0) {
        Out("-----Reset MCU failed, please reset the MCU then connect again!");
        Out("-----Reset MCU failed after erasing!");
        return Red(kFailedConnectPauseMs);
    }
    return ProgramFlash(buffer);
}

Step ContinuousRun::ProgramFlash(const ImagePart& part) {
    const uint32_t size = SizeWithinFlash(part);
    Texts("Continuous Programming", "Programming....");
    platform::SleepMs(kBeforeRoutineMs);
    if (Target().ProgramBySRAM(part.data.get(), size, part.start) == 0) {
        Out("-----Programming failed!");
        return Red();
    }
    programmedFlash_.push_back(part);
    host_.SetDetailText("Programming complete, waiting for change target....");
    Out("-----Programming complete!");
    platform::SleepMs(kAfterRoutineMs);
    return Step::Go;
}

// A failed SRAM write turns the bar red: the caller starts the next cycle.
void ContinuousRun::WriteSramPart(const ImagePart& part) {
    Texts("Continuous Programming", "Programming....");
    if (Target().WriteRAM(part.data.get(), part.size, part.start) == 0) {
        Out("-----Programming failed!");
        Red();
        return;
    }
    Out("-----Programming complete!");
}

// From the last part to the first, each option-area or extra-region part written on its own; the
// cycle goes on whatever the writes give.
void ContinuousRun::WriteOptionParts(const std::vector<ImagePart>& parts) {
    QZ32MCU& target = Target();
    const uint64_t optionEnd = uint64_t{target.OPTBytesBase} + uint32_t(std::max(target.OPTBytesSize, 0));
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (target.IsSpecialAddress(part->start) == 0 || !part->data)
            continue;
        if (part->start >= target.OPTBytesBase && part->start < optionEnd) {
            const size_t offset = part->start - target.OPTBytesBase;
            std::vector<uint8_t>& image = target.OPTBytesImage;
            if (offset < image.size())
                std::copy_n(part->data.get(), std::min<size_t>(part->size, image.size() - offset),
                            image.begin() + static_cast<std::ptrdiff_t>(offset));
        } else {
            for (const ExtraRegion& region : target.ExtraRegions) {
                if (region.Start <= part->start && part->start < region.End)
                    target.PutOPTBytes(part->data.get(),
                                       std::min<uint32_t>(part->size, region.End - part->start), part->start);
            }
        }
        const size_t size = std::min(size_t(std::max(target.OPTBytesSize, 0)), target.OPTBytesImage.size());
        const std::vector<uint8_t> wanted(target.OPTBytesImage.begin(),
                                          target.OPTBytesImage.begin() + std::ptrdiff_t(size));
        const targets::OptionState before = targets::PeekOptionState(target);
        if (target.WriteOPTBytes() == 0) {
            Out("-----Setting option bytes failed!");
            // What the failed write left on the chip, which may come up protected at its next reset.
            const std::string change =
                targets::DescribeOptionChange(before, targets::PeekOptionState(target), wanted);
            if (!change.empty())
                Out(change);
            continue;
        }
        Out("-----Setting option bytes successfully!");
        Out(OptionLine(target));
    }
}

Step ContinuousRun::WriteSerialNumber() {
    QZ32MCU& target = Target();
    Out("Writing SN....");
    platform::SleepMs(kBeforeSerialMs);
    const uint32_t length = std::max<uint32_t>(static_cast<uint32_t>(std::max(target.ProgramUnitBits, 0)) / 8,
                                               kSerialNumberBytes);
    const uint32_t address = settings_->SNAddress;
    if (const std::string refusal = SerialNumberRefusal(*settings_); !refusal.empty())
        return EndRun(refusal);
    if (settings_->EraseSN != 0) {
        // This loop does not verify: erased program data would ship.
        if (EraseWouldHitProgrammedData(target, address, length, programmedFlash_) ||
            target.EraseRange(address, length) == 0) {
            Out("-----Erasing failed before writing SN!");
            Out("-----Writing SN failed!");
            return Red();
        }
    }
    const uint32_t number = settings_->NextSN;
    bool reserved = false;
    bool readBackKnown = false;
    for (int attempt = 1; attempt <= kSerialAttempts; ++attempt) {
        std::vector<uint8_t> record;
        try {
            record.assign(length, 0xFF);
        } catch (const std::bad_alloc&) {
            if (reserved && readBackKnown)
                ReturnSerialNumber(*settings_, number);
            return Step::Go;  // the number is skipped
        }
        for (uint32_t i = 0; i < kSerialNumberBytes; ++i)
            record[i] = static_cast<uint8_t>(number >> (8 * i));
        // The successor is saved before the number goes into the chip.
        if (!reserved && !ReserveSerialNumber(*settings_))
            return EndRun(SerialNumberNotSavedText(*settings_));
        reserved = true;
        if (target.ProgramDirect(record.data(), length, address) == 0) {
            Out("-----Writing SN failed!");
            return Red();  // the chip may hold the number: it stays used
        }
        uint8_t readBack[kSerialNumberBytes] = {};
        uint32_t read = 0;
        readBackKnown = target.ReadRange(address, kSerialNumberBytes, readBack) != 0;
        if (readBackKnown)
            read = WordAt(readBack, kSerialNumberBytes, 0);
        const std::string logText = FormatText("Write SN %u, Read SN %u", number, read);
        if (read == number) {
            if (log_ != nullptr)
                log_->LogLine(platform::LogLevel::Info, logText);
            Out("-----Writing SN complete!");
            return Step::Go;
        }
        if (log_ != nullptr)
            log_->LogLine(platform::LogLevel::Error, logText);
    }
    // The chip read back something else: the number is in no chip and is not counted. Unread, the
    // chip may hold it, and it stays used.
    if (readBackKnown)
        ReturnSerialNumber(*settings_, number);
    Out("-----Writing SN failed!");
    return Red();
}

void ContinuousRun::FinishChip() {
    QZ32MCU& target = Target();
    if (settings_ != nullptr && settings_->OnlineReadProtect != 0) {
        const targets::OptionState before = targets::PeekOptionState(target);
        if (target.ConfigReadProtect(1) != 0) {
            Out("Setting level 1 read protection successfully!");
            platform::SleepMs(kAfterProtectionMs);
            if (target.ReadOPTBytes() != 0) {
                Out("Getting option bytes successfully!");
                Out(OptionLine(target));
            } else {
                Out("Getting option bytes failed!");
            }
            if (target.CheckReadProtectWork() == 0)
                Out("Note: Option bytes did not work.");
        } else {
            Out("Setting level 1 read protection failed!");
            const std::string change =
                targets::DescribeOptionChange(before, targets::PeekOptionState(target), {});
            if (!change.empty())
                Out(change);
        }
    }
    if (settings_ != nullptr && settings_->RunAfterDownload != 0) {
        target.ResetCPU();
        if (target.SeriesCode != kSeriesResetOnly) {
            // The entry point of the copied image, as the view takes it for the chip in the fixture.
            const std::vector<ImagePart> parts = ImageAsParts();
            const auto entry = std::find_if(parts.begin(), parts.end(), [&target](const ImagePart& part) {
                return CheckRangeOn(target, part.start, part.size).verdict == RangeVerdict::Accepted;
            });
            uint32_t pc = 0xFFFFFFFF;
            uint32_t sp = 0;  // a RISC-V image sets its own stack
            if (entry != parts.end()) {
                if (target.CoreKind != 0) {
                    pc = entry->start;  // a RISC-V image starts at its first byte
                } else {
                    sp = WordAt(entry->data.get(), entry->size, 0);
                    pc = WordAt(entry->data.get(), entry->size, 4);
                }
            }
            target.SetPC(pc);
            target.SetMSP(sp);
            target.RunCPU();
        }
    }
    Uid after{};
    if (ReadUid(after)) {
        previousUid_ = after;
    } else {
        Out("Maybe the mcu has set read protect.");
        previousUid_ = uid_;
    }
    Out("Current MCU has downloaded data, please change the target!");
    platform::SleepMs(kBeforeWaitMs);
    const int32_t wait = settings_ != nullptr ? settings_->WaitTime : 0;
    Out(FormatText("Start wait time: %ds...", static_cast<int>(wait)));
    // A negative wait waits no time; the product is formed in 64 bits.
    const int64_t waitMs = std::max<int64_t>(0, int64_t{wait} * 1000);
    for (int64_t left = waitMs; left > 0 && !platform::StopIsRequested();) {
        const uint32_t slice = static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX));
        platform::SleepMs(slice);
        left -= slice;
    }
}

}  // namespace

void RunContinuousProgram(base_thread& worker) {
    ContinuousRun(worker).Loop();
}

}  // namespace qz::gui
