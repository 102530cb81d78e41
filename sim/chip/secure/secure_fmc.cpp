/*
 * Models a flash controller with two register sides, non-secure and secure, working on one flash
 * array. Register writes unlock a side by its keys, set its control bits and start erases, while
 * stores into the flash aliases arrive through ProgramFromBus. An erase or program changes the
 * array at once and then marks its side busy; reads of that side's status run the busy time down
 * and bring out the error flags at its end. Option words exist twice, as a stored copy and as
 * registers, and LoadOptions copies the first into the second and derives the protection and
 * TrustZone state.
 */
#include "sim/chip/secure/secure_fmc.h"

#include <algorithm>

#include "sim/chip/controlled_flash.h"
#include "sim/chip/fmc_steps.h"
#include "sim/chip/secure/secure_fmc_regs.h"

namespace qz::sim {

using namespace securefmc;
using namespace fmcsteps;

namespace {

constexpr uint32_t kProgramBusyReads = 1;
constexpr uint32_t kEraseBusyReads = 3;
constexpr uint32_t kOptionBusyReads = 3;
constexpr uint8_t kErased = 0xFF;

}  // namespace

std::array<uint32_t, 10> SecureFmc::FactoryOptions() {
    std::array<uint32_t, 10> words{};
    words.fill(0xFFFFFFFF);
    // Word 0 comes out as 0xFFFF00AA.
    words[0] = 0xFFFF0000u | kProtectNone;
    words[0] &= ~kWord0TrustZone;
    for (uint32_t range : {2u, 5u, 8u, 9u}) {
        // This value has start 1023 and end 0, which is an empty range. Left at all ones, the word
        // would have start and end 1023 and would mark page 1023 as secure.
        words[range] = kNoRange;
    }
    return words;
}

SecureFmc::SecureFmc(const SecureFmcLayout& layout)
    : layout_(layout), flash_(layout.flashSize, kErased), stored_(FactoryOptions()) {
    // The flash as each alias shows it: a store programs as that alias's security.
    nonSecureFlash_ = std::make_shared<ControlledFlash<SecureFmc>>(
        *this, [this](uint32_t offset, uint8_t size, uint32_t value) {
            return ProgramFromBus(false, offset, size, value);
        });
    secureFlash_ = std::make_shared<ControlledFlash<SecureFmc>>(
        *this, [this](uint32_t offset, uint8_t size, uint32_t value) {
            return ProgramFromBus(true, offset, size, value);
        });
    // Fills the option registers and OBSTAT from the stored words, so they are valid before the
    // first reset from outside.
    Reset();
}

void SecureFmc::MapOn(MemoryBus& bus, bool bootAlias) {
    // shared_from_this needs the controller to be owned by a shared_ptr already; on a plain local
    // object it throws.
    bus.Map(kNonSecureBase, kRegisterSpan, shared_from_this());
    bus.Map(kSecureBase, kRegisterSpan, shared_from_this());
    if (layout_.flashSize == 0) {
        if (layout_.qspi) {
            const uint32_t size = layout_.qspi->FlashSize();
            bus.Map(kNonSecureFlash, size, layout_.qspi->Window());
            bus.Map(kSecureFlash, size, layout_.qspi->Window());
            if (bootAlias) {
                bus.Map(0, size, layout_.qspi->Window());
            }
        }
        return;
    }
    bus.Map(kNonSecureFlash, layout_.flashSize, nonSecureFlash_);
    bus.Map(kSecureFlash, layout_.flashSize, secureFlash_);
    if (bootAlias) {
        bus.Map(0, layout_.flashSize, nonSecureFlash_);
    }
}

// The flash, the stored options, the faults, the counters and the plain words survive. An option
// program that is still busy is lost, because its words reach the stored copy only when busy ends.
void SecureFmc::Reset() {
    nonSecure_ = Side{};
    secure_ = Side{};
    obKeyHalfSeen_ = obKeyLockout_ = false;
    optionBusyReadsLeft_ = 0;
    efuse_.Reset();
    LoadOptions();
}

void SecureFmc::LoadOptions() {
    options_ = stored_;
    const uint8_t protection = static_cast<uint8_t>(options_[0]);
    // For example, word 0 of 0xFFFF80AA gives protection 0 and, through bit 15, an OBSTAT of 0x8.
    obstat_ = protection == kProtectNone ? 0 : protection == kProtectHigh ? 3 : 1;
    if (options_[0] & kWord0TrustZone) {
        obstat_ |= kObStatTrustZone;
    }
}

bool SecureFmc::PageOf(uint32_t address, uint32_t& page) const {
    // Clearing bit 26 folds the secure alias onto the non-secure one: 0x0C001000 becomes offset
    // 0x1000, page 2 with 2048-byte pages. An address below the flash wraps to a huge offset and
    // fails the size check.
    const uint32_t offset = (address & ~kSecureAliasBit) - kNonSecureFlash;
    if (offset >= layout_.flashSize) {
        return false;
    }
    page = offset / layout_.pageSize;
    return true;
}

bool SecureFmc::PageSecure(uint32_t page) const {
    if (!TrustZone()) {
        return false;
    }
    for (uint32_t word : {2u, 5u, 8u, 9u}) {
        const uint32_t start = options_[word] & 0x3FF;
        const uint32_t end = (options_[word] >> 16) & 0x3FF;
        // Both ends belong to the range, so 0x00050002 marks pages 2 to 5. One matching range is
        // enough.
        if (start <= end && start <= page && page <= end) {
            return true;
        }
    }
    return false;
}

bool SecureFmc::PageAllowed(bool secure, uint32_t page) const {
    // With TrustZone off no page is secure, so the secure side is refused everywhere. The page is
    // widened to a signed type so that a refusedPage of -1 matches none.
    return PageSecure(page) == secure && static_cast<int64_t>(page) != faults_.refusedPage;
}

void SecureFmc::Busy(Side& side, uint32_t reads, uint32_t flags) {
    side.busyReadsLeft = reads;
    side.flagsAtEnd = flags;
    side.stat |= kStatBusy;
}

uint32_t SecureFmc::ReadStat(Side& side) {
    if ((side.stat & kStatBusy) && !faults_.stuckBusy && LastBusyRead(side.busyReadsLeft)) {
        // The read that ends busy already returns the cleared busy bit together with the flags
        // held back until now.
        side.stat = (side.stat & ~kStatBusy) | side.flagsAtEnd;
        side.flagsAtEnd = 0;
        // optionBusyReadsLeft_ only marks that this busy time belongs to an option program; the
        // countdown runs in the side. The registers are copied now, not at the start, so with
        // stuckBusy nothing is ever stored.
        if (&side == &nonSecure_ && optionBusyReadsLeft_ != 0) {
            optionBusyReadsLeft_ = 0;
            if (!faults_.optionProgramIgnored) {
                stored_ = options_;
            }
        }
    }
    return side.stat;
}

void SecureFmc::StartErase(Side& side, bool secure) {
    const uint32_t pages = layout_.flashSize / layout_.pageSize;
    // Mass erase wins when both erase bits are set. Every page is checked before the first byte
    // changes, so a single refused page leaves the whole flash as it was. With pages 0 to 3 of 128
    // secure, neither side can mass erase.
    if (side.ctl & kCtlMer) {
        for (uint32_t page = 0; page < pages; ++page) {
            if (!PageAllowed(secure, page)) {
                Busy(side, kEraseBusyReads, kStatWrongSecurity);
                return;
            }
        }
        std::fill(flash_.begin(), flash_.end(), kErased);
        ++erases_;
        ++work_.massErases;
        Busy(side, kEraseBusyReads, 0);
        return;
    }
    uint32_t page = 0;
    if (!PageOf(side.addr, page)) {
        Busy(side, kEraseBusyReads, kStatProgErr);
        return;
    }
    if (!PageAllowed(secure, page)) {
        Busy(side, kEraseBusyReads, kStatWrongSecurity);
        return;
    }
    // ADDR may point anywhere in the page: 0x08000804 erases offsets 0x800 to 0xFFF with 2048-byte
    // pages.
    std::fill_n(flash_.begin() + page * layout_.pageSize, layout_.pageSize, kErased);
    ++erases_;
    ++work_.pageErases;
    Busy(side, kEraseBusyReads, 0);
}

void SecureFmc::StartOptionProgram() {
    if (!(nonSecure_.ctl & kCtlObWen)) {
        // This error shows at once, without a busy time.
        nonSecure_.stat |= kStatOptionErr;
        return;
    }
    optionBusyReadsLeft_ = kOptionBusyReads;
    Busy(nonSecure_, kOptionBusyReads, 0);
}

void SecureFmc::Reload() {
    // Taken before LoadOptions overwrites OBSTAT, as the erase depends on the change from
    // protected to unprotected.
    const bool wasProtected = ReadProtected();
    LoadOptions();
    if (wasProtected && !ReadProtected()) {
        std::fill(flash_.begin(), flash_.end(), kErased);  // lifting protection takes the flash with it
        ++erases_;
        ++work_.massErases;
    }
    // Both sides end up locked with their other control bits cleared, OBWEN included, so the keys
    // must be written again.
    nonSecure_.ctl = kCtlLk;
    secure_.ctl = kCtlLk;
}

void SecureFmc::WriteCtl(Side& side, bool secure, uint32_t value) {
    if (side.ctl & kCtlLk) {
        return;  // a locked control register takes nothing
    }
    // Only these bits are stored from the value. The start and reload bits act once and read back
    // as zero.
    const uint32_t kept = kCtlPg | kCtlPer | kCtlMer | kCtlFreeze;
    uint32_t ctl = (side.ctl & ~kept) | (value & kept);
    if (!(value & kCtlObWen)) {
        ctl &= ~kCtlObWen;  // OBWEN opens only through the option keys
    }
    if (value & kCtlLk) {
        ctl |= kCtlLk;
        ctl &= ~kCtlObWen;
    }
    side.ctl = ctl;
    // A start while the side is still busy is ignored, without an error flag.
    if ((value & kCtlStart) && (ctl & (kCtlPer | kCtlMer)) && !(side.stat & kStatBusy)) {
        StartErase(side, secure);
    }
    // The write has to carry OBWEN too: 0x4200 starts the program if OBWEN was open, while 0x4000
    // closes it above and so sets the option error.
    if (!secure && (value & kCtlObStart)) {
        StartOptionProgram();
    }
    if (!secure && (value & kCtlObReload)) {
        Reload();
    }
}

BusStatus SecureFmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    if (offset >= kEfuseCtl && offset < kEfuseCtl + efuse::kSpan) {
        return efuse_.Read(offset - kEfuseCtl, size, value);
    }
    const uint32_t word = offset & ~3u;
    if (word == kObStat && faults_.obstatUnreadable) {
        return BusStatus::Fault;
    }
    uint32_t full = 0;
    // Read-only words come first and hide a register at the same offset. An offset that matches
    // nothing reads as zero.
    if (const auto ro = readOnlyWords_.find(word); ro != readOnlyWords_.end()) {
        full = ro->second;
    } else if (word == kStat) {
        full = ReadStat(nonSecure_);
    } else if (word == kSecStat) {
        full = ReadStat(secure_);
    } else if (word == kCtl) {
        full = nonSecure_.ctl;
    } else if (word == kSecCtl) {
        full = secure_.ctl;
    } else if (word == kAddr) {
        full = nonSecure_.addr;
    } else if (word == kSecAddr) {
        full = secure_.addr;
    } else if (word == kObStat) {
        full = obstat_;
    } else if (word >= kOptionFirst && word < kOptionFirst + 4 * kOptionWords) {
        full = options_[(word - kOptionFirst) / 4];
    } else if (const auto plain = plainWords_.find(word); plain != plainWords_.end()) {
        full = plain->second;
    }
    value = PartOfWord(full, offset, size);
    return BusStatus::Ok;
}

