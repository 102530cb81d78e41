/*
 * Models a flash controller and an OTP controller as register state machines whose operations
 * change memory at once and only pretend to take time. Register writes reach HpFmc::Write, which
 * handles the locks and starts erases or option changes, while writes to the flash range arrive
 * through ControlledFlash in ProgramFromBus and gather into flash words. Each such operation goes
 * through StartBusy, and status reads count it down to CompleteOperation. HpOtpController works
 * alike, with a pending flag that appears after some flag reads. Hosts must unlock with the keys,
 * set the mode, then start or write.
 */
#include "sim/chip/hp/hp_fmc.h"

#include <algorithm>

#include "sim/chip/controlled_flash.h"
#include "sim/chip/fmc_steps.h"
#include "sim/chip/hp/hp_fmc_regs.h"

namespace qz::sim {

using namespace hpfmc;
using namespace fmcsteps;

namespace {

constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kAllWords = 0xFF;  // the eight words of a flash word
constexpr uint32_t kOtpFlagReads = 2;

// Write-protection region of an offset into the flash: 16 of 64 KB, 5 of 512 KB, then 256 KB.
int32_t RegionOf(uint32_t offset) {
    // Regions 0 to 15 fill the first 1 MB and 16 to 20 the next 2.5 MB, so region 21 starts at
    // 0x380000. Offset 0x180000 gives 16 + 0x80000 / 0x80000 = 17.
    constexpr uint32_t kSmall = 16 * 0x10000;
    constexpr uint32_t kMiddle = kSmall + 5 * 0x80000;
    if (offset < kSmall) {
        return static_cast<int32_t>(offset / 0x10000);
    }
    if (offset < kMiddle) {
        return static_cast<int32_t>(16 + (offset - kSmall) / 0x80000);
    }
    return static_cast<int32_t>(21 + (offset - kMiddle) / 0x40000);
}

// The OTP word offset of an address code, or -1 (also for a code between words).
int32_t OtpOffsetOfCode(uint32_t code) {
    int32_t offset = -1;
    if (code < 64 && code % 32 == 0) {
        offset = static_cast<int32_t>(code / 32 * 4);
    } else if (code >= 64 && code < 72) {
        offset = static_cast<int32_t>(code - 56);
    } else if (code >= 256 && code < 272) {
        offset = static_cast<int32_t>(code - 224);
    }
    // Code 260 gives offset 36, while code 66 gives 10 and is refused. The initial -1 is refused
    // too, since -1 % 4 is -1 in C++.
    return offset % 4 == 0 ? offset : -1;
}

}  // namespace

HpFmc::HpFmc(const HpFlashLayout& layout, const HpFmcTiming& timing)
    : layout_(layout),
      timing_(timing),
      flash_(layout.flashSize, kErased),
      optionStatus_(kFactoryOptionWord),
      dcrpArea_(kNoDcrpArea),
      scrArea_(kNoScrArea),
      optionWord_(kFactoryOptionWord) {
    // The callback turns the device's offset back into a flash address, so a write through the
    // boot alias at 0 is programmed like one at the flash base.
    flashDevice_ = std::make_shared<ControlledFlash<HpFmc>>(
        *this, [this](uint32_t offset, uint8_t size, uint32_t value) {
            return ProgramFromBus(layout_.flashBase + offset, size, value);
        });
    // The keys put in here also decide which further offsets Write accepts as option words.
    for (const uint32_t offset : kPlainOptionWords) {
        plainOptionWords_[offset] = 0xFFFFFFFF;
    }
    Reset();
}

void HpFmc::MapOn(MemoryBus& bus, bool bootAlias) {
    bus.Map(kWindowBase, kWindowSpan, shared_from_this());
    bus.Map(layout_.flashBase, layout_.flashSize, flashDevice_);
    if (bootAlias) {
        bus.Map(0, layout_.flashSize, flashDevice_);
    }
}

// Clears the key lockouts, which relocking through CTL does not. A running operation is forgotten
// without its end flag, and a partly gathered flash word is dropped.
void HpFmc::Reset() {
    ctl_ = kCtlLock;
    obctl_ = kObCtlLock;
    stat_ = 0;
    addr_ = 0;
    busyReadsLeft_ = 0;
    keyHalfSeen_ = keyLockout_ = false;
    optionKeyHalfSeen_ = optionKeyLockout_ = false;
    gatheredWords_ = 0;
}

// Sets the written and the in-force copies alike, so that an option start without new writes keeps
// the option word and the write protection.
void HpFmc::SetProtections(uint32_t optionWord, uint32_t dcrpArea, uint32_t scrArea, uint32_t writeProtect) {
    optionWord_ = optionStatus_ = optionWord;
    dcrpArea_ = dcrpArea;
    scrArea_ = scrArea;
    writeProtect_ = writeProtectInForce_ = writeProtect;
}

bool HpFmc::Protected(uint32_t address) const {
    // An address below the flash base wraps to a huge offset and so counts as unprotected, like
    // one past the end.
    const uint32_t offset = address - layout_.flashBase;
    if (offset >= flash_.size()) {
        return false;
    }
    const int32_t region = RegionOf(offset);
    // Regions from 32 up have no bit in the word; testing the range first also avoids an undefined
    // shift.
    return region < 32 && (writeProtectInForce_ >> region & 1u) == 0;
}

bool HpFmc::AnyRegionProtected() const {
    // The region of the last byte bounds the search: a 1 MB flash ends in region 15, so clear bits
    // from 16 up do not block a mass erase.
    const int32_t regions = RegionOf(static_cast<uint32_t>(flash_.size()) - 1) + 1;
    for (int32_t i = 0; i < regions && i < 32; ++i) {
        if ((writeProtectInForce_ >> i & 1u) == 0) {
            return true;
        }
    }
    return false;
}

// Has no side effects, so checks can look at STAT here without using up a busy read. Unknown
// offsets give 0.
uint32_t HpFmc::Register(uint32_t controllerOffset) const {
    switch (controllerOffset) {
        case kCtl:
            return ctl_;
        case kStat:
            return stat_;
        case kAddr:
            return addr_;
        case kObCtl:
            return obctl_;
        case kOptionStatus:
            return optionStatus_;
        case kOptionWord:
            return optionWord_;
        case kDcrpArea:
            return dcrpArea_;
        case kDcrpSetup:
            return dcrpSetup_;
        case kScrArea:
            return scrArea_;
        case kScrSetup:
            return scrSetup_;
        case kWriteProtect:
            return writeProtect_;
        default:
            break;
    }
    const auto plain = plainOptionWords_.find(controllerOffset);
    return plain != plainOptionWords_.end() ? plain->second : 0;
}

void HpFmc::StartBusy(uint32_t reads) {
    stat_ |= kStatBusy;
    busyReadsLeft_ = reads;
    if (faults_.wpErrorAlways) {
        stat_ |= kStatWpErr;
    }
    if (reads == 0 && !faults_.stuckBusy) {
        CompleteOperation();
    }
}

void HpFmc::CompleteOperation() {
    // Error flags stay beside the end flag. START must be cleared because WriteCtl and the OBCTL
    // write accept a new start only while it is clear.
    stat_ = (stat_ & ~kStatBusy) | kStatEnd;
    ctl_ &= ~kCtlStart;
    obctl_ &= ~kObCtlStart;
    busyReadsLeft_ = 0;
}

uint32_t HpFmc::ReadStat() {
    // Taken before the operation completes, so the read that ends it still shows BUSY and the end
    // flag appears on the next one.
    const uint32_t value = stat_;
    if ((stat_ & kStatBusy) && !faults_.stuckBusy && LastBusyRead(busyReadsLeft_)) {
        CompleteOperation();
    }
    return value;
}

BusStatus HpFmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    // Must be tested before the register range, which would otherwise swallow these two offsets.
    if (wordOffset == 0x100 || wordOffset == 0x104) {
        word = idWords_[(wordOffset - 0x100) / 4];
    } else if (wordOffset >= kWindowLead) {
        const uint32_t reg = wordOffset - kWindowLead;
        word = reg == kStat ? ReadStat() : Register(reg);
    }
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus HpFmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;  // the controller takes word writes only
    }
    if (offset < kWindowLead) {
        return BusStatus::Ok;
    }
    const uint32_t reg = offset - kWindowLead;
    // Later writes to option words are dropped without a bus fault while this is false.
    const bool optionsOpen = (obctl_ & kObCtlLock) == 0;
    switch (reg) {
        case kKey:
            // Keys are examined only while the lock is closed, so a key written to an open
            // controller leaves the key state alone.
            if ((ctl_ & kCtlLock) && KeyPairOpens(value, kKey1, kKey2, keyHalfSeen_, keyLockout_)) {
                ctl_ &= ~kCtlLock;
            }
            return BusStatus::Ok;
        case kObKey:
            if ((obctl_ & kObCtlLock) &&
                KeyPairOpens(value, kOptionKey1, kOptionKey2, optionKeyHalfSeen_, optionKeyLockout_)) {
                obctl_ &= ~kObCtlLock;
            }
            return BusStatus::Ok;
        case kCtl:
            WriteCtl(value);
            return BusStatus::Ok;
        case kStat:
            stat_ &= ~(value & kStatClearable);
            return BusStatus::Ok;
        case kAddr:
            addr_ = value;
            return BusStatus::Ok;
        case kObCtl:
            // The lock bit wins over START in the same write, and writing it as 0 does not unlock.
            if (value & kObCtlLock) {
                obctl_ |= kObCtlLock;
            } else if (optionsOpen && (value & kObCtlStart) && !(obctl_ & kObCtlStart)) {
                StartOptionProgram();
            }
            return BusStatus::Ok;
        default:
            break;
    }
    if (!optionsOpen) {
        return BusStatus::Ok;
    }
    if (reg == kOptionWord) {
        optionWord_ = value;
    } else if (reg == kDcrpSetup) {
        dcrpSetup_ = value;
    } else if (reg == kScrSetup) {
        scrSetup_ = value;
    } else if (reg == kWriteProtect) {
        writeProtect_ = value;
    } else if (plainOptionWords_.count(reg) != 0) {
        plainOptionWords_[reg] = value;
    }
    return BusStatus::Ok;
}

