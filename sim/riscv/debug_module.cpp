/*
 * Models a RISC-V debug module as DMI registers in front of one hart and its memory bus. Writes to
 * dmcontrol drive reset, halt and resume, while command writes, or data accesses with autoexec on,
 * go to Execute, which passes values through data_ or runs the program buffer. An error stays in
 * cmderr_ and blocks further commands until the debugger clears it. Commands finish at once, and
 * busyLeft_ only makes them look busy for some reads.
 */
#include "sim/riscv/debug_module.h"

namespace qz::sim {

namespace {

constexpr uint32_t kHaltreq = 1u << 31;
constexpr uint32_t kResumereq = 1u << 30;
constexpr uint32_t kHartreset = 1u << 29;
constexpr uint32_t kAckhavereset = 1u << 28;
constexpr uint32_t kSetresethaltreq = 1u << 3;
constexpr uint32_t kClrresethaltreq = 1u << 2;
constexpr uint32_t kNdmreset = 1u << 1;
constexpr uint32_t kDmactive = 1u << 0;
constexpr uint32_t kHartselMask = 0x1F;  // HARTSELLEN 5

constexpr uint32_t kDmstatusVersion013 = 2;
constexpr uint32_t kAuthenticated = 1u << 7;
constexpr uint32_t kImpebreak = 1u << 22;
// With a single hart "all" and "any" always agree, so both bits of each pair are set together.
constexpr uint32_t kAllAnyHavereset = 3u << 18;
constexpr uint32_t kAllAnyResumeack = 3u << 16;
constexpr uint32_t kAllAnyNonexistent = 3u << 14;
constexpr uint32_t kAllAnyUnavail = 3u << 12;
constexpr uint32_t kAllAnyRunning = 3u << 10;
constexpr uint32_t kAllAnyHalted = 3u << 8;

constexpr uint32_t kProgbufSize = 2;
constexpr uint32_t kDataCount = 2;
constexpr uint32_t kSbversion1 = 1u << 29;

constexpr uint32_t kCmdtypeRegister = 0;
constexpr uint32_t kCmdtypeMemory = 2;
constexpr uint32_t kTransfer = 1u << 17;
constexpr uint32_t kWrite = 1u << 16;
constexpr uint32_t kPostexec = 1u << 18;
constexpr uint32_t kPostincrement = 1u << 19;
// Sizes are powers of two in bytes: 0 is one byte, 1 is two and 2 is four.
constexpr uint32_t kSize32 = 2;

}  // namespace

DebugModule::DebugModule(MemoryBus& bus, Rv32Hart& hart, DebugModuleConfig config)
    : bus_(bus), hart_(hart), config_(config) {}

bool DebugModule::HartSelected() const {
    return hartsel_ == 0 && !config_.noHarts;
}

uint32_t DebugModule::Dmcontrol() const {
    // Halt and resume requests are not reported back. With hart 1 selected and the module active
    // this reads 0x00010001.
    return ((hartsel_ & 0x3FF) << 16) | (hartresetLine_ ? kHartreset : 0) | (ndmreset_ ? kNdmreset : 0) |
           (dmactive_ ? kDmactive : 0);
}

uint32_t DebugModule::Dmstatus() const {
    uint32_t status = kDmstatusVersion013 | kAuthenticated | (config_.impebreak ? kImpebreak : 0);
    if (!HartSelected()) {
        return status | kAllAnyNonexistent;
    }
    // Reset is tested first, so a held hart shows as unavailable whatever Halted() says.
    if (hart_.ResetHeld()) {
        status |= kAllAnyUnavail;
    } else if (hart_.Halted()) {
        status |= kAllAnyHalted;
    } else {
        status |= kAllAnyRunning;
    }
    if (havereset_) {
        status |= kAllAnyHavereset;
    }
    if (resumeack_) {
        status |= kAllAnyResumeack;
    }
    return status;
}

// Returns true when the caller must drop its access. Only the first error is kept, so a busy error
// never hides an earlier one.
bool DebugModule::RefuseWhileBusy() {
    if (!Busy()) {
        return false;
    }
    if (cmderr_ == 0) {
        cmderr_ = kCmderrBusy;
    }
    return true;
}

bool DebugModule::DmiRead(uint32_t address, uint32_t& value) {
    value = 0;
    switch (address) {
        case dmi::kDmcontrol:
            value = Dmcontrol();
            break;
        case dmi::kDmstatus:
            value = Dmstatus();
            break;
        case dmi::kHartinfo:
        case dmi::kCommand:
            break;
        case dmi::kSbcs:
            value = kSbversion1;
            break;
        case dmi::kAbstractcs:
            // The busy bit is sampled before the countdown below. Idle and without an error, this
            // reads 0x02000002.
            value = (kProgbufSize << 24) | (Busy() ? 1u << 12 : 0) | (cmderr_ << 8) | kDataCount;
            if (busyLeft_ > 0) {
                --busyLeft_;
            }
            break;
        case dmi::kAbstractauto:
            value = abstractauto_;
            RefuseWhileBusy();
            break;
        case dmi::kData0:
        case dmi::kData1: {
            const uint32_t index = address - dmi::kData0;
            // Taken before the command runs again, so the debugger gets the previous result while
            // the next one is fetched. With postincrement, repeated reads of data0 thus walk
            // through memory.
            value = data_[index];
            if (!RefuseWhileBusy() && (abstractauto_ & (1u << index)) && cmderr_ == 0) {
                Execute(lastCommand_);
            }
            break;
        }
        case dmi::kProgbuf0:
        case dmi::kProgbuf1:
            value = progbuf_[address - dmi::kProgbuf0];
            break;
        default:
            break;
    }
    return true;
}

bool DebugModule::DmiWrite(uint32_t address, uint32_t value) {
    if (address == dmi::kDmcontrol) {
        WriteDmcontrol(value);
        return true;
    }
    if (!dmactive_) {
        return true;  // the module is held in reset
    }
    switch (address) {
        case dmi::kAbstractcs:
            // Writing a 1 clears that bit: 0x700 clears any error, while 0x100 turns error 3 into
            // 2.
            cmderr_ &= ~((value >> 8) & 0x7);
            break;
        case dmi::kCommand:
            // With an error pending the command is dropped, and lastCommand_ stays as it was.
            if (!RefuseWhileBusy() && cmderr_ == 0) {
                Execute(value);
            }
            break;
        case dmi::kAbstractauto:
            if (!RefuseWhileBusy()) {
                abstractauto_ = value & 0xFFFF0003;
            }
            break;
        case dmi::kData0:
        case dmi::kData1: {
            const uint32_t index = address - dmi::kData0;
            if (!RefuseWhileBusy()) {
                // Stored before Execute, because a repeated write command takes its value from
                // data_[0].
                data_[index] = value;
                if ((abstractauto_ & (1u << index)) && cmderr_ == 0) {
                    Execute(lastCommand_);
                }
            }
            break;
        }
        case dmi::kProgbuf0:
        case dmi::kProgbuf1:
            if (!RefuseWhileBusy()) {
                progbuf_[address - dmi::kProgbuf0] = value;
            }
            break;
        default:
            break;
    }
    return true;
}

void DebugModule::WriteDmcontrol(uint32_t value) {
    lastDmcontrolWrite_ = value;
    ++dmcontrolWrites_;
    if ((value & kDmactive) == 0) {
        // The module resets; the hart keeps running as it was.
        dmactive_ = false;
        haltreq_ = false;
        hartsel_ = 0;
        cmderr_ = 0;
        busyLeft_ = 0;
        abstractauto_ = 0;
        data_ = {};
        progbuf_ = {};
        return;
    }
    dmactive_ = true;
    // The low ten bits of the selection come from bits 16 to 25 and the high ten from bits 6 to
    // 15. Writing 0x03FFFFC1 reads back as 0x001F0001, which shows a debugger how many bits exist.
    hartsel_ = (((value >> 16) & 0x3FF) | (((value >> 6) & 0x3FF) << 10)) & kHartselMask;
    const bool selected = HartSelected();
    if (value & kSetresethaltreq) {
        resethaltreq_ = true;
    }
    haltreq_ = (value & kHaltreq) != 0;
    const bool haltAtRelease = (resethaltreq_ || haltreq_) && !config_.neverHalts;

    const bool ndmreset = (value & kNdmreset) != 0;
    const bool hartreset = config_.hartreset && (value & kHartreset) != 0;
    // Only a change of the combined reset lines acts; repeating a write with the line still set
    // does not reset again.
    const bool wasHeld = ndmreset_ || hartresetLine_;
    ndmreset_ = ndmreset;
    hartresetLine_ = hartreset;
    if ((ndmreset || hartreset) && !wasHeld) {
        if (ndmreset) {
            bus_.ResetDevices();
        }
        hart_.SetResetHeld(true, false);
        havereset_ = true;
        resumeack_ = false;
    } else if (!ndmreset && !hartreset && wasHeld) {
        // Writing 0x80000003 and then 0x80000001 holds the hart in reset and releases it with the
        // halt flag set.
        hart_.SetResetHeld(false, haltAtRelease);
        havereset_ = true;
    }
    // Cleared after the release above, so a write that ends the reset and clears this flag still
    // uses it for that release.
    if (value & kClrresethaltreq) {
        resethaltreq_ = false;
    }
    if (!selected) {
        return;
    }
    // Comes after the reset handling, so a write that both releases the reset and acknowledges it
    // leaves the flag clear.
    if (value & kAckhavereset) {
        havereset_ = false;
    }
    // A halt request wins over a resume in the same write. While reset is held it only stays in
    // haltreq_.
    if (haltreq_) {
        if (!config_.neverHalts && !hart_.ResetHeld()) {
            hart_.Halt(kHaltCauseHaltreq);
        }
    } else if ((value & kResumereq) && hart_.Halted()) {
        resumeack_ = false;
        hart_.Resume(!config_.neverHalts);
        resumeack_ = true;
    }
}

// A reset that does not come through dmcontrol: the module's selection, data and error state are
// kept, and the debugger learns of it from havereset.
void DebugModule::SystemReset() {
    bus_.ResetDevices();  // the whole chip: the flash controller loads its option bytes again
    hart_.SetResetHeld(true, false);
    if (!ndmreset_ && !hartresetLine_) {
        // A hart whose reset line the debug module still holds stays in reset.
        hart_.SetResetHeld(false, (resethaltreq_ || haltreq_) && !config_.neverHalts);
    }
    havereset_ = true;
    resumeack_ = false;
}

uint32_t DebugModule::Pace() {
    const uint32_t ran = hart_.RunSlice();
    // The halt request is a level, so it is applied after every slice as long as it stays set.
    if (haltreq_ && HartSelected() && !config_.neverHalts && !hart_.ResetHeld()) {
        hart_.Halt(kHaltCauseHaltreq);
    }
    return ran;
}

void DebugModule::Execute(uint32_t command) {
    // Kept even if the command fails, since autoexec repeats it on later data accesses.
    lastCommand_ = command;
    uint32_t error = kCmderrNotSupported;
    switch (command >> 24) {
        case kCmdtypeRegister:
            error = AccessRegister(command);
            break;
        case kCmdtypeMemory:
            error = AccessMemory(command);
            break;
        default:
            break;
    }
    // Success leaves cmderr_ alone; the callers only get here with it at 0.
    if (error != 0) {
        cmderr_ = error;
    }
    busyLeft_ = config_.busyReads;
}

uint32_t DebugModule::AccessRegister(uint32_t command) {
    const uint32_t size = (command >> 20) & 0x7;
    const uint32_t regno = command & 0xFFFF;
    // A command that neither transfers nor runs the program passes even on a running hart.
    if ((command & (kTransfer | kPostexec)) != 0 && !hart_.Halted()) {
        return kCmderrHaltResume;
    }
    if (command & kTransfer) {
        if (size != kSize32) {
            return kCmderrNotSupported;
        }
        const bool ok =
            (command & kWrite) ? hart_.WriteRegister(regno, data_[0]) : hart_.ReadRegister(regno, data_[0]);
        if (!ok) {
            return kCmderrException;
        }
    }
    // Runs after the transfer, so the program can use a register just written; a failed transfer
    // returns before it.
    if (command & kPostexec) {
        ++programRuns_;
        if (!hart_.RunProgram(progbuf_, config_.impebreak)) {
            return kCmderrException;
        }
    }
    return 0;
}

uint32_t DebugModule::AccessMemory(uint32_t command) {
    const uint32_t aamsize = (command >> 20) & 0x7;
    if (aamsize > kSize32) {
        return kCmderrNotSupported;
    }
    const auto bytes = static_cast<uint8_t>(1u << aamsize);
    const uint32_t address = data_[1];
    if (command & kWrite) {
        // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined;
        // two bytes give 0xFFFF.
        const uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
        if (bus_.Write(address, bytes, data_[0] & mask, BusMaster::Debugger) != BusStatus::Ok) {
            return kCmderrBus;
        }
    } else {
        uint32_t value = 0;
        if (bus_.Read(address, bytes, value, BusMaster::Debugger) != BusStatus::Ok) {
            return kCmderrBus;
        }
        data_[0] = value;
    }
    // Reached only after a successful access, so a failing address stays in data_[1]. A four-byte
    // access at 0x20000000 leaves 0x20000004.
    if (command & kPostincrement) {
        data_[1] = address + bytes;
    }
    return 0;
}

}  // namespace qz::sim
