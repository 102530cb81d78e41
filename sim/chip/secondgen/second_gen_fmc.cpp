/*
 * Supplies what is particular to this controller on top of SecondGenFmcBase: data flash, option
 * bytes, protection, erasing and the verdict on a double word. The base handles register traffic
 * and timing and calls back into Erase, StoreOptions, CellsAt and ProgramError. Option settings
 * pass through three stages: register writes change optionRegs_, StoreOptions copies those into
 * options_, and LoadOptionRegisters derives readProtected_ and areas_ from options_. Protection
 * therefore changes only at that last step, on a reset, an option reload or SetOptionBytes.
 */
#include "sim/chip/secondgen/second_gen_fmc.h"

#include <algorithm>

#include "sim/chip/fmc_steps.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

using namespace secondgen;
using namespace fmcsteps;

std::vector<uint8_t> SecondGenFmc::FactoryOptionBytes() {
    std::vector<uint8_t> bytes(kOptionBytesSize, kErasedByte);
    // Area starts above their ends (no area), area E of size 0, no read protection.
    const uint32_t words[] = {0xFFFFFF00u | kReadProtectNone, 0x7F, 0, 0x3F, 0x3F, 0x7F, 0, 0};
    // Each word is followed by its complement, and bytes that belong to no word stay erased. Area
    // A shows how the values give no area: its start is 127 * 512 = 0xFE00, its end only 511.
    for (size_t i = 0; i < std::size(words); ++i) {
        PutWord(bytes, kOptionWordOffsets[i], words[i]);
        PutWord(bytes, kOptionWordOffsets[i] + 4, ~words[i]);
    }
    return bytes;
}

SecondGenFmc::SecondGenFmc(const SecondGenLayout& layout, const SecondGenTiming& timing)
    : SecondGenFmcBase(
          {layout.controllerBase, layout.flashBase, layout.flashSize, layout.otpBase, layout.otpSize},
          {kStatClearable, timing.programBusyReads, timing.eraseBusyReads, timing.optionBusyReads,
           kStatSequenceErr, 0}),
      layout_(layout),
      dataFlash_(layout.dataFlashSize, kErasedByte),
      options_(FactoryOptionBytes()) {
    dataFlashDevice_ = MakeMemory([this] { return DataFlashBytes(); }, layout.dataFlashBase, true, true);
    // The lambda fetches the bytes at each access, since SetOptionBytes replaces the vector and a
    // stored span would dangle.
    optionDevice_ = MakeMemory([this] { return OptionBytes(); }, kOptionBytesBase, false, false);
    // Reset loads the option registers from options_, so it has to wait until this class's members
    // exist; the base constructor cannot do it.
    Reset();
}

void SecondGenFmc::MapMoreOn(MemoryBus& bus) {
    if (layout_.dataFlashSize != 0) {
        bus.Map(layout_.dataFlashBase, layout_.dataFlashSize, dataFlashDevice_);
    }
    bus.Map(kOptionBytesBase, kOptionBytesSize, optionDevice_);
}

void SecondGenFmc::SetOptionBytes(std::span<const uint8_t> bytes) {
    options_ = FactoryOptionBytes();
    // A short input leaves factory values in the rest; a long one is cut off.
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
    // Unit numbers are inclusive: start 2 and end 3 in units of 512 cover offsets 1024 to 2047,
    // and equal numbers cover one unit.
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
    // Area E begins at the flash base and is given by its size: 3 covers units 0 to 2. Zero is
    // left out because sizeE - 1 would wrap.
    if (sizeE != 0) {
        area(0, sizeE - 1, layout_.areaUnitBCE);
    }
}

bool SecondGenFmc::Protected(uint32_t address) const {
    return RangeProtected(address, address + 1);
}