void HpFmc::WriteCtl(uint32_t value) {
    if (ctl_ & kCtlLock) {
        return;  // a locked controller ignores CTL writes; only the keys open it
    }
    const bool startRequested = (value & kCtlStart) && !(ctl_ & kCtlStart);
    // START is kept as the controller's own state: a write can neither clear it nor set it
    // directly, as only StartErase sets it. The other bits are stored as written, so LK relocks.
    ctl_ = (value & ~kCtlStart) | (ctl_ & kCtlStart);
    if (ctl_ & kCtlLock) {
        keyHalfSeen_ = false;
    }
    // Leaving program mode drops a partly gathered flash word without an error flag, unlike moving
    // to another flash word.
    if (!(ctl_ & kCtlPg)) {
        gatheredWords_ = 0;
    }
    if (startRequested) {
        // What runs here is a programming or an option start, because a running erase keeps START
        // set and then no new start is recognised.
        if (stat_ & kStatBusy) {
            CompleteOperation();  // the bus stalls until the running operation ends
        }
        StartErase();
    }
}

void HpFmc::StartErase() {
    // Mass erase takes precedence when both erase bits are set.
    if (ctl_ & kCtlMassErase) {
        if (AnyRegionProtected()) {
            stat_ |= kStatWpErr;
        } else {
            std::fill(flash_.begin(), flash_.end(), kErased);
            ++work_.massErases;
        }
    } else if (ctl_ & kCtlSectorErase) {
        const uint32_t offset = addr_ - layout_.flashBase;
        if (offset >= flash_.size() || layout_.pageSize == 0) {
            stat_ |= kStatProgErr;
        } else if (Protected(addr_)) {
            stat_ |= kStatWpErr;
        } else {
            // Rounds ADDR down to its page: with 8192-byte pages, offset 0x3004 gives 0x3004 -
            // 0x1004 = 0x2000. The flash size must be a multiple of the page size so that the fill
            // stays inside.
            std::fill_n(flash_.begin() + (offset - offset % layout_.pageSize), layout_.pageSize, kErased);
            ++work_.pageErases;
        }
    } else {
        return;  // START without an erase bit does nothing
    }
    // A refused erase goes busy as well, so the host sees the end flag together with the error
    // flag.
    ctl_ |= kCtlStart;
    StartBusy(timing_.eraseBusyReads);
}

