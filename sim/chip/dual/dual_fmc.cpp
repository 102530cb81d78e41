/*
 * Simulates a two-bank flash controller and the byte arrays behind it. Bus reads of the memories
 * go straight to the cells, while bus changes go through a bank's registers: open the lock with
 * the key pair, set address and data, then raise START. Start changes the cells at once and
 * afterwards marks the bank busy; status reads through ReadWindow count that busy time down.
 * Option bytes changed this way take force at the next LoadOptions, from Reset or StoreHsmOption.
 * Both cores share this state, told apart by the CoreSide passed along.
 */
#include "sim/chip/dual/dual_fmc.h"

#include <algorithm>

#include "sim/chip/fmc_steps.h"

namespace qz::sim {

using namespace dualfmc;
using namespace fmcsteps;

namespace {

constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kUnshrunkBank1Start = 0x08200000;
constexpr uint32_t kSmallPage = 0x2000;
constexpr uint32_t kLargePage = 0x10000;
constexpr uint32_t kKey1 = 0x45670123;
constexpr uint32_t kKey2 = 0xCDEF89AB;
constexpr uint32_t kBusyReads = 2;
constexpr uint32_t kFactoryHsmOption = 31u << 16;  // no HSM areas

// A memory behind the controller: reads for everyone (flash not for the debugger under read
// protection); writes fault, as every change goes through the controller's registers.
class DualMemory : public BusDevice {
public:
    DualMemory(DualFmc& fmc, uint32_t base, bool guarded, CoreSide side)
        : fmc_(fmc), base_(base), guarded_(guarded), side_(side) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (guarded_ && master == BusMaster::Debugger && fmc_.ReadProtected()) {
            return BusStatus::Fault;
        }
        if (side_ == CoreSide::Main && fmc_.HsmOnly(base_ + offset)) {
            return BusStatus::Fault;
        }
        const uint8_t* cells = fmc_.CellsAt(base_ + offset);
        value = 0;
        for (uint8_t i = 0; i < size; ++i) {
            value |= uint32_t{cells[i]} << (8 * i);
        }
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t, uint8_t, uint32_t, BusMaster) override { return BusStatus::Fault; }

private:
    DualFmc& fmc_;
    uint32_t base_;
    bool guarded_;
    CoreSide side_;
};

// The controller's register window as the HSM core's view shows it.
class HsmWindow : public BusDevice {
public:
    explicit HsmWindow(std::shared_ptr<DualFmc> fmc) : fmc_(std::move(fmc)) {}
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        return fmc_->ReadWindow(offset, size, value, CoreSide::Hsm);
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        return fmc_->WriteWindow(offset, size, value, CoreSide::Hsm);
    }

private:
    std::shared_ptr<DualFmc> fmc_;
};

}  // namespace

DualFmc::DualFmc(uint32_t flashSize)
    : main_(flashSize, kErased),
      hsmA_(kHsmAreaBytes, kErased),
      hsmB_(kHsmAreaBytes, kErased),
      data_(kDataFlashBytes, kErased),
      hsmData_(kHsmDataFlashBytes, kErased),
      optionPage_(kOptionPageBytes, kErased),
      hsmOption_(8, kErased),
      special0_(kSpecialArea0Bytes, kErased),
      special1_(kSpecialArea1Bytes, kErased) {
    // Must come before Reset, as an erased byte 0 would load as read protection. The second word
    // of the HSM option stays erased.
    optionPage_[0] = kReadProtectNone;
    PutWord(hsmOption_, 0, kFactoryHsmOption);
    Reset();
}

void DualFmc::MapOn(MemoryBus& bus, bool bootAlias) {
    MapSide(bus, bootAlias, CoreSide::Main);
}

void DualFmc::MapHsmSide(MemoryBus& bus) {
    MapSide(bus, false, CoreSide::Hsm);
}

bool DualFmc::IsMainSideDevice(const BusDevice* device) const {
    return std::find(mainSideDevices_.begin(), mainSideDevices_.end(), device) != mainSideDevices_.end();
}