// The range excludes end while areas include theirs, so a range that stops exactly at an area's
// start does not touch it.
bool SecondGenFmc::RangeProtected(uint32_t begin, uint32_t end) const {
    for (const Area& a : areas_) {
        if (a.start < end && begin <= a.end) {
            return true;
        }
    }
    return false;
}

// Unsigned subtraction wraps for addresses below a base, so one comparison checks both bounds. OTP
// and option bytes stay readable to the debugger.
bool SecondGenFmc::DebuggerReadFaults(uint32_t address) const {
    return readProtected_ && (address - layout_.flashBase < flash_.size() ||
                              address - layout_.dataFlashBase < dataFlash_.size());
}

uint32_t* SecondGenFmc::OptionRegisterAt(uint32_t offset) {
    if (offset >= kOptionRegFirst && offset < kOptionRegFirst + 4 * kOptionRegCount) {
        return &optionRegs_[(offset - kOptionRegFirst) / 4];
    }
    return offset == kOptionRegExtra ? &optionRegs_[kOptionRegCount] : nullptr;
}

// An empty result tells the base's Read that this is no option register, so it goes on to the
// fixed words.
std::optional<BusStatus> SecondGenFmc::ReadOptionRegister(uint32_t wordOffset, uint32_t& word) {
    const uint32_t* reg = OptionRegisterAt(wordOffset);
    if (reg == nullptr) {
        return std::nullopt;
    }
    if (faults_.optionRegistersUnreadable) {
        return BusStatus::Fault;
    }
    word = *reg;
    return BusStatus::Ok;
}

void SecondGenFmc::WriteOptionRegister(uint32_t offset, uint32_t value) {
    if (uint32_t* reg = OptionRegisterAt(offset)) {
        *reg = value;
    }
}

// Returns whether an operation started. A refused erase also returns true: it sets its error flag,
// then runs through the busy period like a good one. MER wins over PER and leaves the data flash
// alone.
bool SecondGenFmc::Erase() {
    if (control_.ctl & kCtlMer) {
        const uint32_t begin = layout_.flashBase;
        if (RangeProtected(begin, begin + layout_.flashSize)) {
            control_.stat |= kStatWpErr;
        } else {
            std::fill(flash_.begin(), flash_.end(), kErasedByte);
            ++work_.massErases;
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
            ++work_.pageErases;
        }
    } else {
        return false;  // START without an erase bit does nothing
    }
    return true;
}

void SecondGenFmc::StoreOptions() {
    if (faults_.optionProgramIgnored) {
        return;
    }
    // readProtected_ holds the state of the last load while optionRegs_ may be newer, so the two
    // together show a change from protected to open.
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

uint8_t* SecondGenFmc::CellsAt(uint32_t address, bool& otp) {
    if (address - layout_.dataFlashBase < dataFlash_.size()) {
        otp = false;
        return &dataFlash_[address - layout_.dataFlashBase];
    }
    return SecondGenFmcBase::CellsAt(address, otp);
}

uint32_t SecondGenFmc::ProgramError(uint32_t address, bool otp, uint64_t current, uint64_t wanted) {
    // ProgramFromBus has already counted this double word, so the first one after a reset is
    // number 1 and 0 selects none.
    bool failing = programWrites_ == faults_.failProgramWrite;
    if (otp && faults_.otpUnitsProgramOnce) {
        const size_t unit = (address - layout_.otpBase) / 8;
        otpUnitProgrammed_.resize(otp_.size() / 8);
        failing = failing || otpUnitProgrammed_[unit];
        // Marked before the checks below, so a refused attempt uses the unit up too; a reset does
        // not clear the marks.
        otpUnitProgrammed_[unit] = true;
    }
    if (!otp && Protected(address)) {
        return kStatWpErr;
    }
    // Only erased double words program (or all zeros); OTP bits never return to 1.
    if (failing || (otp ? (wanted & ~current) != 0 : current != ~uint64_t{0} && wanted != 0)) {
        return kStatProgErr;
    }
    return 0;
}

}  // namespace qz::sim
