// Command 2's closing step: the serial number written after the image, its successor saved
// before the number goes into the chip, so that no number is handed out twice even when the
// program ends abruptly; a number without a distinct successor is not written, and a failed save
// fails the step before anything is written.
#include <algorithm>
#include <new>
#include <vector>

#include "gui/core/zorvek_settings.h"
#include "gui/worker/erase_overlap.h"
#include "gui/worker/program_run.h"
#include "gui/worker/serial_number_rules.h"
#include "platform/sleep.h"

namespace qz::gui {

namespace {

constexpr uint32_t kSettleBeforeSerialMs = 10;
constexpr uint32_t kSerialNumberBytes = 4;

}  // namespace

void ProgramRun::ClosingStep() {
    const bool writeSerial = settings_ != nullptr && settings_->ProgramSN != 0;
    if (!writeSerial)
        progress_.MorePhases = 0;
    host_.ShowOutput("-----Checking complete!");
    if (!writeSerial)
        return;
    WriteSerialNumber();
    progress_.MorePhases = 0;
}

bool ProgramRun::WriteSerialNumber() {
    SetTexts("Writing SN", "Writing SN....");
    platform::SleepMs(kSettleBeforeSerialMs);
    const uint32_t length = std::max<uint32_t>(
        static_cast<uint32_t>(std::max(target_.ProgramUnitBits, 0)) / 8, kSerialNumberBytes);
    const uint32_t address = settings_->SNAddress;
    if (const std::string refusal = SerialNumberRefusal(*settings_); !refusal.empty()) {
        FailLastPhase();
        host_.SetDetailText("Writing SN failed!");
        host_.ShowOutput(refusal);
        return false;
    }
    if (settings_->EraseSN != 0) {
        // Programmed and verified data is never erased for the number.
        if (EraseWouldHitProgrammedData(target_, address, length, programmedFlash_) ||
            !target_.EraseRange(address, length)) {
            FailLastPhase();
            host_.ShowOutput("-----Erasing failed before writing SN!");
            host_.ShowOutput("-----Writing SN failed!");
            return false;
        }
    }
    std::vector<uint8_t> record;
    try {
        record.assign(length, 0xFF);
    } catch (const std::bad_alloc&) {
        return false;  // nothing written
    }
    const uint32_t number = settings_->NextSN;
    for (uint32_t i = 0; i < kSerialNumberBytes; ++i)
        record[i] = static_cast<uint8_t>(number >> (8 * i));
    if (!ReserveSerialNumber(*settings_)) {
        Fail();
        host_.SetDetailText("Writing SN failed!");
        host_.ShowOutput(SerialNumberNotSavedText(*settings_));
        return false;
    }
    // A failed write may have left the number in the chip: it stays used.
    if (!target_.ProgramDirect(record.data(), length, address)) {
        Fail();
        host_.SetDetailText("Writing SN failed!");
        host_.ShowOutput("-----Writing SN failed!");
        return false;
    }
    host_.SetDetailText("Writing SN complete!");
    host_.ShowOutput("-----Writing SN complete!");
    return true;
}

}  // namespace qz::gui
