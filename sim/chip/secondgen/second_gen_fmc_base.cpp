/*
 * Runs the register window, the programming sequence and the busy timing that the
 * second-generation controllers share; derived classes supply option registers, erasing and error
 * rules. Memory writes arrive through ControllerMemory and go to ProgramFromBus, which pairs two
 * words before it changes any cell, while register writes go through Write. Both paths meet in
 * control_, which collects the status flags and whose busy state ends through status reads or the
 * next programming write.
 */
#include "sim/chip/secondgen/second_gen_fmc_base.h"

#include <utility>

#include "sim/chip/fmc_steps.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

using namespace secondgen;
using namespace fmcsteps;

namespace {

// Puts one of the controller's memories on the bus. It holds the controller by plain reference,
// since the controller owns it and a shared pointer back would form a cycle; it must not be used
// after the controller is gone.
class ControllerMemory : public BusDevice {
public:
    ControllerMemory(SecondGenFmcBase& fmc, std::function<std::span<uint8_t>()> bytes, uint32_t base,
                     bool holdsCode, bool writable)
        : fmc_(fmc), bytes_(std::move(bytes)), base_(base), holdsCode_(holdsCode), writable_(writable) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (master == BusMaster::Debugger && fmc_.DebuggerReadFaults(base_ + offset)) {
            return BusStatus::Fault;
        }
        value = LittleEndianAt(bytes_(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        if (!writable_) {
            return BusStatus::Fault;  // the option bytes change only through the option registers
        }
        return fmc_.ProgramFromBus(base_ + offset, size, value);
    }
    std::span<uint8_t> ReadBacking() override { return holdsCode_ ? bytes_() : std::span<uint8_t>{}; }

private:
    SecondGenFmcBase& fmc_;
    std::function<std::span<uint8_t>()> bytes_;
    uint32_t base_;
    bool holdsCode_;
    bool writable_;
};

}  // namespace

SecondGenFmcBase::SecondGenFmcBase(const Frame& frame, const Rules& rules)
    : frame_(frame), rules_(rules), flash_(frame.flashSize, kErasedByte), otp_(frame.otpSize, kErasedByte) {
    flashDevice_ = MakeMemory([this] { return FlashBytes(); }, frame.flashBase, true, true);
    otpDevice_ = MakeMemory([this] { return OtpBytes(); }, frame.otpBase, false, true);
}

std::shared_ptr<BusDevice> SecondGenFmcBase::MakeMemory(std::function<std::span<uint8_t>()> bytes,
                                                        uint32_t base, bool holdsCode, bool writable) {
    return std::make_shared<ControllerMemory>(*this, std::move(bytes), base, holdsCode, writable);
}

void SecondGenFmcBase::MapOn(MemoryBus& bus, bool bootAlias) {
    bus.Map(frame_.controllerBase, kRegisterSpan, shared_from_this());
    bus.Map(frame_.flashBase, frame_.flashSize, flashDevice_);
    if (bootAlias) {
        // The same device answers at 0 and adds its own base, so a write at 0x100 programs
        // flashBase + 0x100.
        bus.Map(0, frame_.flashSize, flashDevice_);
    }
    if (frame_.otpSize != 0) {
        bus.Map(frame_.otpBase, frame_.otpSize, otpDevice_);
    }
    MapMoreOn(bus);
}

// Memory contents, otpWrites_ and work_ survive. Option register values not yet stored are lost,
// as the registers load again.
void SecondGenFmcBase::Reset() {
    control_.Reset();
    firstWordPending_ = false;
    programWrites_ = 0;
    LoadOptionRegisters();
}

void SecondGenFmcBase::StartBusy(uint32_t reads) {
    control_.StartBusy(reads);
    // With no busy reads the operation ends at once instead of waiting for a status read, unless
    // the stuck fault holds it.
    if (reads == 0 && !StuckBusy()) {
        control_.CompleteOperation();
    }
}

BusStatus SecondGenFmcBase::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    if (wordOffset == kStat) {
        // Any access to this word counts as one busy read, whatever its size or master.
        word = control_.ReadStat(StuckBusy());
    } else if (wordOffset == kCtl) {
        word = control_.ctl;
    } else if (const std::optional<BusStatus> status = ReadOptionRegister(wordOffset, word)) {
        if (*status != BusStatus::Ok) {
            return *status;
        }
    } else if (const auto fixed = readOnlyWords_.find(wordOffset); fixed != readOnlyWords_.end()) {
        word = fixed->second;
    }  // keys and the rest read as zero
    value = PartOfWord(word, offset, size);
    return BusStatus::Ok;
}