bool DualFmc::HsmOnly(uint32_t address) const {
    // Unsigned subtraction makes each test a full range check: an address below the base wraps to
    // a huge number, as 0x0843FFFF minus kHsmAreaA gives 0xFFFFFFFF, and fails.
    const bool hsmArea = address - kHsmAreaA < kHsmAreaBytes || address - kHsmAreaB < kHsmAreaBytes;
    return address - kHsmDataFlash < kHsmDataFlashBytes || address - kSpecialArea1 < kSpecialArea1Bytes ||
           address - kHsmOptionWord < 8 || (hsmArea && (hsmOptionRegister_ & kHsmOnlyBit) != 0);
}

void DualFmc::MapSide(MemoryBus& bus, bool bootAlias, CoreSide side) {
    const auto place = [&](uint32_t base, uint32_t size, std::shared_ptr<BusDevice> device) {
        if (side == CoreSide::Main) {
            mainSideDevices_.push_back(device.get());
        }
        bus.Map(base, size, std::move(device));
    };
    if (side == CoreSide::Main) {
        place(kWindowBase, kWindowSpan, shared_from_this());
    } else {
        place(kWindowBase, kWindowSpan, std::make_shared<HsmWindow>(shared_from_this()));
    }
    const auto map = [&](uint32_t base, uint32_t size, bool guarded) {
        place(base, size, std::make_shared<DualMemory>(*this, base, guarded, side));
    };
    map(kFlashBase, static_cast<uint32_t>(main_.size()), true);
    if (bootAlias) {
        // The alias answers at address 0 but looks its cells up from kFlashBase, since CellsAt
        // knows no memory at 0.
        place(0, static_cast<uint32_t>(main_.size()),
              std::make_shared<DualMemory>(*this, kFlashBase, true, side));
    }
    map(kHsmAreaA, kHsmAreaBytes, true);
    map(kHsmAreaB, kHsmAreaBytes, true);
    map(kDataFlash, kDataFlashBytes, true);
    map(kHsmDataFlash, kHsmDataFlashBytes, true);
    map(kOptionPage, kOptionPageBytes, false);
    map(kHsmOptionWord, 8, false);
    map(kSpecialArea0, kSpecialArea0Bytes, false);
    map(kSpecialArea1, kSpecialArea1Bytes, false);
}

// Locks both banks and drops their key progress, lockout and flags. Memory contents survive unless
// LoadOptions wipes them; injected faults and work counts stay as they are.
void DualFmc::Reset() {
    for (Bank& bank : banks_) {
        bank = Bank{};
        bank.ctl = kCtlLock;
    }
    LoadOptions();
}

void DualFmc::LoadOptions() {
    // Taken before optionStatus_ is overwritten, as the wipe depends on going from protected to
    // unprotected. On the first load optionStatus_ is still 0, so nothing is wiped.
    const bool wasProtected = ReadProtected();
    const uint8_t level = optionPage_[0];
    optionStatus_ = level == kReadProtectNone ? 0 : level == 0xCC ? 0x4 : 0x2;
    if (wasProtected && !ReadProtected()) {
        std::fill(main_.begin(), main_.end(), kErased);  // lifting protection never reveals the flash
        std::fill(data_.begin(), data_.end(), kErased);
    }
    hsmOptionRegister_ = LittleEndianAt(hsmOption_, 0, 4);
}

// Overwrites the first word without needing an erase. LoadOptions reads the option page too, so a
// read protection change waiting there takes force now, flash wipe included.
void DualFmc::StoreHsmOption(uint32_t word) {
    PutWord(hsmOption_, 0, word);
    LoadOptions();
}

// Finds where the upper half of main flash starts. Only mode 3 moves it down: by 16 KB per code up
// to 15, by 256 KB for 16 to 30 and by nothing for 31. Option word 0xC0040000 has mode 3 and code
// 4, so the boundary drops by 0x10000 to 0x081F0000.
uint32_t DualFmc::Bank1Start() const {
    const uint32_t mode = hsmOptionRegister_ >> 30;
    const uint32_t code = (hsmOptionRegister_ >> 16) & 0x1F;
    const uint32_t area = code <= 15 ? code * 0x4000 : code <= 30 ? 0x40000 : 0;
    return mode == 3 ? kUnshrunkBank1Start - area : kUnshrunkBank1Start;
}

