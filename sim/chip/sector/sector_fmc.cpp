/*
 * Simulates a flash controller whose clock is the host's polling: an operation changes the arrays
 * or option words at once, raises BUSY and ends after a set number of STAT reads. Memory writes
 * arrive through small bus devices at the program methods, register writes go to the CTL and
 * OBCTL0 handlers, and both paths meet in StartBusy and CompleteOperation. Options exist in three
 * stages, the registers, the stored words and the loaded copies, and protection and sector layout
 * follow the loaded copies. A host unlocks with the key pair, sets CTL, and then starts an erase
 * or writes data.
 */
#include "sim/chip/sector/sector_fmc.h"

#include <algorithm>

#include "sim/chip/fmc_steps.h"
#include "sim/chip/sector/sector_fmc_regs.h"

namespace qz::sim {

using namespace sectorfmc;
using namespace fmcsteps;

namespace {

constexpr uint8_t kErased = 0xFF;

// The flash array and the OTP block: readable by everyone (flash not by the debugger under read
// protection), written through the controller.
class SectorArrayDevice : public BusDevice {
public:
    SectorArrayDevice(SectorFmc& fmc, bool isFlash) : fmc_(fmc), isFlash_(isFlash) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (isFlash_ && master == BusMaster::Debugger && fmc_.ReadProtected()) {
            return BusStatus::Fault;
        }
        value = LittleEndianAt(isFlash_ ? fmc_.FlashBytes() : fmc_.OtpBytes(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        return isFlash_ ? fmc_.ProgramFlashFromBus(offset, size, value)
                        : fmc_.ProgramOtpFromBus(offset, size, value);
    }
    std::span<uint8_t> ReadBacking() override { return isFlash_ ? fmc_.FlashBytes() : std::span<uint8_t>{}; }

private:
    // A plain reference does not keep the controller alive, so the controller must outlive this
    // device.
    SectorFmc& fmc_;
    bool isFlash_;
};

// One 16-byte block of the option words as memory: read-only.
class OptionBlockDevice : public BusDevice {
public:
    OptionBlockDevice(SectorFmc& fmc, int block) : fmc_(fmc), block_(block) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        if (fmc_.Faults().optionBlocksUnreadable) {
            return BusStatus::Fault;
        }
        // The block is built on each read from the stored words, so newly stored options show here
        // before the reset that puts them in force.
        value = LittleEndianAt(fmc_.OptionBlock(block_), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t, uint8_t, uint32_t, BusMaster) override { return BusStatus::Fault; }

private:
    SectorFmc& fmc_;
    int block_;
};

}  // namespace

// FlashSize() reads layout_, so layout_ must stay declared before flash_ in the class.
SectorFmc::SectorFmc(const SectorFlashLayout& layout, const SectorFmcTiming& timing)
    : layout_(layout), timing_(timing), flash_(FlashSize(), kErased), otp_(layout.otpSize, kErased) {
    // The stored words must be set before Reset, which copies them into the registers and the
    // loaded copies.
    option0_ = kFactoryObCtl0;
    option1_ = layout.series == SectorSeries::S3219 ? kFactoryObCtl1_3219 : kFactoryObCtl1_3215;
    Reset();
}

// Takes the highest sector end, so empty slots do no harm: a last sector at 0x08060000 of 0x20000
// bytes over base 0x08000000 gives 0x80000. Without sectors the size is 0.
uint32_t SectorFmc::FlashSize() const {
    uint32_t size = 0;
    for (const SectorSpan& sector : layout_.sectors) {
        size = std::max(size, sector.size != 0 ? sector.start + sector.size - layout_.flashBase : 0);
    }
    return size;
}

void SectorFmc::MapOn(MemoryBus& bus, bool bootAlias) {
    // shared_from_this requires that a shared_ptr already owns the controller when it is mapped.
    bus.Map(kDefaultBase, kRegisterSpan, shared_from_this());
    const auto flash = std::make_shared<SectorArrayDevice>(*this, true);
    bus.Map(layout_.flashBase, uint32_t(flash_.size()), flash);
    if (bootAlias) {
        // The alias maps the same device, so offsets agree and a write through either address
        // programs the same cells.
        bus.Map(0, uint32_t(flash_.size()), flash);
    }
    bus.Map(kOptionBlock0, kOptionBlockSize, std::make_shared<OptionBlockDevice>(*this, 0));
    bus.Map(kOptionBlock1, kOptionBlockSize, std::make_shared<OptionBlockDevice>(*this, 1));
    if (!otp_.empty()) {
        bus.Map(kOtpBase, uint32_t(otp_.size()), std::make_shared<SectorArrayDevice>(*this, false));
    }
}

// Flash, OTP, stored option words, work counts and injected faults survive a reset; locks, flags,
// busy state and key lockouts do not.
void SectorFmc::Reset() {
    ctl_ = kCtlLk;
    stat_ = 0;
    busyReadsLeft_ = 0;
    keyFirstSeen_ = false;
    keyLockout_ = false;
    obKeyFirstSeen_ = false;
    obKeyLockout_ = false;
    LoadOptions();
}

void SectorFmc::SetOptionWords(uint32_t obctl0, uint32_t obctl1) {
    // Lock and start belong to the register alone, so they are kept out of the stored word;
    // LoadOptions adds the lock again.
    option0_ = obctl0 & ~(kObCtl0Lock | kObCtl0Start);
    option1_ = obctl1;
    LoadOptions();
}

// The loaded copies change only here, which is why newly stored options wait for a reset or
// SetOptionWords.
void SectorFmc::LoadOptions() {
    loaded0_ = option0_;
    loaded1_ = option1_;
    obctl0_ = option0_ | kObCtl0Lock;
    obctl1_ = option1_;
    // The cast keeps bits 8 to 15 only: 0x0FFFAAEC shifted right by 8 is 0x0FFFAA, cut to 0xAA,
    // which means not protected.
    readProtected_ = uint8_t(loaded0_ >> kObCtl0SpcShift) != kSpcNone;
    twoArea_ = !layout_.twoAreaSectors.empty() && (loaded0_ & kObCtl0TwoArea) != 0;
}

const std::vector<SectorSpan>& SectorFmc::Sectors() const {
    return twoArea_ ? layout_.twoAreaSectors : layout_.sectors;
}

std::vector<uint8_t> SectorFmc::OptionBlock(int block) const {
    std::vector<uint8_t> bytes(kOptionBlockSize, kErased);
    const bool is3219 = layout_.series == SectorSeries::S3219;
    if (block == 0) {
        // Lock and start are masked out of byte 0; on the 3219 its bit 1 shows bit 28 of the word
        // instead. Bytes not assigned in this method keep the erased value.
        bytes[0] = uint8_t((option0_ & 0xFC) | (is3219 ? (option0_ >> 28 & 1) << 1 : 0));
        bytes[1] = uint8_t(option0_ >> 8);
        bytes[8] = uint8_t(option0_ >> 16);
        bytes[9] = uint8_t(option0_ >> 24);
        if (is3219) {
            bytes[12] = uint8_t(option1_);
        }
    } else {
        bytes[8] = uint8_t(option1_ >> 16);
        bytes[9] = uint8_t(option1_ >> 24);
        if (is3219) {
            bytes[12] = uint8_t(option1_ >> 8);
        }
    }
    return bytes;
}

int32_t SectorFmc::SectorOfCtl(uint32_t ctl) const {
    const int32_t number = int32_t((ctl & kCtlNumberMask) >> kCtlNumberShift);
    int32_t sector = -1;
    if (layout_.series == SectorSeries::S3219) {
        sector = number + ((ctl & kCtlSecondArea) ? 32 : 0);
    } else if (number <= 11) {
        sector = number;
    } else if (number <= 15) {
        sector = number + 12;
    } else if (number <= 27) {
        sector = number - 4;
    }
    const std::vector<SectorSpan>& sectors = Sectors();
    // Rejects indexes past the list as well as empty slots. In two-area mode, with 20 entries,
    // number 12 becomes sector 24 and is past the end, while number 8 meets a slot of size 0.
    if (sector < 0 || size_t(sector) >= sectors.size() || sectors[size_t(sector)].size == 0) {
        return -1;
    }
    return sector;
}

// Finds the sector's bit in the loaded words, clamping high sectors to the last bit. On the 3219
// sector 25 uses bit 16 + 25 - 20 = 21 of the second word, and sector 45 counts as 39, bit 15. On
// the 3215 sector 27 counts as 23, bit 27.
bool SectorFmc::SectorProtected(int32_t sector) const {
    // An address outside every sector arrives here as -1 and has no protection bit.
    if (sector < 0) {
        return false;
    }
    int32_t bit = -1;  // bit of loaded1_, or of loaded0_ for sectors 0-11
    bool inWord0 = sector < 12;
    if (inWord0) {
        bit = int32_t(kObCtl0WpShift) + sector;
    } else if (layout_.series == SectorSeries::S3215) {
        bit = 16 + std::min(sector, 23) - 12;
    } else {
        const int32_t s = std::min(sector, 39);
        bit = s < 20 ? s - 12 : s < 32 ? 16 + s - 20 : 8 + s - 32;
    }
    const uint32_t word = inWord0 ? loaded0_ : loaded1_;
    const bool set = (word >> bit & 1) != 0;
    return (loaded0_ & kObCtl0Drp) ? set : !set;
}

int32_t SectorFmc::SectorOfOffset(uint32_t offset) const {
    const uint32_t address = layout_.flashBase + offset;
    const std::vector<SectorSpan>& sectors = Sectors();
    for (size_t i = 0; i < sectors.size(); ++i) {
        const SectorSpan& s = sectors[i];
        // Comparing the distance from the start avoids computing an end address, which could wrap
        // at the top of the address space.
        if (s.size != 0 && address >= s.start && address - s.start < s.size) {
            return int32_t(i);
        }
    }
    return -1;
}

void SectorFmc::StartBusy(uint32_t reads) {
    stat_ |= kStatBusy;
    busyReadsLeft_ = reads;
    // With a count of 0 the operation ends at once and the host never sees BUSY, unless the stuck
    // fault holds it.
    if (reads == 0 && !faults_.stuckBusy) {
        CompleteOperation();
    }
}

// END is set even when the operation was refused, so a host has to check the error flags too.
// Clearing START lets the next CTL write with START count as a new request.
void SectorFmc::CompleteOperation() {
    stat_ = (stat_ & ~kStatBusy) | kStatEnd;
    ctl_ &= ~kCtlStart;
    busyReadsLeft_ = 0;
}

uint32_t SectorFmc::ReadStat() {
    // The value is taken before the operation may end, so the last counted read still shows BUSY.
    // With a count of 1 the first read shows BUSY and the second END.
    const uint32_t value = stat_;
    if ((stat_ & kStatBusy) && !faults_.stuckBusy && LastBusyRead(busyReadsLeft_)) {
        CompleteOperation();
    }
    return value;
}

// Reading STAT has a side effect: it counts down the busy time, whichever master reads and
// whatever the access size.
BusStatus SectorFmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    uint32_t word = 0;
    switch (offset & ~3u) {
        case kStat:
            word = ReadStat();
            break;
        case kCtl:
            word = ctl_;
            break;
        case kObCtl0:
            if (faults_.obctl0Unreadable) {
                return BusStatus::Fault;
            }
            word = obctl0_;
            break;
        case kObCtl1:
            word = obctl1_;
            break;
        default:
            break;  // keys and unused words read as zero
    }
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus SectorFmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;  // the controller takes word writes only
    }
    switch (offset) {
        case kKey:
            // The key check runs only while CTL is locked, so a stray key write to an unlocked
            // controller leaves the key state untouched.
            if ((ctl_ & kCtlLk) &&
                KeyPairOpens(value, kUnlockKey1, kUnlockKey2, keyFirstSeen_, keyLockout_)) {
                ctl_ &= ~kCtlLk;
            }
            break;
        case kObKey:
            if ((obctl0_ & kObCtl0Lock) &&
                KeyPairOpens(value, kOptionKey1, kOptionKey2, obKeyFirstSeen_, obKeyLockout_)) {
                obctl0_ &= ~kObCtl0Lock;
            }
            break;
        case kStat:
            stat_ &= ~(value & kStatWriteOneToClear);
            break;
        case kCtl:
            WriteCtl(value);
            break;
        case kObCtl0:
            WriteObCtl0(value);
            break;
        case kObCtl1:
            // OBCTL1 shares the lock of OBCTL0 and has no start of its own, so it must be written
            // before the option start that stores both.
            if (!(obctl0_ & kObCtl0Lock)) {
                obctl1_ = value;
            }
            break;
        default:
            break;
    }
    return BusStatus::Ok;
}

