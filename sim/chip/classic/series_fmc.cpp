/*
 * Picks and builds the flash controller for a layout's series, and overrides the classic
 * controller where two series differ. ChooseSeriesController fills in the layout first;
 * MakeClassicFmc then turns its series into an object. Each subclass handles its own offsets and
 * passes the rest to ClassicFmc, whose members hold the banks, option bytes and injected faults
 * that the overrides work on.
 */
#include "sim/chip/classic/series_fmc.h"

#include <utility>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/fmc_steps.h"

namespace qz::sim {

using namespace classicfmc;
using fmcsteps::PartOfWord;

// Needs flashBase and bank1Start already set, since the 32201 region size comes from them: with
// bank 1 starting 256 KB above the base, a region is 8 KB. Any other controller leaves the layout
// as it was.
void ChooseSeriesController(chipdb::FlashController controller, ClassicFlashLayout& layout) {
    if (controller == chipdb::FlashController::Classic32201) {
        layout.series = ClassicFmcSeries::Series32201;
        layout.optionBytesSize = fmc32201::kOptionBytesSize;
        layout.bank1PageSize = 1024;
        // 32 regions share the flash below bank 1.
        layout.wpRegionSize = (layout.bank1Start - layout.flashBase) / 32;
    } else if (controller == chipdb::FlashController::Classic3255) {
        layout.series = ClassicFmcSeries::Series3255;
        layout.optionBytesSize = fmc3255::kOptionBytesSize;
    }
}

std::shared_ptr<ClassicFmc> MakeClassicFmc(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing) {
    switch (layout.series) {
        case ClassicFmcSeries::Series32201:
            return std::make_shared<Fmc32201>(layout, timing);
        case ClassicFmcSeries::Series3255:
            return std::make_shared<Fmc3255>(layout, timing);
        case ClassicFmcSeries::Classic:
            break;
    }
    return std::make_shared<ClassicFmc>(layout, timing);
}

Fmc32201::Fmc32201(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing)
    : ClassicFmc(layout, timing) {
    // Option programming and option word writes find their bank through this index, so their
    // errors and busy state land in bank 1.
    optionBank_ = 1;
    seriesCtlBits_ = fmc32201::kCtlOptionsDone;
    // Called here because a virtual call made during the base constructor would not reach this
    // override.
    LoadOptionBytes();
}

void Fmc32201::LoadOptionBytes() {
    ClassicFmc::LoadOptionBytes();
    const uint8_t spc = options_[kOptionSpc];
    // This copy changes only on a load, so programming a new SPC value leaves the protection
    // status as it was until the option bytes are loaded again.
    protectionStatus_ = spc == kSpcUnprotected      ? 0
                        : spc == fmc32201::kSpcHigh ? fmc32201::kReadProtectHigh
                                                    : fmc32201::kReadProtectLow;
}

BusStatus Fmc32201::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) {
    switch (offset & ~3u) {
        case fmc32201::kReadProtectStatus:
            value = PartOfWord(protectionStatus_, offset, size);
            return BusStatus::Ok;
        case fmc32201::kOptionWord:
            value = PartOfWord(optionWord_, offset, size);
            return BusStatus::Ok;
        case kKey0:
        case fmc32201::kKey0:
        case fmc32201::kObKey:
        case fmc32201::kKey1:
            value = 0;  // keys read as zero
            return BusStatus::Ok;
        default:
            return ClassicFmc::Read(offset, size, value, master);
    }
}

