/*
 * Simulates a two-bank flash controller as bus devices: one for the registers and one each for the
 * flash array, the option bytes and the OTP block. Register writes unlock a bank with its key pair
 * and set a mode bit in CTL; a write to one of the other devices then reaches its program step,
 * which checks that mode. Storage changes as soon as an operation starts, while BUSY and ENDF
 * follow later, driven by STAT reads. Option bytes take effect when LoadOptionBytes copies them
 * into controller state.
 */
#include "sim/chip/classic/classic_fmc.h"

#include <algorithm>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/fmc_steps.h"

namespace qz::sim {

using namespace classicfmc;
using namespace fmcsteps;

namespace {

// The flash array on the bus: reads for every master, writes through the controller.
class ClassicFlashDevice : public BusDevice {
public:
    explicit ClassicFlashDevice(ClassicFmc& fmc) : fmc_(fmc) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (master == BusMaster::Debugger && fmc_.ReadProtected()) {
            return BusStatus::Fault;  // read protection shuts the debugger out of flash
        }
        value = LittleEndianAt(fmc_.FlashBytes(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        // ProgramFromBus picks the bank and the protection region by absolute address, so an
        // offset written through a boot alias is treated as its flashBase address.
        return fmc_.ProgramFromBus(fmc_.Layout().flashBase + offset, size, value);
    }
    std::span<uint8_t> ReadBacking() override { return fmc_.FlashBytes(); }

private:
    ClassicFmc& fmc_;
};

// The option bytes and the OTP block on the bus: reads for everyone, writes through the
// controller's program step for that area.
class ControllerWrittenDevice : public BusDevice {
public:
    using Bytes = std::span<uint8_t> (ClassicFmc::*)();
    using Program = BusStatus (ClassicFmc::*)(uint32_t offset, uint8_t size, uint32_t value);

    ControllerWrittenDevice(ClassicFmc& fmc, Bytes bytes, Program program)
        : fmc_(fmc), bytes_(bytes), program_(program) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        value = LittleEndianAt((fmc_.*bytes_)(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        // ProgramOptionFromBus is virtual, and a call through a member pointer still dispatches,
        // so a series override is reached from here.
        return (fmc_.*program_)(offset, size, value);
    }

private:
    ClassicFmc& fmc_;
    Bytes bytes_;
    Program program_;
};

// Factory state: no read protection, nothing write-protected, user and data bytes erased.
std::vector<uint8_t> FactoryOptionBytes(uint32_t size) {
    // Never shorter than the standard block, because LoadOptionBytes reads up to the WP3 byte at
    // offset 14 whatever the layout says.
    std::vector<uint8_t> bytes(std::max<uint32_t>(size, kOptionBytesSize));
    for (uint32_t i = 0; i + 1 < bytes.size(); i += 2) {
        // FF with complement 00 is a valid pair, and FF in the WP bytes leaves every region
        // writable.
        bytes[i] = 0xFF;
        bytes[i + 1] = 0x00;
    }
    bytes[kOptionSpc] = kSpcUnprotected;
    bytes[kOptionSpc + 1] = static_cast<uint8_t>(~kSpcUnprotected);
    return bytes;
}

}  // namespace

ClassicFmc::ClassicFmc(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing)
    : layout_(layout),
      timing_(timing),
      flash_(layout.flashSize, kErasedByte),
      options_(FactoryOptionBytes(layout.optionBytesSize)) {
    // The devices keep a reference to this controller, so it must outlive any use of them on the
    // bus.
    flashDevice_ = std::make_shared<ClassicFlashDevice>(*this);
    optionDevice_ = std::make_shared<ControllerWrittenDevice>(*this, &ClassicFmc::OptionBytes,
                                                              &ClassicFmc::ProgramOptionFromBus);
    otpDevice_ = std::make_shared<ControllerWrittenDevice>(*this, &ClassicFmc::OtpBytes,
                                                           &ClassicFmc::ProgramOtpFromBus);
    otp_.assign(layout.otpSize, kErasedByte);
    // Virtual calls made during construction stop at this class, so a derived LoadOptionBytes
    // first runs on a later Reset or SetOptionBytes.
    Reset();
}

// Relocks both banks and reloads the option state. Flash, option bytes, OTP, injected faults and
// the work counters survive; an operation still busy is simply forgotten, since its storage change
// is already done.
void ClassicFmc::Reset() {
    for (Bank& bank : banks_) {
        bank = Bank{};
        bank.ctl = kCtlResetValue;
    }
    programWrites_ = 0;
    obFirstKeySeen_ = false;
    obKeyLockout_ = false;
    LoadOptionBytes();
}

void ClassicFmc::SetOptionBytes(std::span<const uint8_t> bytes) {
    // Input shorter than the block leaves the rest erased, and longer input is cut off.
    std::fill(options_.begin(), options_.end(), kErasedByte);
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), options_.size()), options_.begin());
    LoadOptionBytes();
}

