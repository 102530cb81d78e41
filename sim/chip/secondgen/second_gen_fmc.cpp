#include "sim/chip/secondgen/second_gen_fmc.h"

#include <algorithm>

#include "sim/chip/fmc_steps.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

using namespace secondgen;
using namespace fmcsteps;

namespace {

// One memory behind the controller: reads for everyone (flash not for the debugger under read
// protection), writes through the controller's programming.
class ControllerMemory : public BusDevice {
public:
    ControllerMemory(SecondGenFmc& fmc, std::span<uint8_t> (SecondGenFmc::*bytes)(), uint32_t base,
                     bool guardedByReadProtection, bool writable)
        : fmc_(fmc), bytes_(bytes), base_(base), guarded_(guardedByReadProtection), writable_(writable) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (guarded_ && master == BusMaster::Debugger && fmc_.ReadProtected()) {
            return BusStatus::Fault;
        }
        value = LittleEndianAt((fmc_.*bytes_)(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        if (!writable_) {
            return BusStatus::Fault;  // the option bytes change only through the option registers
        }
        return fmc_.ProgramFromBus(base_ + offset, size, value);
    }
    // Code runs from the main and the data flash; the option bytes and OTP hold data only.
    std::span<uint8_t> ReadBacking() override { return guarded_ ? (fmc_.*bytes_)() : std::span<uint8_t>{}; }

private:
    SecondGenFmc& fmc_;
    std::span<uint8_t> (SecondGenFmc::*bytes_)();
    uint32_t base_;
    bool guarded_;
    bool writable_;
};

}  // namespace

std::vector<uint8_t> SecondGenFmc::FactoryOptionBytes() {
    std::vector<uint8_t> bytes(kOptionBytesSize, kErasedByte);
    // Area starts above their ends (no area), area E of size 0, no read protection.
    const uint32_t words[] = {0xFFFFFF00u | kReadProtectNone, 0x7F, 0, 0x3F, 0x3F, 0x7F, 0, 0};
    for (size_t i = 0; i < std::size(words); ++i) {
        PutWord(bytes, kOptionWordOffsets[i], words[i]);
        PutWord(bytes, kOptionWordOffsets[i] + 4, ~words[i]);
    }
    return bytes;
}

SecondGenFmc::SecondGenFmc(const SecondGenLayout& layout, const SecondGenTiming& timing)
    : layout_(layout),
      timing_(timing),
      flash_(layout.flashSize, kErasedByte),
      dataFlash_(layout.dataFlashSize, kErasedByte),
      otp_(layout.otpSize, kErasedByte),
      options_(FactoryOptionBytes()) {
    flashDevice_ =
        std::make_shared<ControllerMemory>(*this, &SecondGenFmc::FlashBytes, layout.flashBase, true, true);
    dataFlashDevice_ = std::make_shared<ControllerMemory>(*this, &SecondGenFmc::DataFlashBytes,
                                                          layout.dataFlashBase, true, true);
    otpDevice_ =
        std::make_shared<ControllerMemory>(*this, &SecondGenFmc::OtpBytes, layout.otpBase, false, true);
    optionDevice_ =
        std::make_shared<ControllerMemory>(*this, &SecondGenFmc::OptionBytes, kOptionBytesBase, false, false);
    Reset();
}

void SecondGenFmc::MapOn(MemoryBus& bus, bool bootAlias) {
    bus.Map(layout_.controllerBase, kRegisterSpan, shared_from_this());
    bus.Map(layout_.flashBase, layout_.flashSize, flashDevice_);
    if (bootAlias) {
        bus.Map(0, layout_.flashSize, flashDevice_);
    }
    if (layout_.dataFlashSize != 0) {
        bus.Map(layout_.dataFlashBase, layout_.dataFlashSize, dataFlashDevice_);
    }
    if (layout_.otpSize != 0) {
        bus.Map(layout_.otpBase, layout_.otpSize, otpDevice_);
    }
    bus.Map(kOptionBytesBase, kOptionBytesSize, optionDevice_);
}

void SecondGenFmc::Reset() {
    control_.Reset();
    firstWordPending_ = false;
    programWrites_ = 0;
    LoadOptionRegisters();
}

void SecondGenFmc::SetOptionBytes(std::span<const uint8_t> bytes) {
    options_ = FactoryOptionBytes();
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), options_.size()), options_.begin());
    LoadOptionRegisters();
}

