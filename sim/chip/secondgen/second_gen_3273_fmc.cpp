#include "sim/chip/secondgen/second_gen_3273_fmc.h"

#include <algorithm>

#include "sim/chip/fmc_steps.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

using namespace fmcsteps;
using namespace secondgen3273;
using secondgen::kCtl;
using secondgen::kCtlLock;
using secondgen::kCtlOptionLock;
using secondgen::kCtlOptionReload;
using secondgen::kCtlOptionStart;
using secondgen::kCtlPer;
using secondgen::kCtlPg;
using secondgen::kCtlResetValue;
using secondgen::kCtlStart;
using secondgen::kErasedByte;
using secondgen::kKey;
using secondgen::kObKey;
using secondgen::kStat;
using secondgen::kStatBusy;

namespace {

constexpr uint32_t kRegisterSpan = 0x400;
constexpr uint32_t kOptionFirst = 0x20;
constexpr uint32_t kBusyReads = 3;  // STAT reads that show BUSY after an operation starts

// The flash or the OTP block: reads through the controller's hiding rules, writes through its
// programming.
class Memory3273 : public BusDevice {
public:
    Memory3273(SecondGen3273Fmc& fmc, bool otp, uint32_t base) : fmc_(fmc), otp_(otp), base_(base) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (master == BusMaster::Debugger &&
            (otp_ ? fmc_.Faults().otpUnreadable : fmc_.HiddenFromDebugger(base_ + offset))) {
            return BusStatus::Fault;
        }
        value = LittleEndianAt(otp_ ? fmc_.OtpBytes() : fmc_.FlashBytes(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        return fmc_.ProgramFromBus(base_ + offset, size, value);
    }
    std::span<uint8_t> ReadBacking() override { return otp_ ? std::span<uint8_t>{} : fmc_.FlashBytes(); }

private:
    SecondGen3273Fmc& fmc_;
    bool otp_;
    uint32_t base_;
};

}  // namespace

std::array<uint32_t, kOptionWords> SecondGen3273Fmc::FactoryOptions() {
    std::array<uint32_t, kOptionWords> words{};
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
    : layout_(layout),
      flash_(layout.flashSize, kErasedByte),
      otp_(layout.otpSize, kErasedByte),
      stored_(FactoryOptions()) {
    flashDevice_ = std::make_shared<Memory3273>(*this, false, layout.flashBase);
    otpDevice_ = std::make_shared<Memory3273>(*this, true, layout.otpBase);
    Reset();
}

void SecondGen3273Fmc::MapOn(MemoryBus& bus, bool bootAlias) {
    bus.Map(layout_.controllerBase, kRegisterSpan, shared_from_this());
    bus.Map(layout_.flashBase, layout_.flashSize, flashDevice_);
    if (bootAlias) {
        bus.Map(0, layout_.flashSize, flashDevice_);
    }
    if (layout_.otpSize != 0) {
        bus.Map(layout_.otpBase, layout_.otpSize, otpDevice_);
    }
}

void SecondGen3273Fmc::Reset() {
    control_.Reset();
    firstWordPending_ = false;
    programWrites_ = 0;
    LoadOptionRegisters();
}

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
    const uint64_t bank2 = dualBank_ ? kBank2Base : layout_.flashBase;
    const uint64_t readoutUnit = dualBank_ ? 8 : 16;
    const uint64_t pageSize = dualBank_ ? 1024 : 2048;
    hidden_.clear();
    writeProtected_.clear();
    // An area in units from `first` to `last` (inclusive); none when its start is not below its end.
    const auto add = [](std::vector<Area>& areas, uint64_t base, uint64_t first, uint64_t endExclusive) {
        const uint64_t start = base + first;
        const uint64_t end = base + endExclusive - 1;
        if (endExclusive != 0 && start < end) {
            areas.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
        }
    };
    const auto byte = [this](uint32_t word, uint32_t shift) { return (regs_[word] >> shift) & 0xFF; };
    for (const auto& [base, readout, wpA, wpB, securable] :
         {std::tuple{bank1, 1u, 3u, 4u, 20u}, std::tuple{bank2, 9u, 11u, 12u, 21u}}) {
        add(hidden_, base, (regs_[readout] & 0x7FFF) * readoutUnit,
            ((regs_[readout + 1] & 0x7FFF) + 1) * readoutUnit);
        add(writeProtected_, base, byte(wpA, 0) * pageSize, (byte(wpA, 16) + 1) * pageSize);
        add(writeProtected_, base, byte(wpB, 0) * pageSize, (byte(wpB, 16) + 1) * pageSize);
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

bool SecondGen3273Fmc::WriteProtected(uint32_t begin, uint32_t end) const {
    return std::any_of(writeProtected_.begin(), writeProtected_.end(),
                       [begin, end](const Area& a) { return a.start < end && begin <= a.end; });
}

void SecondGen3273Fmc::StartBusy() {
    control_.StartBusy(kBusyReads);
}

BusStatus SecondGen3273Fmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    if (wordOffset == kStat) {
        word = control_.ReadStat(faults_.stuckBusy);
    } else if (wordOffset == kCtl) {
        word = control_.ctl;
    } else if (OptionRegisterPresent(wordOffset)) {
        if (faults_.optionRegistersUnreadable) {
            return BusStatus::Fault;
        }
        word = regs_[(wordOffset - kOptionFirst) / 4];
    } else if (const auto fixed = readOnlyWords_.find(wordOffset); fixed != readOnlyWords_.end()) {
        word = fixed->second;
    }
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus SecondGen3273Fmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    if (offset == kKey) {
        control_.WriteKey(value);
    } else if (offset == kObKey) {
        control_.WriteOptionKey(value);
    } else if (offset == kStat) {
        control_.stat &= ~(value & kStatFlags);
    } else if (offset == kCtl) {
        WriteCtl(value);
    } else if (OptionRegisterPresent(offset) && control_.OptionRegistersOpen()) {
        regs_[(offset - kOptionFirst) / 4] = value;
    }
    return BusStatus::Ok;
}

void SecondGen3273Fmc::DropPendingWord() {
    if (firstWordPending_) {
        control_.stat |= kStatSeqErr;  // a lone word programs nothing
        firstWordPending_ = false;
    }
}

void SecondGen3273Fmc::WriteCtl(uint32_t value) {
    const bool locked = (control_.ctl & kCtlLock) != 0;
    const SecondGenControl::CtlRequests requests = control_.WriteCtl(value);
    if (!locked && !(control_.ctl & kCtlPg)) {
        DropPendingWord();
    }
    if (requests.start) {
        StartErase();
    } else if (requests.optionStart) {
        if (readProtected_ && (regs_[0] & 0xFF) == kReadProtectNone) {
            std::fill(flash_.begin(), flash_.end(), kErasedByte);  // lifting read protection erases first
        }
        stored_ = regs_;
        control_.ctl |= kCtlOptionStart;
        StartBusy();
    }
    if (requests.optionReload) {
        LoadOptionRegisters();
        control_.LockAfterReload();
    }
}

void SecondGen3273Fmc::EraseSpan(uint32_t begin, uint32_t size) {
    if (WriteProtected(begin, begin + size)) {
        control_.stat |= kStatWpErr;  // erases nothing
        return;
    }
    std::fill_n(flash_.begin() + (begin - layout_.flashBase), size, kErasedByte);
}

void SecondGen3273Fmc::StartErase() {
    const uint32_t base = layout_.flashBase;
    const uint32_t size = layout_.flashSize;
    if (control_.ctl & (kCtlMerBank0 | kCtlMerBank1)) {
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
        const uint64_t start = uint64_t{bank1 ? kBank2Base : base} + uint64_t{page} * pageSize;
        if ((bank1 && !dualBank_) || start + pageSize > uint64_t{base} + size) {
            control_.stat |= kStatOpErr;
        } else {
            EraseSpan(static_cast<uint32_t>(start), pageSize);
        }
    } else {
        return;
    }
    control_.ctl |= kCtlStart;
    StartBusy();
}

BusStatus SecondGen3273Fmc::ProgramFromBus(uint32_t address, uint8_t size, uint32_t value) {
    if (!(control_.ctl & kCtlPg)) {
        return BusStatus::Fault;
    }
    if (control_.stat & kStatBusy) {
        control_.CompleteOperation();
    }
    if (size != 4) {
        firstWordPending_ = false;
        control_.stat |= kStatSizeErr;
        return BusStatus::Fault;
    }
    if (address % 8 == 0) {
        DropPendingWord();
        firstWordPending_ = true;
        firstWordAddress_ = address;
        firstWord_ = value;
        return BusStatus::Ok;
    }
    if (!firstWordPending_ || firstWordAddress_ + 4 != address) {
        firstWordPending_ = false;
        control_.stat |= kStatAlignErr;
        return BusStatus::Ok;
    }
    firstWordPending_ = false;
    const bool otp = firstWordAddress_ - layout_.otpBase < otp_.size();
    std::vector<uint8_t>& memory = otp ? otp_ : flash_;
    const uint32_t offset = firstWordAddress_ - (otp ? layout_.otpBase : layout_.flashBase);
    if (offset >= memory.size()) {
        return BusStatus::Fault;
    }
    uint8_t* cells = &memory[offset];
    ++programWrites_;
    if (!otp && WriteProtected(firstWordAddress_, firstWordAddress_ + 8)) {
        control_.stat |= kStatWpErr;
    } else if (programWrites_ == faults_.failProgramWrite ||
               !std::all_of(cells, cells + 8, [](uint8_t b) { return b == kErasedByte; })) {
        control_.stat |= kStatProgErr;  // each double word programs once after its erase
    } else {
        const uint64_t wanted = uint64_t{value} << 32 | firstWord_;
        for (int i = 0; i < 8; ++i) {
            cells[i] = static_cast<uint8_t>(wanted >> (8 * i));
        }
    }
    StartBusy();
    return BusStatus::Ok;
}

}  // namespace qz::sim