void ClassicFmc::LoadOptionBytes() {
    bool mismatch = false;
    for (uint32_t i = 0; i + 1 < options_.size(); i += 2) {
        // An erased pair FF FF also counts as a mismatch, since the complement of FF is 00.
        mismatch = mismatch || static_cast<uint8_t>(~options_[i]) != options_[i + 1];
    }
    // Any value but 0xA5 protects, so option bytes that were erased and not reprogrammed turn read
    // protection on at the next load.
    readProtected_ = options_[kOptionSpc] != kSpcUnprotected;
    registersSwapped_ = layout_.swapBitPicksRegisters && !(options_[kOptionUser] & kUserSwapBit);
    // USER lands in bits 2-9, DATA0 in 10-17 and DATA1 in 18-25.
    obStat_ = (mismatch ? kObStatObErr : 0) | (readProtected_ ? kObStatSpc : 0) |
              uint32_t{options_[kOptionUser]} << kObStatUserShift |
              uint32_t{options_[kOptionData0]} << kObStatData0Shift |
              uint32_t{options_[kOptionData1]} << kObStatData1Shift;
    wp_ = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Steps over the complements: value bytes 8, 10, 12 and 14 fill the word from the low end.
        // WP0 = 0xFE with the others 0xFF gives 0xFFFFFFFE, which protects region 0.
        wp_ |= uint32_t{options_[kOptionWp0 + 2 * i]} << (8 * i);
    }
}

bool ClassicFmc::Protected(uint32_t address) const {
    if (faults_.writeProtected && faults_.writeProtected(address)) {
        return true;
    }
    // A zero region size means no WP protection, and must be caught before the division below.
    if (address < layout_.flashBase || layout_.wpRegionSize == 0) {
        return false;
    }
    // With 4096-byte regions, offset 0x5000 uses bit 5, while offset 0x40000 would be region 64
    // and is clamped to bit 31.
    const uint32_t bit = std::min<uint32_t>((address - layout_.flashBase) / layout_.wpRegionSize, 31);
    return (wp_ & (1u << bit)) == 0;
}

void ClassicFmc::StartBusy(Bank& bank, uint32_t reads) {
    bank.stat |= kStatBusy;
    bank.busyReadsLeft = reads;
    // With no busy reads configured the operation ends here, before any STAT read can see BUSY.
    if (reads == 0 && !faults_.stuckBusy) {
        CompleteOperation(bank);
    }
}

void ClassicFmc::CompleteOperation(Bank& bank) {
    // ENDF is set even after PGERR or WPERR, so it marks the end of an operation and not its
    // success.
    bank.stat = (bank.stat & ~kStatBusy) | (faults_.endFlagNeverSet ? 0 : kStatEndF);
    // WriteCtl starts an erase only when START goes from 0 to 1, so it has to drop here for the
    // next one.
    bank.ctl &= ~kCtlStart;
    bank.busyReadsLeft = 0;
}

uint32_t ClassicFmc::ReadStat(Bank& bank) {
    // Taken before completion, so the read that ends an operation still returns BUSY and ENDF
    // shows from the next read on.
    const uint32_t value = bank.stat;
    if ((bank.stat & kStatBusy) && !faults_.stuckBusy && LastBusyRead(bank.busyReadsLeft)) {
        CompleteOperation(bank);
    }
    return value;
}

BusStatus ClassicFmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    uint32_t word = 0;
    const uint32_t wordOffset = offset & ~3u;
    // Bank-1 offsets fold onto the bank-0 cases: 0x4C - 0x40 = 0x0C, the STAT case.
    const int bankIndex = wordOffset >= kBank1Delta ? 1 : 0;
    Bank& bank = banks_[bankIndex];
    switch (wordOffset - bankIndex * kBank1Delta) {
        case kStat0:
            word = ReadStat(bank);
            break;
        case kCtl0:
            word = bank.ctl;
            break;
        case kAddr0:
            word = bank.addr;
            break;
        default: {
            // Compared with the unfolded offset, because OBSTAT, WP and the read-only words have
            // no bank-1 copy.
            if (wordOffset == kObStat) {
                word = obStat_;
            } else if (wordOffset == kWp) {
                word = wp_;
            } else {
                // Keys read as zero.
                const auto fixed = readOnlyWords_.find(wordOffset);
                word = fixed == readOnlyWords_.end() ? 0 : fixed->second;
            }
            break;
        }
    }
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