void SectorFmc::WriteCtl(uint32_t value) {
    if (ctl_ & kCtlLk) {
        return;  // only the key pair unlocks it
    }
    uint32_t writable =
        kCtlPg | kCtlSer | kCtlMer | kCtlNumberMask | kCtlSizeMask | kCtlMer1 | kCtlStart | kCtlLk;
    if (layout_.series == SectorSeries::S3219) {
        writable |= kCtlSecondArea;
    }
    // Must be computed before ctl_ is replaced, because only a change of START from 0 to 1 begins
    // an erase.
    const bool startRequested = (value & kCtlStart) && !(ctl_ & kCtlStart);
    ctl_ = value & writable;
    if (startRequested) {
        if (stat_ & kStatBusy) {
            CompleteOperation();  // the bus stalls until the running operation ends
        }
        // CompleteOperation has cleared START if an earlier operation was still running, so it is
        // set again for the new one.
        ctl_ |= kCtlStart;
        StartErase();
    }
}

// Collects the target sectors first, then checks protection for the whole list, and only then
// erases. One protected sector therefore refuses a mass erase entirely, leaving the other sectors
// unchanged.
void SectorFmc::StartErase() {
    std::vector<int32_t> sectors;
    const std::vector<SectorSpan>& spans = Sectors();
    const bool mass = (ctl_ & (kCtlMer | kCtlMer1)) != 0;
    if (mass) {
        // MER takes the sectors below this index and MER1 those from it upward; with both bits set
        // the two areas are erased together.
        const int32_t firstAreaEnd = layout_.series == SectorSeries::S3219 ? 32 : 12;
        for (int32_t s = 0; s < int32_t(spans.size()); ++s) {
            const bool firstArea = s < firstAreaEnd;
            if (spans[size_t(s)].size != 0 &&
                ((firstArea && (ctl_ & kCtlMer)) || (!firstArea && (ctl_ & kCtlMer1)))) {
                sectors.push_back(s);
            }
        }
    } else if (ctl_ & kCtlSer) {
        const int32_t sector = SectorOfCtl(ctl_);
        if (sector < 0) {
            // A number that selects no sector still runs through the busy phase, so the host sees
            // a normal end with the error flag beside it.
            stat_ |= kStatOpErr;
            StartBusy(timing_.eraseBusyReads);
            return;
        }
        sectors.push_back(sector);
    } else {
        ctl_ &= ~kCtlStart;  // START without an erase bit does nothing
        return;
    }
    const bool anyProtected =
        std::any_of(sectors.begin(), sectors.end(), [this](int32_t s) { return SectorProtected(s); });
    if (anyProtected) {
        stat_ |= kStatWpErr;
    } else {
        for (int32_t s : sectors) {
            const SectorSpan& span = spans[size_t(s)];
            const auto begin = flash_.begin() + (span.start - layout_.flashBase);
            std::fill(begin, begin + span.size, kErased);
            // A mass erase is counted once below instead of adding each of its sectors to the
            // list.
            if (!mass) {
                work_.erasedSectors.push_back(s);
            }
        }
        work_.massErases += mass ? 1 : 0;
    }
    StartBusy(timing_.eraseBusyReads);
}

