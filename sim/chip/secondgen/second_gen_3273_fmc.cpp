/*
 * Holds what is particular to the 3273 flash controller: its option words, protected areas, erase
 * and programming checks. Option writes change only regs_, and StoreOptions copies them to
 * stored_. LoadOptionRegisters brings stored_ back into regs_ and derives the bank layout, read
 * protection and area lists from it. The erase, programming and debugger checks use these derived
 * values, so a written option has no effect on them until a load.
 */
#include "sim/chip/secondgen/second_gen_3273_fmc.h"

#include <algorithm>
#include <tuple>

#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

using namespace secondgen3273;
using secondgen::kCtlPer;
using secondgen::kErasedByte;

namespace {

// A register's index is (offset - 0x20) / 4, so 0x74 is index 21, the last of the 22 words.
constexpr uint32_t kOptionFirst = 0x20;
constexpr uint32_t kBusyReads = 3;  // STAT reads that show BUSY after an operation starts

}  // namespace

std::array<uint32_t, kOptionWords> SecondGen3273Fmc::FactoryOptions() {
    std::array<uint32_t, kOptionWords> words{};
    // The set upper bits include bit 22, which selects the two-bank layout.
    words[0] = 0xFFFFFF00u | kReadProtectNone;  // two banks, no read protection
    // Every area starts above its end (none); securable areas of size 0.
    for (uint32_t i : {1u, 9u}) {
        words[i] = 0x00007FFF;
        words[i + 1] = 0;
    }
    for (uint32_t i : {3u, 4u, 11u, 12u}) {
        words[i] = 0x000000FF;
    }
    words[20] = words[21] = 0xFFFFFF00u;
    return words;
}

SecondGen3273Fmc::SecondGen3273Fmc(const SecondGen3273Layout& layout)
    // A lone word sets the sequence error, a misplaced one the alignment error.
    : SecondGenFmcBase(
          {layout.controllerBase, layout.flashBase, layout.flashSize, layout.otpBase, layout.otpSize},
          {kStatFlags, kBusyReads, kBusyReads, kBusyReads, kStatAlignErr, kStatSeqErr}),
      layout_(layout),
      stored_(FactoryOptions()) {
    Reset();
}

// Offsets without an option register are skipped. The load makes the words effective at once, and
// no flash is erased here even if they lift read protection.
void SecondGen3273Fmc::SetOptionWords(const std::map<uint32_t, uint32_t>& wordsByRegisterOffset) {
    for (const auto& [offset, value] : wordsByRegisterOffset) {
        if (OptionRegisterPresent(offset)) {
            stored_[(offset - kOptionFirst) / 4] = value;
        }
    }
    LoadOptionRegisters();
}

bool SecondGen3273Fmc::OptionRegisterPresent(uint32_t offset) {
    return (offset >= 0x20 && offset <= 0x30) || (offset >= 0x44 && offset <= 0x50) || offset == 0x70 ||
           offset == 0x74;
}

void SecondGen3273Fmc::LoadOptionRegisters() {
    regs_ = stored_;
    dualBank_ = (regs_[0] & kDualBankBit) != 0;
    readProtected_ = (regs_[0] & 0xFF) != kReadProtectNone;
    const uint64_t bank1 = layout_.flashBase;
    // With one bank, both sets of area registers count from the start of flash, and their units
    // double.
    const uint64_t bank2 = dualBank_ ? kBank2Base : layout_.flashBase;
    const uint64_t readoutUnit = dualBank_ ? 8 : 16;
    const uint64_t pageSize = dualBank_ ? 1024 : 2048;
    hidden_.clear();
    writeProtected_.clear();
    // An area in units from `first` to `last` (inclusive); none when its start is not below its end.
    const auto add = [](std::vector<Area>& areas, uint64_t base, uint64_t first, uint64_t endExclusive) {
        const uint64_t start = base + first;
        const uint64_t end = base + endExclusive - 1;
        // The end is the last byte, so equal first and last units still give an area one unit
        // long.
        if (endExclusive != 0 && start < end) {
            areas.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
        }
    };
    const auto byte = [this](uint32_t word, uint32_t shift) { return (regs_[word] >> shift) & 0xFF; };
    for (const auto& [base, readout, wpA, wpB, securable] :
         {std::tuple{bank1, 1u, 3u, 4u, 20u}, std::tuple{bank2, 9u, 11u, 12u, 21u}}) {
        add(hidden_, base, (regs_[readout] & 0x7FFF) * readoutUnit,
            ((regs_[readout + 1] & 0x7FFF) + 1) * readoutUnit);
        // The low byte is the first page and bits 16 to 23 the last, inclusive. In the two-bank
        // layout 0x00030002 protects pages 2 and 3, which are bytes 0x800 to 0xFFF of the bank.
        add(writeProtected_, base, byte(wpA, 0) * pageSize, (byte(wpA, 16) + 1) * pageSize);
        add(writeProtected_, base, byte(wpB, 0) * pageSize, (byte(wpB, 16) + 1) * pageSize);
        // A securable area starts at its bank's first byte and its low byte counts pages, so zero
        // gives none.
        add(hidden_, base, 0, byte(securable, 0) * pageSize);
    }
}