void HpFmc::StartOptionProgram() {
    if (!faults_.optionProgramIgnored) {
        const uint8_t level = static_cast<uint8_t>(optionWord_ >> kReadProtectShift);
        // ReadProtected looks at optionStatus_, so this test has to come before the new word is
        // put in force. The erase ignores write protection and is not counted in work_.
        if (ReadProtected() && level == kReadProtectNone) {
            std::fill(flash_.begin(), flash_.end(), kErased);  // lifting protection never reveals the flash
        }
        optionStatus_ = optionWord_;
        if ((dcrpSetup_ & kAreaRemove) == kAreaRemove) {
            dcrpArea_ = kNoDcrpArea;
        }
        if ((scrSetup_ & kAreaRemove) == kAreaRemove) {
            scrArea_ = kNoScrArea;
        }
        // Both bits are cleared even if only one was set, so each removal must be requested in
        // full before its start.
        dcrpSetup_ &= ~kAreaRemove;
        scrSetup_ &= ~kAreaRemove;
        writeProtectInForce_ = writeProtect_;
    }
    obctl_ |= kObCtlStart;
    StartBusy(timing_.optionBusyReads);
}

BusStatus HpFmc::ProgramFromBus(uint32_t address, uint8_t size, uint32_t value) {
    // One CTL write can set PG and LK together, hence the separate test of the lock.
    if (!(ctl_ & kCtlPg) || (ctl_ & kCtlLock) || size != 4) {
        return BusStatus::Fault;  // written only in program mode, a word at a time
    }
    if (stat_ & kStatBusy) {
        CompleteOperation();  // the bus stalls until the previous flash word is programmed
    }
    const uint32_t wordAddress = address & ~(kFlashWordBytes - 1);
    if (gatheredWords_ != 0 && wordAddress != gatherAddress_) {
        gatheredWords_ = 0;  // an unfinished flash word is dropped
        stat_ |= kStatProgErr;
    }
    gatherAddress_ = wordAddress;
    // Address 0x08000024 belongs to the flash word at 0x08000020 and has index 1, so it fills
    // bytes 4 to 7.
    const uint32_t index = (address - wordAddress) / 4;
    PutWord(gathered_, index * 4, value);
    // The eight words may come in any order; writing one again before the last arrives replaces
    // its bytes and does not count twice.
    gatheredWords_ |= 1u << index;
    if (gatheredWords_ == kAllWords) {
        gatheredWords_ = 0;
        ProgramFlashWord();
    }
    return BusStatus::Ok;
}