void SectorFmc::WriteObCtl0(uint32_t value) {
    if (obctl0_ & kObCtl0Lock) {
        return;  // only the option key pair unlocks it
    }
    // START is never kept in the register, so each unlocked write carrying it starts a store. The
    // lock was tested on entry, so one write may start the store and lock the register again.
    obctl0_ = value & ~kObCtl0Start;
    if (value & kObCtl0Start) {
        if (stat_ & kStatBusy) {
            CompleteOperation();
        }
        StoreOptions();
        StartBusy(timing_.optionBusyReads);
    }
}

void SectorFmc::StoreOptions() {
    if (faults_.optionStartIgnored) {
        // The caller still starts the busy phase, so the ignored store looks like a success until
        // the option words are read back.
        return;
    }
    const uint32_t next0 = obctl0_ & ~(kObCtl0Lock | kObCtl0Start);
    // Judged from the stored word, not the loaded one, so protection that was stored but is not
    // yet in force also costs the flash. Going from 0x55 to 0xAA erases; 0x55 to 0xBB or 0xAA to
    // 0xAA does not.
    const bool lifting =
        uint8_t(option0_ >> kObCtl0SpcShift) != kSpcNone && uint8_t(next0 >> kObCtl0SpcShift) == kSpcNone;
    if (lifting) {
        // Lifting read protection never reveals the flash: it is erased first.
        std::fill(flash_.begin(), flash_.end(), kErased);
    }
    option0_ = next0;
    option1_ = obctl1_;
}