// Both banks' registers, the option status and write protection, the read-only words, and
// the registers the series variants add.
bool ClassicFmc::Models(uint32_t wordOffset) const {
    switch (wordOffset) {
        case kKey0:
        case kObKey:
        case kStat0:
        case kCtl0:
        case kAddr0:
        case kObStat:
        case kWp:
        case kKey1:
        case kStat1:
        case kCtl1:
        case kAddr1:
            return true;
        default:
            break;
    }
    if (readOnlyWords_.contains(wordOffset)) {
        return true;
    }
    switch (layout_.series) {
        case ClassicFmcSeries::Series32201:
            return wordOffset == 0x48 || wordOffset == 0x5C || wordOffset == 0x68;
        case ClassicFmcSeries::Series3255:
            return wordOffset == 0x38;
        case ClassicFmcSeries::Classic:
            break;
    }
    return false;
}

BusStatus ClassicFmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;  // the controller takes word writes only
    }
    const int bankIndex = offset >= kBank1Delta ? 1 : 0;
    Bank& bank = banks_[bankIndex];
    switch (offset - bankIndex * kBank1Delta) {
        case kKey0:
            WriteKey(bank, value);
            break;
        case kObKey:
            // There is a single option key register; without this test its folded offset 0x48
            // would act as one too.
            if (bankIndex == 0) {
                WriteOptionKey(value);
            }
            break;
        case kStat0:
            // Writing 0x34 clears PGERR, WPERR and ENDF together. BUSY is outside the mask, so
            // software cannot clear it.
            bank.stat &= ~(value & kStatWriteOneToClear);
            break;
        case kCtl0:
            WriteCtl(bankIndex, value);
            break;
        case kAddr0:
            bank.addr = value;
            break;
        default:
            break;
    }
    return BusStatus::Ok;
}

void ClassicFmc::WriteKey(Bank& bank, uint32_t value) {
    // Keys count only while the bank is locked; a write to an unlocked bank leaves the key state
    // untouched.
    if ((bank.ctl & kCtlLk) &&
        KeyPairOpens(value, kUnlockKey1, kUnlockKey2, bank.firstKeySeen, bank.keyLockout)) {
        bank.ctl &= ~kCtlLk;
    }
}

void ClassicFmc::WriteOptionKey(uint32_t value) {
    Bank& bank = banks_[optionBank_];
    // The bank must be unlocked through its own key register first. Option keys sent before that
    // are dropped and not remembered.
    if ((bank.ctl & kCtlLk) || faults_.optionWriteEnableNeverSet) {
        return;
    }
    if (KeyPairOpens(value, kUnlockKey1, kUnlockKey2, obFirstKeySeen_, obKeyLockout_)) {
        bank.ctl |= kCtlObWen;
    }
}

void ClassicFmc::WriteCtl(int bankIndex, uint32_t value) {
    Bank& bank = banks_[bankIndex];
    if (bank.ctl & kCtlLk) {
        return;  // a locked controller ignores CTL writes; only the key sequence unlocks it
    }
    // Tests OBWEN as it stood before this write, so the option key pair must already have been
    // accepted.
    if (bankIndex != optionBank_ || !(bank.ctl & kCtlObWen)) {
        value &= ~kCtlOptionBits;  // option erase and program need OBWEN
    }
    // Only a rising START begins an erase; rewriting CTL with START still set does not start a
    // second one.
    const bool startRequested = (value & kCtlStart) && !(bank.ctl & kCtlStart);
    // OBWEN can only be cleared here; the option-byte key sequence sets it.
    bank.ctl = (value & (kCtlWritable | seriesCtlBits_)) | (bank.ctl & value & kCtlObWen);
    if (bank.ctl & kCtlLk) {
        // Locking again discards a half-entered key pair, so unlocking needs both keys from the
        // start.
        bank.firstKeySeen = false;
    }
    if (startRequested) {
        if (bank.stat & kStatBusy) {
            CompleteOperation(bank);  // the bus stalls until the running operation ends
        }
        // CompleteOperation cleared the START bit this write had just set, so it is put back for
        // the new erase.
        bank.ctl |= kCtlStart;
        StartErase(bankIndex);
    }
}