void SecondGenFmc::LoadOptionRegisters() {
    for (size_t i = 0; i < optionRegs_.size(); ++i) {
        optionRegs_[i] = LittleEndianAt(options_, kOptionWordOffsets[i], 4);
    }
    readProtected_ = (optionRegs_[0] & 0xFF) != kReadProtectNone;
    // Areas A and D count in units of areaUnitAD, B, C and E in units of areaUnitBCE. An area
    // whose start lies above its end protects nothing.
    const uint32_t base = layout_.flashBase;
    const auto area = [&](uint32_t startUnit, uint32_t endUnit, uint32_t unit) {
        const uint64_t start = base + uint64_t{startUnit} * unit;
        const uint64_t end = base + (uint64_t{endUnit} + 1) * unit - 1;
        if (start < end) {
            areas_.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
        }
    };
    areas_.clear();
    const uint32_t m = layout_.areaMaskAD;
    area(optionRegs_[1] & m, optionRegs_[2] & m, layout_.areaUnitAD);
    area(optionRegs_[3] & 0x3F, (optionRegs_[3] >> 16) & 0x3F, layout_.areaUnitBCE);
    area(optionRegs_[4] & 0x3F, (optionRegs_[4] >> 16) & 0x3F, layout_.areaUnitBCE);
    area(optionRegs_[5] & m, optionRegs_[6] & m, layout_.areaUnitAD);
    const uint32_t sizeE = optionRegs_[7] & 0x7F;
    if (sizeE != 0) {
        area(0, sizeE - 1, layout_.areaUnitBCE);
    }
}

bool SecondGenFmc::Protected(uint32_t address) const {
    return RangeProtected(address, address + 1);
}

bool SecondGenFmc::RangeProtected(uint32_t begin, uint32_t end) const {
    for (const Area& a : areas_) {
        if (a.start < end && begin <= a.end) {
            return true;
        }
    }
    return false;
}

void SecondGenFmc::StartBusy(uint32_t reads) {
    control_.StartBusy(reads);
    if (reads == 0 && !faults_.stuckBusy) {
        control_.CompleteOperation();
    }
}

BusStatus SecondGenFmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    if (wordOffset == kStat) {
        word = control_.ReadStat(faults_.stuckBusy);
    } else if (wordOffset == kCtl) {
        word = control_.ctl;
    } else if (wordOffset >= kOptionRegFirst && wordOffset < kOptionRegFirst + 4 * kOptionRegCount) {
        if (faults_.optionRegistersUnreadable) {
            return BusStatus::Fault;
        }
        word = optionRegs_[(wordOffset - kOptionRegFirst) / 4];
    } else if (wordOffset == kOptionRegExtra) {
        if (faults_.optionRegistersUnreadable) {
            return BusStatus::Fault;
        }
        word = optionRegs_[kOptionRegCount];
    } else if (const auto fixed = readOnlyWords_.find(wordOffset); fixed != readOnlyWords_.end()) {
        word = fixed->second;
    }  // keys and the rest read as zero
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus SecondGenFmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;  // the controller takes word writes only
    }
    const bool optionsOpen = control_.OptionRegistersOpen();
    if (offset == kKey) {
        control_.WriteKey(value);
    } else if (offset == kObKey) {
        control_.WriteOptionKey(value);
    } else if (offset == kStat) {
        control_.stat &= ~(value & kStatClearable);
    } else if (offset == kCtl) {
        WriteCtl(value);
    } else if (offset >= kOptionRegFirst && offset < kOptionRegFirst + 4 * kOptionRegCount) {
        if (optionsOpen) {
            optionRegs_[(offset - kOptionRegFirst) / 4] = value;
        }
    } else if (offset == kOptionRegExtra) {
        if (optionsOpen) {
            optionRegs_[kOptionRegCount] = value;
        }
    }
    return BusStatus::Ok;
}

void SecondGenFmc::WriteCtl(uint32_t value) {
    const SecondGenControl::CtlRequests requests = control_.WriteCtl(value);
    if (requests.start) {
        StartErase();
    } else if (requests.optionStart) {
        StartOptionProgram();
    }
    if (requests.optionReload) {
        // The option bytes load as at reset; the controller locks again.
        LoadOptionRegisters();
        control_.LockAfterReload();
    }
}