BusStatus Fmc32201::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    switch (offset) {
        case kKey0:
            return BusStatus::Ok;  // no register here on this series
        case fmc32201::kKey0:
            WriteKey(banks_[0], value);
            return BusStatus::Ok;
        case fmc32201::kKey1:
            WriteKey(banks_[1], value);
            return BusStatus::Ok;
        case fmc32201::kObKey:
            WriteOptionKey(value);
            return BusStatus::Ok;
        case fmc32201::kOptionWord: {
            Bank& bank = banks_[optionBank_];
            if (!(bank.ctl & kCtlObWen)) {
                return BusStatus::Ok;  // written only while option writing is enabled
            }
            if (bank.stat & kStatBusy) {
                CompleteOperation(bank);
            }
            // The start bit is dropped before storing, so it reads back as 0: writing 0xFFFFFFFF
            // stores 0xFFFFFFFD and makes the bank busy. Without the bit, the value is stored with
            // no busy time.
            optionWord_ = value & ~fmc32201::kOptionWordStart;
            if (value & fmc32201::kOptionWordStart) {
                if (faults_.optionWordStartError) {
                    bank.stat |= kStatPgErr;
                }
                StartBusy(bank, timing_.programBusyReads);
            }
            return BusStatus::Ok;
        }
        case kCtl1:
            // Compares the old CTL1 with the new value, so it has to run before the base class
            // handles the write.
            if ((banks_[1].ctl & kCtlObPg) && !(value & kCtlObPg)) {
                firstOptionUnitPending_ = false;  // option programming left: a refusal ends
            }
            return ClassicFmc::Write(offset, size, value, master);
        default:
            return ClassicFmc::Write(offset, size, value, master);
    }
}

BusStatus Fmc32201::ProgramOptionFromBus(uint32_t offset, uint8_t size, uint32_t value) {
    Bank& bank = banks_[optionBank_];
    if (!(bank.ctl & kCtlObPg)) {
        return BusStatus::Fault;  // option bytes are written only in option program mode
    }
    if (bank.stat & kStatBusy) {
        CompleteOperation(bank);
    }
    if (size != 4) {
        bank.stat |= kStatPgErr;  // this series' option bytes take words only
        return BusStatus::Fault;
    }
    using UnitFault = ClassicFmcFaults::OptionUnitFault;
    // The pending flag stays set on a refusal, so both words of the unit, and any retry, fault
    // until the flag is cleared.
    if (firstOptionUnitPending_ && faults_.firstOptionUnitAfterErase == UnitFault::Refused) {
        return BusStatus::Fault;
    }
    // The write that completes the first unit after the erase.
    const bool endsFirstUnit = firstOptionUnitPending_ && (offset + size) % fmc32201::kOptionUnitBytes == 0;
    // Judged by address alone: a word at offset 0 gives 4 % 8 = 4 and leaves the unit open, while
    // one at offset 4 gives 8 % 8 = 0 and closes it.
    if (endsFirstUnit) {
        firstOptionUnitPending_ = false;
    }
    uint32_t current = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        current |= uint32_t{options_[offset + i]} << (8 * i);
    }
    if (faults_.optionProgramIgnored) {
        // Ends like a good write, but nothing is stored.
    } else if (faults_.optionProgramFails || (current != 0xFFFFFFFF && value != 0)) {
        // A word that is not fully erased takes only an all-zero value. This failure still goes
        // busy below and returns Ok, so the host learns of it from the status flag, not from a bus
        // fault.
        bank.stat |= kStatPgErr;
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            // ANDing can only clear bits, as in flash. On an erased word it stores the value
            // itself, low byte first: 0x00FF5AA5 becomes A5 5A FF 00.
            options_[offset + i] &= static_cast<uint8_t>(value >> (8 * i));
        }
    }
    const bool staysBusy = endsFirstUnit && faults_.firstOptionUnitAfterErase == UnitFault::StaysBusy;
    StartBusy(bank, staysBusy ? fmc32201::kBusyForeverReads : timing_.programBusyReads);
    return BusStatus::Ok;
}

Fmc3255::Fmc3255(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing)
    : ClassicFmc(layout, timing) {
    seriesCtlBits_ = fmc3255::kCtlOptionArea;
}

BusStatus Fmc3255::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) {
    if ((offset & ~3u) == fmc3255::kReadProtectStatus) {
        value = PartOfWord(readProtected_ ? fmc3255::kReadProtectInForce : 0, offset, size);
        return BusStatus::Ok;
    }
    return ClassicFmc::Read(offset, size, value, master);
}

BusStatus Fmc3255::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) {
    if (offset == kCtl0 && !(value & fmc3255::kCtlOptionArea)) {
        // Only the erase bit is dropped; the rest of the write still goes to the base class.
        value &= ~kCtlObEr;  // the option erase needs bit 15 with it
    }
    return ClassicFmc::Write(offset, size, value, master);
}

}  // namespace qz::sim