void ClassicFmc::EraseRange(uint32_t begin, uint32_t end) {
    const uint32_t flashEnd = layout_.flashBase + layout_.flashSize;
    begin = std::max(begin, layout_.flashBase);
    end = std::min(end, flashEnd);
    if (eraseObserver_ && begin < end) {
        // Runs before the bytes change, and the reported range includes a page that the fault
        // below keeps.
        eraseObserver_(begin, end);
    }
    for (uint32_t a = begin; a < end;) {
        const uint32_t pageSize = BankOf(a) == 0 ? layout_.bank0PageSize : layout_.bank1PageSize;
        const uint32_t bankBase = BankOf(a) == 0 ? layout_.flashBase : layout_.bank1Start;
        // Bank and page size are looked up afresh for each page because the range may cross
        // bank1Start. With 1024-byte pages, an address 0x600 into the bank gives a page end of
        // 0x800.
        const uint32_t pageEnd = std::min(end, bankBase + (a - bankBase) / pageSize * pageSize + pageSize);
        const bool stubborn = faults_.pageWillNotErase != 0 && faults_.pageWillNotErase >= a &&
                              faults_.pageWillNotErase < pageEnd;
        if (!stubborn) {
            std::fill(flash_.begin() + (a - layout_.flashBase),
                      flash_.begin() + (pageEnd - layout_.flashBase), kErasedByte);
        }
        a = pageEnd;
    }
}

void ClassicFmc::StartErase(int bankIndex) {
    Bank& bank = banks_[bankIndex];
    const uint32_t flashEnd = layout_.flashBase + layout_.flashSize;
    uint32_t begin = 0;
    uint32_t end = 0;
    // The addresses of the bank these registers serve.
    const int servedBank = bankIndex ^ (registersSwapped_ ? 1 : 0);
    if (bank.ctl & kCtlMer) {
        begin = servedBank == 0 ? layout_.flashBase : layout_.bank1Start;
        // On a 64 KB array with the default bank1Start, bank 0 ends at 0x08010000 and not at
        // 0x08080000.
        end = servedBank == 0 ? std::min(layout_.bank1Start, flashEnd) : flashEnd;
    } else if (bank.ctl & kCtlPer) {
        const uint32_t bankBase = servedBank == 0 ? layout_.flashBase : layout_.bank1Start;
        const uint32_t pageSize = servedBank == 0 ? layout_.bank0PageSize : layout_.bank1PageSize;
        // An address that these registers do not serve leaves the range empty: no byte is erased,
        // yet the busy period still runs.
        if (bank.addr >= bankBase && bank.addr < flashEnd && RegisterBankOf(bank.addr) == bankIndex) {
            // ADDR may point anywhere in the page: 0x08000A34 with 1024-byte pages erases
            // 0x08000800 up to 0x08000C00.
            begin = bankBase + (bank.addr - bankBase) / pageSize * pageSize;
            end = begin + pageSize;
        }
    } else if (bank.ctl & kCtlObEr) {
        if (readProtected_) {
            // Lifting read protection never reveals the flash: it is erased with the options.
            EraseRange(layout_.flashBase, flashEnd);
        }
        // Only the stored bytes change; the loaded protection state stays in force until the
        // option bytes are loaded again.
        std::fill(options_.begin(), options_.end(), kErasedByte);
        firstOptionUnitPending_ = true;
        StartBusy(bank, timing_.eraseBusyReads);
        return;
    } else {
        bank.ctl &= ~kCtlStart;  // START without an erase bit does nothing
        return;
    }
    bool protectedPage = false;
    // One protected page refuses the whole request, so a mass erase does not clear the unprotected
    // remainder.
    for (uint32_t a = begin; a < end && !protectedPage; a += layout_.bank0PageSize) {
        protectedPage = Protected(a);
    }
    if (protectedPage) {
        bank.stat |= kStatWpErr;
    } else {
        EraseRange(begin, end);
        ++((bank.ctl & kCtlMer) ? work_.massErases : work_.pageErases);
    }
    StartBusy(bank, timing_.eraseBusyReads);
}

BusStatus ClassicFmc::StartProgramWrite(Bank& bank, uint32_t modeBit, bool sizeAccepted) {
    // A missing mode bit faults without a flag or any change of state, whereas a wrong size in the
    // right mode also sets PGERR.
    if (!(bank.ctl & modeBit)) {
        return BusStatus::Fault;  // written only in its program mode
    }
    if (bank.stat & kStatBusy) {
        CompleteOperation(bank);  // the bus stalls until the previous program ends
    }
    if (!sizeAccepted) {
        bank.stat |= kStatPgErr;
        return BusStatus::Fault;
    }
    return BusStatus::Ok;
}