void SecondGenFmc::StartErase() {
    if (control_.ctl & kCtlMer) {
        const uint32_t begin = layout_.flashBase;
        if (RangeProtected(begin, begin + layout_.flashSize)) {
            control_.stat |= kStatWpErr;
        } else {
            std::fill(flash_.begin(), flash_.end(), kErasedByte);
        }
    } else if (control_.ctl & kCtlPer) {
        const uint32_t page = (control_.ctl & kCtlPageMask) >> kCtlPageShift;
        const bool data = (control_.ctl & kCtlDataFlash) != 0 && !dataFlash_.empty();
        std::vector<uint8_t>& cells = data ? dataFlash_ : flash_;
        const uint32_t pageSize = data ? layout_.dataFlashPageSize : layout_.pageSize;
        const uint32_t base = data ? layout_.dataFlashBase : layout_.flashBase;
        if (pageSize == 0 || uint64_t{page + 1} * pageSize > cells.size()) {
            control_.stat |= kStatSequenceErr;
        } else if (!data && RangeProtected(base + page * pageSize, base + (page + 1) * pageSize)) {
            control_.stat |= kStatWpErr;
        } else {
            std::fill_n(cells.begin() + page * pageSize, pageSize, kErasedByte);
        }
    } else {
        return;  // START without an erase bit does nothing
    }
    control_.ctl |= kCtlStart;
    StartBusy(timing_.eraseBusyReads);
}

void SecondGenFmc::StartOptionProgram() {
    if (!faults_.optionProgramIgnored) {
        const bool lifting = readProtected_ && (optionRegs_[0] & 0xFF) == kReadProtectNone;
        if (lifting) {
            // Lifting read protection never reveals the flash: it is erased first.
            std::fill(flash_.begin(), flash_.end(), kErasedByte);
            std::fill(dataFlash_.begin(), dataFlash_.end(), kErasedByte);
        }
        for (size_t i = 0; i < optionRegs_.size(); ++i) {
            PutWord(options_, kOptionWordOffsets[i], optionRegs_[i]);
            PutWord(options_, kOptionWordOffsets[i] + 4, ~optionRegs_[i]);
        }
    }
    control_.ctl |= kCtlOptionStart;
    StartBusy(timing_.optionBusyReads);
}

uint8_t* SecondGenFmc::CellsAt(uint32_t address, bool& otp) {
    otp = false;
    if (address - layout_.flashBase < flash_.size()) {
        return &flash_[address - layout_.flashBase];
    }
    if (address - layout_.dataFlashBase < dataFlash_.size()) {
        return &dataFlash_[address - layout_.dataFlashBase];
    }
    if (address - layout_.otpBase < otp_.size()) {
        otp = true;
        return &otp_[address - layout_.otpBase];
    }
    return nullptr;
}

BusStatus SecondGenFmc::ProgramFromBus(uint32_t address, uint8_t size, uint32_t value) {
    if (!(control_.ctl & kCtlPg)) {
        return BusStatus::Fault;  // written only in program mode
    }
    if (control_.stat & kStatBusy) {
        control_.CompleteOperation();  // the bus stalls until the previous double word is programmed
    }
    if (size != 4) {
        firstWordPending_ = false;
        control_.stat |= kStatSizeErr;
        return BusStatus::Fault;
    }
    if (address - layout_.otpBase < otp_.size()) {
        ++otpWrites_;
    }
    if (address % 8 == 0) {
        firstWordPending_ = true;
        firstWordAddress_ = address;
        firstWord_ = value;
        return BusStatus::Ok;
    }
    if (!firstWordPending_ || firstWordAddress_ + 4 != address) {
        firstWordPending_ = false;
        control_.stat |= kStatSequenceErr;
        return BusStatus::Ok;
    }
    firstWordPending_ = false;
    bool otp = false;
    uint8_t* cells = CellsAt(firstWordAddress_, otp);
    if (cells == nullptr) {
        return BusStatus::Fault;
    }
    const uint64_t wanted = uint64_t{value} << 32 | firstWord_;
    uint64_t current = 0;
    for (int i = 7; i >= 0; --i) {
        current = current << 8 | cells[i];
    }
    ++programWrites_;
    bool failing = programWrites_ == faults_.failProgramWrite;
    if (otp && faults_.otpUnitsProgramOnce) {
        const size_t unit = (firstWordAddress_ - layout_.otpBase) / 8;
        otpUnitProgrammed_.resize(otp_.size() / 8);
        failing = failing || otpUnitProgrammed_[unit];
        otpUnitProgrammed_[unit] = true;
    }
    if (!otp && Protected(firstWordAddress_)) {
        control_.stat |= kStatWpErr;
    } else if (failing || (otp ? (wanted & ~current) != 0 : current != ~uint64_t{0} && wanted != 0)) {
        control_.stat |=
            kStatProgErr;  // only erased double words program (or all zeros); OTP bits never return to 1
    } else {
        for (int i = 0; i < 8; ++i) {
            cells[i] &= static_cast<uint8_t>(wanted >> (8 * i));
        }
    }
    StartBusy(timing_.programBusyReads);
    return BusStatus::Ok;
}

}  // namespace qz::sim