uint8_t* DualFmc::CellsAt(uint32_t address) {
    struct Memory {
        uint32_t base;
        std::vector<uint8_t>* bytes;
    };
    for (const Memory& m : {Memory{kFlashBase, &main_}, Memory{kHsmAreaA, &hsmA_}, Memory{kHsmAreaB, &hsmB_},
                            Memory{kDataFlash, &data_}, Memory{kHsmDataFlash, &hsmData_},
                            Memory{kOptionPage, &optionPage_}, Memory{kHsmOptionWord, &hsmOption_},
                            Memory{kSpecialArea0, &special0_}, Memory{kSpecialArea1, &special1_}}) {
        if (address - m.base < m.bytes->size()) {
            return m.bytes->data() + (address - m.base);
        }
    }
    return nullptr;
}

uint32_t DualFmc::Register(uint32_t offset) const {
    const int b = offset >= kBank1 ? 1 : 0;
    const Bank& bank = banks_[static_cast<size_t>(b)];
    switch (offset - (b ? kBank1 : 0)) {
        case kStat:
            return bank.stat;
        case kCtl:
            return bank.ctl;
        case kAddr:
            return bank.addr;
        case kDataLow:
            return bank.data[0];
        case kDataHigh:
            return bank.data[1];
        case kOptionStatus:
            return b == 0 ? optionStatus_ : 0;
        case kHsmOption:
            return b == 0 ? hsmOptionRegister_ : 0;
        default:
            return 0;
    }
}

BusStatus DualFmc::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    return ReadWindow(offset, size, value, CoreSide::Main);
}

BusStatus DualFmc::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    return WriteWindow(offset, size, value, CoreSide::Main);
}

BusStatus DualFmc::ReadWindow(uint32_t offset, uint8_t size, uint32_t& value, CoreSide) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    if (wordOffset == 0xD0 || wordOffset == 0xD4) {
        word = idWords_[(wordOffset - 0xD0) / 4];
    } else if (wordOffset >= kWindowLead) {
        const uint32_t reg = wordOffset - kWindowLead;
        word = Register(reg);
        // The word was fetched before the countdown, so the read that ends an operation still
        // shows busy. With kBusyReads at 2, two status reads after START show busy and the third
        // is idle. START clears too, ready for a new edge.
        if ((reg == kStat || reg == kBank1 + kStat) && !faults_.stuckBusy) {
            Bank& bank = banks_[reg >= kBank1 ? 1 : 0];
            if ((bank.stat & kStatBusy) && LastBusyRead(bank.busyReads)) {
                bank.stat &= ~kStatBusy;
                bank.ctl &= ~kCtlStart;
            }
        }
    }
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus DualFmc::WriteWindow(uint32_t offset, uint8_t size, uint32_t value, CoreSide side) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    if (offset >= kWindowLead) {
        const uint32_t reg = offset - kWindowLead;
        const int b = reg >= kBank1 ? 1 : 0;
        WriteBankRegister(b, reg - (b ? kBank1 : 0), value, side);
    }
    return BusStatus::Ok;
}

void DualFmc::WriteBankRegister(int b, uint32_t reg, uint32_t value, CoreSide side) {
    Bank& bank = banks_[static_cast<size_t>(b)];
    switch (reg) {
        case kKey:
            // Keys count only while the bank is locked; once it is open, KeyPairOpens is not
            // called and a stray key cannot cause a lockout. Bank 1 takes 0x45670124 and
            // 0xCDEF89AC.
            if ((bank.ctl & kCtlLock) && KeyPairOpens(value, kKey1 + uint32_t(b), kKey2 + uint32_t(b),
                                                      bank.keyHalfSeen, bank.keyLockout)) {
                bank.ctl &= ~kCtlLock;
            }
            break;
        case kStat:
            bank.stat &= ~(value & kStatFlags);
            break;
        case kCtl: {
            if (bank.ctl & kCtlLock) {
                break;
            }
            // START acts on its rising edge, and a write cannot clear it while an operation is
            // busy. The new bit is left for Start to set once it finds an operation to run. The
            // mode bits are stored first, so PG and START may come in one write.
            const bool start = (value & kCtlStart) && !(bank.ctl & kCtlStart);
            bank.ctl = (value & ~kCtlStart) | (bank.ctl & kCtlStart);
            if (bank.ctl & kCtlLock) {
                bank.keyHalfSeen = false;
            }
            if (start) {
                Start(bank, side);
            }
            break;
        }
        case kAddr:
            bank.addr = value;
            break;
        case kDataLow:
            bank.data[0] = value;
            break;
        case kDataHigh:
            bank.data[1] = value;
            break;
        default:
            break;
    }
}