void HpFmc::ProgramFlashWord() {
    uint8_t* cells = &flash_[gatherAddress_ - layout_.flashBase];
    // Protection is tested first, so a protected word that is also not erased reports WPERR alone.
    if (Protected(gatherAddress_)) {
        stat_ |= kStatWpErr;
    } else if (std::any_of(cells, cells + kFlashWordBytes, [](uint8_t b) { return b != kErased; })) {
        stat_ |= kStatProgErr;
    } else {
        std::copy(gathered_.begin(), gathered_.end(), cells);
    }
    // Counts attempts: refused programmings are included, and they go busy too.
    ++work_.programWrites;  // one 32-byte flash word
    StartBusy(timing_.programBusyReads);
}

HpOtpController::HpOtpController()
    : otp_(kOtpBytes, 0), written_(kOtpBytes / 4, false), data_(kOtpBytes, 0) {}

void HpOtpController::NoteWrittenWords() {
    for (size_t i = 0; i < written_.size(); ++i) {
        // Marks are recomputed from the values, so a word holding 0 counts as unwritten and can be
        // programmed.
        written_[i] = LittleEndianAt(otp_, static_cast<uint32_t>(4 * i), 4) != 0;
    }
    data_ = otp_;
}

BusStatus HpOtpController::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    if (wordOffset == kOtpCtl) {
        word = ctl_;
    } else if (wordOffset == kOtpAddr) {
        word = addr_;
    } else if (wordOffset == kOtpFlags) {
        // The flag is set before the word is taken, so the read that completes the operation
        // already shows it, unlike ReadStat.
        if (pendingFlag_ != 0 && !faults_.neverDone && LastBusyRead(flagReadsLeft_)) {
            flags_ |= pendingFlag_;
            pendingFlag_ = 0;
        }
        word = flags_;
    } else if (wordOffset >= kOtpData && wordOffset < kOtpData + kOtpBytes) {
        word = LittleEndianAt(data_, wordOffset - kOtpData, 4);
    }
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus HpOtpController::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    if (offset == kOtpCtl) {
        const bool start = (value & kOtpCtlStart) && !(ctl_ & kOtpCtlStart);
        // START is never stored, so each control write that carries it is a new start. The enable
        // bit is stored before Start runs, so both may come in one write.
        ctl_ = value & ~kOtpCtlStart;
        if (start) {
            Start();
        }
    } else if (offset == kOtpAddr) {
        addr_ = value;
    } else if (offset == kOtpFlags) {
        flags_ &= ~value;
    } else if (offset >= kOtpData && offset < kOtpData + kOtpBytes) {
        PutWord(data_, offset - kOtpData, value);
        dataWritten_ = true;
    }
    return BusStatus::Ok;
}