BusStatus SecondGenFmcBase::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;  // the controller takes word writes only
    }
    if (offset == kKey) {
        control_.WriteKey(value);
    } else if (offset == kObKey) {
        control_.WriteOptionKey(value);
    } else if (offset == kStat) {
        control_.stat &= ~(value & rules_.statClearable);
    } else if (offset == kCtl) {
        WriteCtl(value);
    } else if (control_.OptionRegistersOpen()) {
        // With either lock closed the write is dropped and still returns Ok.
        WriteOptionRegister(offset, value);
    }
    return BusStatus::Ok;
}

// With loneWordErr 0 this does nothing: the first word stays pending and a matching second word
// can still complete it.
void SecondGenFmcBase::DropLoneWord() {
    if (firstWordPending_ && rules_.loneWordErr != 0) {
        control_.stat |= rules_.loneWordErr;  // a lone word programs nothing
        firstWordPending_ = false;
    }
}

void SecondGenFmcBase::WriteCtl(uint32_t value) {
    // Taken before the write: one that a locked controller ignores must not drop or flag a pending
    // word either.
    const bool locked = (control_.ctl & kCtlLock) != 0;
    const SecondGenControl::CtlRequests requests = control_.WriteCtl(value);
    if (!locked && !(control_.ctl & kCtlPg)) {
        DropLoneWord();
    }
    if (requests.start) {
        // ctl already holds this write, so PER, the page number and START may come together. If
        // both starts are requested, only this branch runs.
        if (Erase()) {
            // Set before StartBusy, which clears it again at once when there are no busy reads;
            // set afterwards, it would stay up with nothing running.
            control_.ctl |= kCtlStart;
            StartBusy(rules_.eraseBusyReads);
        }
    } else if (requests.optionStart) {
        StoreOptions();
        control_.ctl |= kCtlOptionStart;
        StartBusy(rules_.optionBusyReads);
    }
    // Comes last, so a write that asks for both store and reload loads the newly stored bytes.
    if (requests.optionReload) {
        // The option bytes load as at reset; the controller locks again.
        LoadOptionRegisters();
        control_.LockAfterReload();
    }
}

// ProgramFromBus uses eight bytes from the returned pointer, so memory sizes must be multiples of
// 8.
uint8_t* SecondGenFmcBase::CellsAt(uint32_t address, bool& otp) {
    otp = false;
    if (address - frame_.flashBase < flash_.size()) {
        return &flash_[address - frame_.flashBase];
    }
    if (address - frame_.otpBase < otp_.size()) {
        otp = true;
        return &otp_[address - frame_.otpBase];
    }
    return nullptr;
}

BusStatus SecondGenFmcBase::ProgramFromBus(uint32_t address, uint8_t size, uint32_t value) {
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
    if (address - frame_.otpBase < otp_.size()) {
        // Counts single words, including those refused further down.
        ++otpWrites_;
    }
    if (address % 8 == 0) {
        DropLoneWord();
        firstWordPending_ = true;
        firstWordAddress_ = address;
        firstWord_ = value;
        return BusStatus::Ok;
    }
    // The second word must belong to the pending first one: 0x08000010 followed by 0x0800001C
    // drops the pending word and programs nothing.
    if (!firstWordPending_ || firstWordAddress_ + 4 != address) {
        firstWordPending_ = false;
        control_.stat |= rules_.misplacedWordErr;
        return BusStatus::Ok;
    }
    firstWordPending_ = false;
    bool otp = false;
    uint8_t* cells = CellsAt(firstWordAddress_, otp);
    if (cells == nullptr) {
        return BusStatus::Fault;
    }
    // The second word is the upper half: 0x11223344 then 0x55667788 give 0x5566778811223344, and
    // cell 0 receives 0x44.
    const uint64_t wanted = uint64_t{value} << 32 | firstWord_;
    uint64_t current = 0;
    for (int i = 7; i >= 0; --i) {
        current = current << 8 | cells[i];
    }
    ++programWrites_;
    ++work_.programWrites;
    if (const uint32_t error = ProgramError(firstWordAddress_, otp, current, wanted); error != 0) {
        control_.stat |= error;
    } else {
        for (int i = 0; i < 8; ++i) {
            cells[i] &= static_cast<uint8_t>(wanted >> (8 * i));  // bits only clear
        }
    }
    // A refused double word also goes through the busy period and gets the end flag beside its
    // error.
    StartBusy(rules_.programBusyReads);
    return BusStatus::Ok;
}

}  // namespace qz::sim