bool SectorFmc::ProgramSizeAccepted(uint8_t size) const {
    // The field is a power of two: 2 gives 4-byte writes, while 3 gives 8 and also admits the
    // 4-byte halves of a double word.
    const uint32_t unit = 1u << ((ctl_ & kCtlSizeMask) >> kCtlSizeShift);
    return size == unit || (unit == 8 && size == 4);
}

SectorFmc::WriteStart SectorFmc::StartProgramWrite(uint8_t size) {
    // Tested before the running operation is completed, so a write that faults leaves that
    // operation and its flags alone.
    if (!(ctl_ & kCtlPg)) {
        return WriteStart::Fault;  // written only in program mode
    }
    if (stat_ & kStatBusy) {
        CompleteOperation();  // the bus stalls until the previous program ends
    }
    if (!ProgramSizeAccepted(size)) {
        stat_ |= kStatPgMErr;
        StartBusy(timing_.programBusyReads);
        return WriteStart::Refused;
    }
    return WriteStart::Go;
}

BusStatus SectorFmc::ProgramFlashFromBus(uint32_t offset, uint8_t size, uint32_t value) {
    if (const WriteStart start = StartProgramWrite(size); start != WriteStart::Go) {
        // Only a missing PG reaches the bus as a fault; a wrong size is accepted there and shows
        // in STAT alone.
        return start == WriteStart::Fault ? BusStatus::Fault : BusStatus::Ok;
    }
    if (SectorProtected(SectorOfOffset(offset))) {
        stat_ |= kStatWpErr;
    } else {
        for (uint8_t i = 0; i < size; ++i) {
            // A cell holding 0x0F written with 0xF1 becomes 0x01. Unlike in OTP, asking for a 1
            // over a 0 raises no error here.
            flash_[offset + i] &= uint8_t(value >> (8 * i));  // bits only clear
        }
        ++work_.programWrites;
    }
    StartBusy(timing_.programBusyReads);
    return BusStatus::Ok;
}

BusStatus SectorFmc::ProgramOtpFromBus(uint32_t offset, uint8_t size, uint32_t value) {
    if (const WriteStart start = StartProgramWrite(size); start != WriteStart::Go) {
        return start == WriteStart::Fault ? BusStatus::Fault : BusStatus::Ok;
    }
    // Counted before the check, so refused OTP writes are included, whereas the flash counter
    // leaves out protected ones.
    ++work_.otpWrites;
    const uint32_t current = LittleEndianAt(otp_, offset, size);
    // Finds bits that are 1 in the new value but already 0 in the cells. Over 0xF0, 0x30 is
    // accepted and 0x31 is refused because of bit 0; a refusal stores none of the bytes.
    if ((value & ~current) != 0) {
        stat_ |= kStatPgMErr;  // a programmed bit never returns to 1
    } else {
        for (uint8_t i = 0; i < size; ++i) {
            // Plain assignment is enough, since the check has shown that the value only clears
            // bits.
            otp_[offset + i] = uint8_t(value >> (8 * i));
        }
    }
    StartBusy(timing_.programBusyReads);
    return BusStatus::Ok;
}

}  // namespace qz::sim