bool SecondGen3273Fmc::HiddenFromDebugger(uint32_t address) const {
    if (readProtected_) {
        return true;
    }
    return std::any_of(hidden_.begin(), hidden_.end(),
                       [address](const Area& a) { return a.start <= address && address <= a.end; });
}

bool SecondGen3273Fmc::DebuggerReadFaults(uint32_t address) const {
    // The unsigned difference wraps for addresses below the OTP, so one comparison checks both
    // bounds. Testing OTP first keeps it readable while read protection hides the flash.
    if (address - layout_.otpBase < otp_.size()) {
        return faults_.otpUnreadable;
    }
    return HiddenFromDebugger(address);
}

bool SecondGen3273Fmc::WriteProtected(uint32_t begin, uint32_t end) const {
    // The request excludes its end while an area includes its own, hence the different
    // comparisons: a request ending at 0x08000800 does not touch an area starting there.
    return std::any_of(writeProtected_.begin(), writeProtected_.end(),
                       [begin, end](const Area& a) { return a.start < end && begin <= a.end; });
}

std::optional<BusStatus> SecondGen3273Fmc::ReadOptionRegister(uint32_t wordOffset, uint32_t& word) {
    if (!OptionRegisterPresent(wordOffset)) {
        // No value means the offset is not an option register, which differs from a bus fault.
        return std::nullopt;
    }
    if (faults_.optionRegistersUnreadable) {
        return BusStatus::Fault;
    }
    word = regs_[(wordOffset - kOptionFirst) / 4];
    return BusStatus::Ok;
}

void SecondGen3273Fmc::WriteOptionRegister(uint32_t offset, uint32_t value) {
    if (OptionRegisterPresent(offset)) {
        regs_[(offset - kOptionFirst) / 4] = value;
    }
}

void SecondGen3273Fmc::StoreOptions() {
    // readProtected_ is still the state from the last load, while regs_ holds the new choice. The
    // flash is therefore erased at the store, before a later load lets the debugger read it.
    if (readProtected_ && (regs_[0] & 0xFF) == kReadProtectNone) {
        std::fill(flash_.begin(), flash_.end(), kErasedByte);  // lifting read protection erases first
    }
    stored_ = regs_;
}

void SecondGen3273Fmc::EraseSpan(uint32_t begin, uint32_t size) {
    // One protected byte refuses the whole span, so a mass erase keeps a complete bank if any page
    // in it is protected.
    if (WriteProtected(begin, begin + size)) {
        control_.stat |= kStatWpErr;  // erases nothing
        return;
    }
    std::fill_n(flash_.begin() + (begin - layout_.flashBase), size, kErasedByte);
}

// Returns false only when no erase bit is set; a refused erase still returns true and reports
// through STAT. Mass erase wins when the page erase bit is set too.
bool SecondGen3273Fmc::Erase() {
    const uint32_t base = layout_.flashBase;
    const uint32_t size = layout_.flashSize;
    if (control_.ctl & (kCtlMerBank0 | kCtlMerBank1)) {
        ++work_.massErases;
        // A flash that does not reach beyond kBank2Base has no second part to erase separately, so
        // either bit takes all of it.
        if (!dualBank_ || size <= kBank2Base - base) {
            EraseSpan(base, size);
        } else {
            if (control_.ctl & kCtlMerBank0) {
                EraseSpan(base, kBank2Base - base);
            }
            if (control_.ctl & kCtlMerBank1) {
                EraseSpan(kBank2Base, base + size - kBank2Base);
            }
        }
    } else if (control_.ctl & kCtlPer) {
        const uint32_t page = (control_.ctl & kCtlPageMask) >> kCtlPageShift;
        const bool bank1 = (control_.ctl & kCtlBank) != 0;
        const uint32_t pageSize = dualBank_ ? 1024 : 2048;
        // In the two-bank layout, page 5 with the bank bit set starts at 0x08040000 + 5 * 1024 =
        // 0x08041400.
        const uint64_t start = uint64_t{bank1 ? kBank2Base : base} + uint64_t{page} * pageSize;
        if ((bank1 && !dualBank_) || start + pageSize > uint64_t{base} + size) {
            control_.stat |= kStatOpErr;
        } else {
            EraseSpan(static_cast<uint32_t>(start), pageSize);
            ++work_.pageErases;
        }
    } else {
        return false;
    }
    return true;
}

uint32_t SecondGen3273Fmc::ProgramError(uint32_t address, bool otp, uint64_t current, uint64_t) {
    // Write-protection areas cover main flash only, so OTP skips this check. The range is the full
    // double word of 8 bytes.
    if (!otp && WriteProtected(address, address + 8)) {
        return kStatWpErr;
    }
    if (programWrites_ == faults_.failProgramWrite || current != ~uint64_t{0}) {
        return kStatProgErr;  // each double word programs once after its erase
    }
    return 0;
}

}  // namespace qz::sim