BusStatus SecureFmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (offset >= kEfuseCtl && offset < kEfuseCtl + efuse::kSpan) {
        return efuse_.Write(offset - kEfuseCtl, size, value);
    }
    if (size != 4) {
        return BusStatus::Fault;  // the controller takes words
    }
    switch (offset) {
        case kKey:
        case kSecKey: {
            Side& side = offset == kKey ? nonSecure_ : secure_;
            if (KeyPairOpens(value, kUnlockKey1, kUnlockKey2, side.keyHalfSeen, side.keyLockout)) {
                side.ctl &= ~kCtlLk;
            }
            break;
        }
        case kObKey:
            // CTL has to be unlocked first: a key pair completed while it is locked does not set
            // OBWEN.
            if (KeyPairOpens(value, kUnlockKey1, kUnlockKey2, obKeyHalfSeen_, obKeyLockout_) &&
                !(nonSecure_.ctl & kCtlLk)) {
                nonSecure_.ctl |= kCtlObWen;
            }
            break;
        case kStat:
        case kSecStat: {
            Side& side = offset == kStat ? nonSecure_ : secure_;
            // Busy lies outside the mask, so software cannot clear it by writing here.
            side.stat &= ~(value & kStatFlags);
            break;
        }
        case kCtl:
            WriteCtl(nonSecure_, false, value);
            break;
        case kSecCtl:
            WriteCtl(secure_, true, value);
            break;
        case kAddr:
            nonSecure_.addr = value;
            break;
        case kSecAddr:
            secure_.addr = value;
            break;
        case kObStat:
            break;
        default:
            if (offset >= kOptionFirst && offset < kOptionFirst + 4 * kOptionWords) {
                const uint32_t word = (offset - kOptionFirst) / 4;
                // A write while the options are closed is dropped, yet the bus still reports
                // success.
                const bool open = (nonSecure_.ctl & (kCtlObWen | kCtlLk)) == kCtlObWen;
                if (open && !(word == kSecureRangeWord && faults_.secureRangeWriteIgnored)) {
                    options_[word] = value;
                }
            } else if (readOnlyWords_.count(offset) == 0) {
                plainWords_[offset] = value;
            }
            break;
    }
    return BusStatus::Ok;
}