void HpOtpController::Start() {
    // Returns before dataWritten_ is cleared, so a data word stays pending for the next enabled
    // start.
    if (!(ctl_ & kOtpCtlEnable)) {
        return;
    }
    const int32_t at = OtpOffsetOfCode(addr_ & 0x3FF);
    const bool write = dataWritten_;
    dataWritten_ = false;
    if (write) {
        // A refused write still raises the written flag; only the unchanged OTP and writes_ tell.
        // The data word keeps the host's value until a read start copies over it.
        if (at >= 0 && !written_[static_cast<size_t>(at) / 4]) {
            const uint32_t word = LittleEndianAt(data_, static_cast<uint32_t>(at), 4);
            PutWord(otp_, static_cast<uint32_t>(at), word);
            written_[static_cast<size_t>(at) / 4] = true;
            ++writes_;
        }
        pendingFlag_ = kOtpFlagWritten;
    } else {
        if (at >= 0) {
            // At least the addressed word, at most up to the end of the OTP.
            const uint32_t room = kOtpBytes - static_cast<uint32_t>(at);
            // Address 0x2020 has code 32, offset 4, and count 8, so bytes 4 to 11 are copied. At
            // offset 44 only 4 bytes remain, whatever the count.
            const uint32_t bytes = std::min<uint32_t>(std::max<uint32_t>((addr_ >> 10) & 0x3F, 4), room);
            std::copy_n(otp_.begin() + at, bytes, data_.begin() + at);
        }
        // An address code with no word behind it copies nothing but still reports the read as
        // done.
        pendingFlag_ = kOtpFlagReadDone;
    }
    flagReadsLeft_ = kOtpFlagReads;
}

}  // namespace qz::sim