void DualFmc::Start(Bank& bank, CoreSide side) {
    // PG beats PER, which beats MER. The ownership test goes first so that a refused operation
    // touches no cells and adds no work count; MER needs none, as it reaches main flash alone.
    if ((bank.ctl & (kCtlPg | kCtlPer)) && side == CoreSide::Main && HsmOnly(bank.addr)) {
        bank.stat |= kStatWpErr;  // the HSM core's memory: nothing changes
    } else if (!(bank.ctl & kCtlPg) && (bank.ctl & (kCtlPer | kCtlMer)) && faults_.eraseError) {
        bank.stat |= kStatEraseErr;
    } else if (bank.ctl & kCtlPg) {
        Program(bank);
        ++work_.programWrites;
    } else if (bank.ctl & kCtlPer) {
        ErasePage(bank);
        ++work_.pageErases;
    } else if (bank.ctl & kCtlMer) {
        ++work_.massErases;
        // The boundary is clamped to the array size: with 1 MB of flash, 0x200000 lies past the
        // end, so the lower erase takes everything and the upper one nothing.
        const uint32_t boundary = Bank1Start() - kFlashBase;
        const bool upper = bank.addr >= Bank1Start();
        const auto from = main_.begin() + (upper ? std::min<size_t>(boundary, main_.size()) : 0);
        const auto to = upper ? main_.end() : main_.begin() + std::min<size_t>(boundary, main_.size());
        std::fill(from, to, kErased);
    } else {
        return;
    }
    bank.ctl |= kCtlStart;
    bank.stat |= kStatBusy;
    bank.busyReads = kBusyReads;
}

void DualFmc::Program(Bank& bank) {
    uint8_t* cells = bank.addr % 8 == 0 ? CellsAt(bank.addr) : nullptr;
    const bool optionPage = bank.addr - kOptionPage < kOptionPageBytes;
    // Looking up the last byte as well keeps all eight within one array; a double word running
    // over its end is refused before any byte is written.
    if (cells == nullptr || CellsAt(bank.addr + 7) != cells + 7) {
        bank.stat |= kStatProgErr;
        return;
    }
    if (optionPage && faults_.optionWritesFailing > 0) {
        --faults_.optionWritesFailing;
        bank.stat |= kStatProgErr;
        return;
    }
    // Judged by content: a double word programmed with all ones still looks erased and can be
    // programmed again.
    if (std::any_of(cells, cells + 8, [](uint8_t c) { return c != kErased; })) {
        bank.stat |= kStatProgErr;  // a double word takes one programming after its erase
        return;
    }
    PutWord(std::span<uint8_t>(cells, 8), 0, bank.data[0]);
    PutWord(std::span<uint8_t>(cells, 8), 4, bank.data[1]);
}

void DualFmc::ErasePage(Bank& bank) {
    const uint32_t a = bank.addr;
    if (a - kOptionPage < kOptionPageBytes) {
        std::fill(optionPage_.begin(), optionPage_.end(), kErased);
        return;
    }
    if (a - kHsmOptionWord < 8) {
        std::fill(hsmOption_.begin(), hsmOption_.end(), kErased);
        return;
    }
    uint8_t* cells = CellsAt(a);
    if (cells == nullptr || a - kSpecialArea0 < kSpecialArea0Bytes ||
        a - kSpecialArea1 < kSpecialArea1Bytes) {
        bank.stat |= kStatEraseErr;
        return;
    }
    const bool largePage = a - kFlashBase < main_.size() && a >= Bank1Start();
    const uint32_t page = largePage ? kLargePage : kSmallPage;
    // Large pages are counted from the boundary, which need not be a multiple of 64 KB. With it at
    // 0x081FC000, address 0x08210000 lies 0x14000 above it, so its page starts at 0x0820C000.
    // Above main flash the base is the address rounded down to 256 KB.
    const uint32_t base = largePage ? Bank1Start() : (a < kHsmAreaA ? kFlashBase : a & ~0x3FFFFu);
    const uint32_t start = a - (a - base) % page;
    // Looked up byte by byte because the last large page can run past the end of main flash once
    // the boundary has moved; addresses without cells are skipped.
    for (uint32_t at = start; at < start + page; ++at) {
        if (uint8_t* cell = CellsAt(at)) {
            *cell = kErased;
        }
    }
}

}  // namespace qz::sim