BusStatus ClassicFmc::ProgramFromBus(uint32_t address, uint8_t size, uint32_t value) {
    Bank& bank = banks_[RegisterBankOf(address)];
    if (const BusStatus start = StartProgramWrite(bank, kCtlPg, size != 1); start != BusStatus::Ok) {
        return start;  // flash takes half-words and words, in program mode
    }
    // Raised before the checks, so writes refused for protection or unerased cells also count
    // towards failProgramWrite.
    ++programWrites_;
    const uint32_t offset = address - layout_.flashBase;
    uint32_t current = 0;
    for (uint8_t i = 0; i < size; ++i) {
        current |= uint32_t{flash_[offset + i]} << (8 * i);
    }
    const uint32_t erased = size == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    if (Protected(address)) {
        bank.stat |= kStatWpErr;
    } else if (faults_.failEveryProgram || programWrites_ == faults_.failProgramWrite ||
               (current != erased && value != 0)) {
        bank.stat |= kStatPgErr;  // as the silicon: only erased cells (or all zeros) program
    } else {
        for (uint8_t i = 0; i < size; ++i) {
            if (!WillNotProgram(address + i)) {
                // Past the check above, the cells are erased and take the value, or the value is
                // zero and clears them.
                flash_[offset + i] &= static_cast<uint8_t>(value >> (8 * i));  // bits only clear
            }
        }
        ++work_.programWrites;
    }
    // A refused write also runs its busy period and returns Ok; the error shows only in STAT.
    StartBusy(bank, timing_.programBusyReads);
    return BusStatus::Ok;
}

BusStatus ClassicFmc::ProgramOptionFromBus(uint32_t offset, uint8_t size, uint32_t value) {
    Bank& bank = banks_[optionBank_];
    const bool wordWrite = size == 4 && layout_.optionWordWrites;
    if (const BusStatus start = StartProgramWrite(bank, kCtlObPg, size == 2 || wordWrite);
        start != BusStatus::Ok) {
        return start;  // option bytes take half-words (some series words too), in option program mode
    }
    // A word is two half-words, each a value byte and the place of its complement.
    for (uint32_t pair = 0; pair < size / 2u; ++pair) {
        // Pairs are handled one by one, so the first half of a word stays stored even if the
        // second is refused.
        const uint32_t at = offset + 2 * pair;
        const uint32_t current = options_[at] | uint32_t{options_[at + 1]} << 8;
        // Word 0x12345678 yields 0x78 and then 0x34, stored as 78 87 34 CB; the caller's own
        // complement bytes are ignored.
        const auto byte = static_cast<uint8_t>(value >> (16 * pair));
        if (faults_.optionProgramIgnored) {
            // Ends like a good write, but nothing is stored.
        } else if (faults_.optionProgramFails || (current != 0xFFFF && byte != 0)) {
            bank.stat |= kStatPgErr;
        } else {
            options_[at] &= byte;
            options_[at + 1] &= static_cast<uint8_t>(~byte);
        }
    }
    StartBusy(bank, timing_.programBusyReads);
    return BusStatus::Ok;
}

BusStatus ClassicFmc::ProgramOtpFromBus(uint32_t offset, uint8_t size, uint32_t value) {
    Bank& bank = banks_[layout_.otpBank != 0 ? 1 : 0];
    if (const BusStatus start = StartProgramWrite(bank, kCtlPg, size != 1); start != BusStatus::Ok) {
        return start;  // the OTP block takes half-words and words, in program mode
    }
    // Counts refused writes as well, unlike the array counter, which rises only for accepted ones.
    ++work_.otpWrites;
    const uint32_t current = LittleEndianAt(otp_, offset, size);
    // With 0xFFF0 stored, 0xFF00 only clears bits and passes, while 0x00F1 asks for bit 0 again
    // and is refused.
    if (faults_.failEveryProgram || (value & ~current) != 0) {
        bank.stat |= kStatPgErr;  // a programmed bit never returns to 1
    } else {
        for (uint8_t i = 0; i < size; ++i) {
            // Plain assignment is enough, since the check has shown that no cleared bit would be
            // set.
            otp_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    StartBusy(bank, timing_.programBusyReads);
    return BusStatus::Ok;
}

}  // namespace qz::sim