SeriesFlashWork SecureFmc::CountedWork() const {
    if (layout_.qspi) {
        const SerialNorFlash& nor = layout_.qspi->Flash();
        return {nor.PageProgramCount(), nor.SectorEraseCount(), nor.ChipEraseCount()};
    }
    return work_;
}

BusStatus SecureFmc::ProgramFromBus(bool secureAlias, uint32_t offset, uint8_t size, uint32_t value) {
    // The side whose PG is set programs, the alias's own first: the secure side also takes stores
    // through the non-secure alias.
    const bool aliasSide = ((secureAlias ? secure_ : nonSecure_).ctl & kCtlPg) != 0;
    // If the alias's own side has PG clear, the other side is tried; if that one has it clear too,
    // the check below faults.
    const bool secure = aliasSide ? secureAlias : !secureAlias;
    Side& side = secure ? secure_ : nonSecure_;
    if (!(side.ctl & kCtlPg) || (side.ctl & kCtlLk) || size != 4 || (offset & 3u) != 0) {
        return BusStatus::Fault;
    }
    uint32_t page = 0;
    PageOf(kNonSecureFlash + offset, page);
    if (!PageAllowed(secure, page)) {
        // The store itself succeeds on the bus; the refusal shows only in the status of the side
        // that programmed.
        Busy(side, kProgramBusyReads, kStatWrongSecurity);
        return BusStatus::Ok;
    }
    const uint32_t old = LittleEndianAt(flash_, offset, 4);
    // Programming can only turn ones into zeros. Writing 0x12345678 over 0xFFFF0000 leaves
    // 0x12340000 and sets the programming error, since some bits would have to rise. Clearing more
    // bits of a word already programmed is no error.
    PutWord(flash_, offset, old & value);
    ++work_.programWrites;
    Busy(side, kProgramBusyReads, (old & value) != value ? kStatProgErr : 0);
    return BusStatus::Ok;
}

}  // namespace qz::sim
