/*
 * Controls a RISC-V hart and reaches its registers and memory through the debug module: DMI
 * accesses fill the data registers, start an abstract command and judge it by abstractcs.
 * RiscvDebugInit comes first, since it creates the DMI object in the session that the other
 * methods use. ReadMem and WriteMem cut a byte range into single accesses and word blocks. A block
 * starts with one ordinary command, then RunBlock lets data0 accesses start the following ones,
 * and FinishBlock waits, judges and switches auto-execution off, because a later data0 access
 * would otherwise start another command.
 */
#include "probe/riscv_debug_module.h"

#include <algorithm>
#include <vector>

#include "platform/sleep.h"
#include "probe/jtag_chain.h"
#include "probe/riscv_dmi.h"

namespace qz::probe {

using dm::kAbstractBusy;
using dm::kCmderrMask;
using dm::kMemPostincrement;
using dm::kMemWrite;

namespace {

// Bits of dmcontrol. A write replaces the whole register, so the halt, resume and acknowledge
// requests carry kDmactive with them: a write without it would reset the debug module.
constexpr uint32_t kHaltreq = 0x80000000;
constexpr uint32_t kResumereq = 0x40000000;
constexpr uint32_t kHartreset = 0x20000000;
constexpr uint32_t kAckhavereset = 0x10000000;
constexpr uint32_t kSetresethaltreq = 0x8;
constexpr uint32_t kClrresethaltreq = 0x4;
constexpr uint32_t kNdmreset = 0x2;
constexpr uint32_t kDmactive = 0x1;
// Ones in hasel, both halves of the hart number and dmactive, that is bits 26 to 6 and bit 0.
constexpr uint32_t kEveryHartsel = 0x07FFFFC1;

// Bits of dmstatus. An "any" bit is set when at least one selected hart is in that state, an "all"
// bit when the selected harts are in it together.
constexpr uint32_t kAllhavereset = 1u << 19;
constexpr uint32_t kAnyhavereset = 1u << 18;
constexpr uint32_t kAllresumeack = 1u << 17;
constexpr uint32_t kAnynonexistent = 1u << 14;
constexpr uint32_t kAnyunavail = 1u << 12;
constexpr uint32_t kAllhalted = 1u << 9;
constexpr uint32_t kImpebreak = 1u << 22;

// The limits count status reads, not time. ResumeHart pauses kPollMs before its reads, so 256 of
// them take about 2.56 s plus the transfers; the busy and halt polls last as long as their DMI
// reads take.
constexpr uint32_t kBusyPolls = 4095;
constexpr int kHaltPolls = 256;
constexpr int kResumePolls = 256;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kHarts = 32;

constexpr uint32_t kRegTransfer = 0x20000;
constexpr uint32_t kRegWrite = 0x10000;
constexpr uint32_t kRegPostexec = 0x40000;

constexpr uint32_t kFenceI = 0x0000100F;
constexpr uint32_t kFence = 0x0000000F;
constexpr uint32_t kEbreak = 0x00100073;

// The chip's debug reset key and reset command registers.
constexpr uint32_t kResetKeyAddress = 0xE004200C;
constexpr uint32_t kResetKey = 0x3A6B8405;
constexpr uint32_t kResetCommandAddress = 0xE0042008;

constexpr size_t kHidReadWindow = 0x300000;
constexpr uint32_t kHidReadWindowMask = 0x2FFFFF;
constexpr size_t kHidWritePage = 1024;

// Needs at least four bytes. The top byte is widened to unsigned before the shift, because a value
// of 0x80 or more would otherwise be shifted into the sign bit of an int.
uint32_t LeWord(std::span<const uint8_t> b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void PutLeWord(std::span<uint8_t> b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// Maps the caller's register index to the number the command takes: 0 to 31 become 0x1000 to
// 0x101F, 33 to 64 become 0x1020 to 0x103F, and 65 to 4160 become CSR 0 to 4095. Index 833 so
// names CSR 0x300. A 32-bit read of index 10 gives 0x200000 | 0x20000 | 0x100A = 0x0022100A.
uint32_t AccessRegisterCommand(uint32_t regno, uint32_t size, uint32_t flags) {
    const uint32_t aarsize = size == 32 ? 2 : (size == 64 ? 3 : 0);
    uint32_t number = 0;
    if (regno <= 31) {
        number = 0x1000 + regno;
    } else if (regno >= 33 && regno <= 64) {
        number = 0x1000 + regno - 1;
    } else if (regno >= 65 && regno <= 4160) {
        number = regno - 65;
    }
    return (aarsize << 20) | flags | number;
}

// The command type 2 sits in the top byte and the size code, the binary logarithm of the byte
// count, in bits 20 to 22. A 32-bit read is 0x02200000; 8 bits take the default branch with code
// 0.
uint32_t AccessMemoryCommand(uint32_t size, uint32_t flags) {
    uint32_t aamsize = 0;
    switch (size) {
        case 16:
            aamsize = 1;
            break;
        case 32:
            aamsize = 2;
            break;
        case 64:
            aamsize = 3;
            break;
        case 128:
            aamsize = 4;
            break;
        default:
            aamsize = 0;
            break;
    }
    return 0x02000000u | (aamsize << 20) | flags;
}

// Replaces the hart number and keeps the other bits. The number is split: its low ten bits go to
// bits 16 to 25, the rest to bit 6 upwards. Hart 5 adds 0x50000; hart 1025 adds 0x10000 and 0x40.
uint32_t HartSelect(uint32_t value, uint32_t hart) {
    return (value & 0xFC00003F) | ((hart & 0x3FF) << 16) | ((hart >> 10) << 6);
}

// Without a DMI object this fails instead of following a null pointer, so a call made before
// RiscvDebugInit returns false. A result other than 1 from DmiAccess counts as failure.
bool RiscvDebugModule::Read(uint32_t address, uint32_t& value) {
    Riscv_CustomProtocol* dmi = session_.riscv.dmiObject.get();
    return dmi != nullptr && dmi->DmiAccess(address, value, kDmiOpRead) == 1;
}

bool RiscvDebugModule::Write(uint32_t address, uint32_t value) {
    Riscv_CustomProtocol* dmi = session_.riscv.dmiObject.get();
    return dmi != nullptr && dmi->DmiAccess(address, value, kDmiOpWrite) == 1;
}

// A failed read looks like a register holding 0, so a test for a set bit comes out false in both
// cases. Where the difference matters, Read is called directly.
uint32_t RiscvDebugModule::ReadOrZero(uint32_t address) {
    uint32_t value = 0;
    if (!Read(address, value)) {
        value = 0;
    }
    return value;
}

// Stores the idle cycles and the DMI address width in the session. When the read itself fails,
// both keep their earlier values.
bool RiscvDebugModule::ReadDtmcs() {
    RiscvModuleState& riscv = session_.riscv;
    if (!LoadDtmInstruction(session_, kDtmDtmcs)) {
        return false;
    }
    uint32_t dtmcs = 0;
    if (session_.exchange != nullptr && session_.exchange->IsBulk()) {
        // TDI all ones, as on HID: no dmireset or dmihardreset is requested by the read.
        const uint8_t fields[] = {kProbeCmdJtagDR, 0x01, 32, 0xFF, 0xFF, 0xFF, 0xFF};
        std::span<const uint8_t> reply;
        // The register value lies behind two leading reply bytes, so a usable reply has at least
        // six.
        if (ProbeVendorCommand(session_, fields, reply) != 0 || reply.size() < 2 + 4) {
            return false;
        }
        dtmcs = LeWord(reply.subspan(2));
    } else if (!DrReadOnes(session_, 32, dtmcs)) {
        return false;
    }
    switch (dtmcs & 0xF) {
        // For example 0x00001071 has version 1, an address width of 7 bits and 1 idle cycle.
        case 1:
            riscv.dtmIdleCycles = (dtmcs >> 12) & 0x7;
            riscv.dmiAddressBits = (dtmcs >> 4) & 0x3F;
            break;
        // This layout has the idle field two bits lower and splits the address width into four low
        // and two high bits. Its idle count is stored less one: 0x00000C50 has an idle field of 3,
        // stored as 2, and a width of 5.
        case 0: {
            const uint32_t idle = (dtmcs >> 10) & 0x7;
            riscv.dtmIdleCycles = idle != 0 ? idle - 1 : 0;
            riscv.dmiAddressBits = ((dtmcs >> 4) & 0xF) | (((dtmcs >> 13) & 0x3) << 4);
            break;
        }
        default:
            riscv.dtmIdleCycles = 0;
            riscv.dmiAddressBits = 0;
            break;
    }
    return true;
}

// Makes the DMI object, reads dtmcs, restarts the debug module, finds the harts and asks the
// selected one to halt. The order is fixed: DMI accesses need the object, and on the scanning path
// the address width too. True means that the module is active and hart 0 exists; the outcome of
// the halt request is not part of it.
bool RiscvDebugModule::RiscvDebugInit() {
    RiscvModuleState& riscv = session_.riscv;
    // An instruction remembered from before this call may no longer be the one in the instruction
    // register.
    riscv.lastDtmInstruction = kDtmInstructionUnknown;
    const bool bulk = session_.exchange != nullptr && session_.exchange->IsBulk();
    if (bulk) {
        riscv.dmiObject = std::make_shared<Riscv_CustomProtocol>(session_);
        const uint8_t config[] = {kProbeCmdDtmConfig, 0x11, 0x00, 0x02, 0x20, 0x07};
        std::span<const uint8_t> reply;
        ProbeVendorCommand(session_, config, reply);  // its answer tells nothing we use
    } else {
        riscv.dmiObject = std::make_shared<Riscv013_JTAG>(session_);
        // cJTAG identifies without a chain scan: there is no layout to scan through.
        if (session_.Link().deviceCount == 0) {
            return false;
        }
    }
    ReadDtmcs();
    if (!bulk && riscv.dmiAddressBits == 0) {
        return false;  // dtmcs is neither version 0 nor 1
    }

    ReadOrZero(dm::kHartinfo);
    // Writing dmactive as 0 resets the debug module and writing it as 1 starts it again, so the
    // set-up begins from the module's reset state. Reading dmactive back as 1 then shows that the
    // module answers; a failed read counts as 0 and ends the initialisation.
    Write(dm::kDmcontrol, 0);
    Write(dm::kDmcontrol, kDmactive);
    ReadOrZero(dm::kDmcontrol);
    Write(dm::kDmcontrol, kEveryHartsel);
    if ((ReadOrZero(dm::kDmcontrol) & kDmactive) == 0) {
        return false;
    }

    // Kept for RunFence, which has to end its program with an ebreak when the module does not
    // supply one.
    riscv.impebreak = (ReadOrZero(dm::kDmstatus) & kImpebreak) != 0;
    ReadOrZero(dm::kHartinfo);
    ReadOrZero(dm::kSbcs);
    ReadOrZero(dm::kAbstractcs);

    // Harts are numbered without gaps, so the first one reported as nonexistent ends the count.
    // With harts 0 and 1 present the loop stops at 2, and hart 1 stays selected below; if 32
    // answer, it is hart 31. A pending reset flag is acknowledged on the way, so that a later one
    // means a new reset.
    uint32_t hart = 0;
    for (; hart < kHarts; ++hart) {
        Write(dm::kDmcontrol, HartSelect(ReadOrZero(dm::kDmcontrol), hart));
        const uint32_t status = ReadOrZero(dm::kDmstatus);
        if (status & kAnynonexistent) {
            break;
        }
        if (status & kAnyhavereset) {
            Write(dm::kDmcontrol, HartSelect(kAckhavereset | kDmactive, hart));
        }
    }
    if (hart == 0) {
        return false;  // not even hart 0 exists
    }
    Write(dm::kDmcontrol, HartSelect(ReadOrZero(dm::kDmcontrol), hart - 1));

    if (!IsHartHalted()) {
        HaltHart();
    }
    return true;
}

// More than a query: HaltedBy may write dmcontrol when the status shows a reset.
bool RiscvDebugModule::IsHartHalted() {
    uint32_t status = 0;
    if (!Read(dm::kDmstatus, status)) {
        return false;  // nothing known: not halted, and nothing written
    }
    return HaltedBy(status);
}

// The answer describes the status passed in, taken before the halt request below. A hart just out
// of reset therefore usually counts as running here, and a later status read shows the halt.
bool RiscvDebugModule::HaltedBy(uint32_t status) {
    if (status & (kAnyunavail | kAnynonexistent)) {
        return false;
    }
    if (status & kAnyhavereset) {
        // A hart that was reset is halted by the query.
        Write(dm::kDmcontrol, HartSelect(kAckhavereset | kDmactive, 0) | kHaltreq);
    }
    return (status & kAllhalted) != 0;
}

// Asks for a halt and polls until it shows, at most kHaltPolls status reads, then withdraws the
// request. The batch handles the usual case of a hart that halts at once.
bool RiscvDebugModule::HaltHart() {
    // The request, the first status read and the clearing write wait for no reply: one batch.
    std::vector<DmiOp> ops{DmiWrite(dm::kDmcontrol, kHaltreq | kDmactive), DmiRead(dm::kDmstatus),
                           DmiWrite(dm::kDmcontrol, kDmactive)};
    const size_t done = Batch(ops);
    const uint32_t status = ops[1].data;
    // A status with a reset flag does not go to HaltedBy here. It is judged after the request has
    // been renewed, so that the acknowledgement it writes is not followed at once by another
    // dmcontrol write.
    if (done == ops.size() && (status & kAnyhavereset) == 0 && HaltedBy(status)) {
        return true;
    }
    // Not halted by that read (or the batch was cut short): the clearing write may have withdrawn
    // the request, so it is made again before the polls.
    if (done != 1) {
        Write(dm::kDmcontrol, kHaltreq | kDmactive);
    }
    bool halted = done >= 2 && HaltedBy(status);
    for (int i = done >= 1 ? 1 : 0; i < kHaltPolls && !halted; ++i) {
        halted = IsHartHalted();
    }
    Write(dm::kDmcontrol, kDmactive);
    return halted;
}

// The hart must be halted first. With step set, success also needs the hart to be halted again,
// since a stepped hart stops after its instruction; without it the resume acknowledgement is
// enough.
bool RiscvDebugModule::ResumeHart(bool step) {
    if (!IsHartHalted()) {
        return false;
    }
    auto acknowledged = [step](uint32_t status) {
        return (status & kAllresumeack) != 0 && (!step || (status & kAllhalted) != 0);
    };
    // The request, the first status read and the clearing write wait for no reply: one batch
    // (clearing resumereq withdraws nothing: the request acts when it is written). The poll's
    // pause follows it, so the hart runs as long as before the first look.
    std::vector<DmiOp> ops{DmiWrite(dm::kDmcontrol, kResumereq | kDmactive), DmiRead(dm::kDmstatus),
                           DmiWrite(dm::kDmcontrol, kDmactive)};
    const size_t done = Batch(ops);
    platform::SleepMs(kPollMs);
    if (done == 1) {
        return false;  // the status read failed
    }
    // Two accesses done means that the status arrived but the clearing write did not, so that
    // write is made up for before returning.
    if (done >= 2 && acknowledged(ops[1].data)) {
        if (done < ops.size()) {
            Write(dm::kDmcontrol, kDmactive);
        }
        return true;
    }
    uint32_t status = 0;
    for (int i = 1; i < kResumePolls; ++i) {
        platform::SleepMs(kPollMs);
        if (!Read(dm::kDmstatus, status)) {
            return false;
        }
        if (acknowledged(status)) {
            Write(dm::kDmcontrol, kDmactive);
            return true;
        }
    }
    // The polls ran out. A plain resume then fails, while a step whose hart did not stop by itself
    // is ended by a halt request, and that request decides the result.
    Write(dm::kDmcontrol, kDmactive);
    if (!Read(dm::kDmstatus, status) || !step) {
        return false;
    }
    return HaltHart();
}

// Hart reset is an optional feature, so the bit is read back after it is set. If it did not stick,
// the reset of the whole system through ndmreset is used. The memory writes that follow do not
// affect the result; the reset flag in dmstatus decides. It is not acknowledged here, so the next
// HaltedBy finds it and requests a halt.
bool RiscvDebugModule::ResetHart() {
    Write(dm::kDmcontrol, ReadOrZero(dm::kDmcontrol) | kHartreset | kDmactive);
    const uint32_t control = ReadOrZero(dm::kDmcontrol);
    if (control & kHartreset) {
        // Release the hart reset again, so the hart leaves reset.
        Write(dm::kDmcontrol, (control & ~kHartreset) | kDmactive);
    } else {
        const uint32_t asserted = (control & ~kHartreset) | kNdmreset | kSetresethaltreq;
        Write(dm::kDmcontrol, asserted);
        Write(dm::kDmcontrol, (asserted & ~kNdmreset) | kClrresethaltreq);
    }
    WriteMemoryWord(kResetKeyAddress, 32, kResetKey);
    WriteMemoryWord(kResetCommandAddress, 32, 1);
    platform::SleepMs(kPollMs);
    uint32_t status = 0;
    return Read(dm::kDmstatus, status) && (status & kAllhavereset) != 0;
}

// Returns how many accesses from the front were done, 0 without a DMI object. Callers use the
// count to tell which step was reached.
size_t RiscvDebugModule::Batch(std::span<DmiOp> ops) {
    Riscv_CustomProtocol* dmi = session_.riscv.dmiObject.get();
    return dmi == nullptr ? 0 : dmi->DmiBatch(ops, DmiBatchRule{});
}

// readsMade counts abstractcs reads the caller already made, so they come off the same limit: with
// 1, up to 4094 more follow. On true, abstractcs holds the idle status and its cmderr can be
// judged.
bool RiscvDebugModule::WaitNotBusy(uint32_t& abstractcs, uint32_t readsMade) {
    for (uint32_t i = readsMade; i < kBusyPolls; ++i) {
        if (!Read(dm::kAbstractcs, abstractcs)) {
            return false;
        }
        if ((abstractcs & kAbstractBusy) == 0) {
            return true;
        }
    }
    return false;
}

// Runs one command to its end: true means that it was taken, finished and left cmderr at 0. The
// set-up writes go in front because the command takes its arguments from the data registers when
// it starts.
bool RiscvDebugModule::ExecuteAbstractCommand(uint32_t command, std::initializer_list<DmiOp> setup) {
    // The set-up writes, the command and the first abstractcs read wait for no reply: one batch.
    std::vector<DmiOp> ops(setup);
    ops.push_back(DmiWrite(dm::kCommand, command));
    ops.push_back(DmiRead(dm::kAbstractcs));
    const size_t done = Batch(ops);
    // The command itself was not sent, so there is no status to judge.
    if (done < setup.size()) {
        return false;
    }
    uint32_t abstractcs = done == ops.size() ? ops.back().data : 0;
    if (done == ops.size() && ((abstractcs & kAbstractBusy) == 0 || WaitNotBusy(abstractcs, 1)) &&
        (abstractcs & kCmderrMask) == 0) {
        return true;
    }
    // The cmderr bits are cleared by writing ones to them. While they are set the module starts no
    // further command, so an error left standing would make the next call fail too.
    Write(dm::kAbstractcs, abstractcs & kCmderrMask);
    return false;
}

// A null destination runs the transfer and skips fetching data0, which tells whether the register
// can be read.
bool RiscvDebugModule::ReadRegisterAbstract(uint32_t* destination, uint32_t regno, uint32_t size) {
    if (!ExecuteAbstractCommand(AccessRegisterCommand(regno, size, kRegTransfer))) {
        return false;
    }
    return destination == nullptr || Read(dm::kData0, *destination);
}

bool RiscvDebugModule::WriteRegisterAbstract(uint32_t value, uint32_t regno, uint32_t size) {
    return ExecuteAbstractCommand(AccessRegisterCommand(regno, size, kRegTransfer | kRegWrite),
                                  {DmiWrite(dm::kData0, value)});
}

// The address goes in data1 and the value comes back in data0. data0 is read only after the
// command succeeded, as before that it may hold an older value.
bool RiscvDebugModule::ReadMemoryWord(uint32_t address, uint32_t size, uint32_t& destination) {
    return ExecuteAbstractCommand(AccessMemoryCommand(size, 0), {DmiWrite(dm::kData1, address)}) &&
           Read(dm::kData0, destination);
}

bool RiscvDebugModule::WriteMemoryWord(uint32_t address, uint32_t size, uint32_t value) {
    return ExecuteAbstractCommand(AccessMemoryCommand(size, kMemWrite),
                                  {DmiWrite(dm::kData1, address), DmiWrite(dm::kData0, value)});
}

// Ends a block in a fixed order: wait for the last command, judge cmderr, switch auto-execution
// off, then run the caller's access. A firstRead without a value means that no status has been
// read yet. The access in then is sent only after a clean block, and its result is copied back
// only when both accesses were done.
bool RiscvDebugModule::FinishBlock(bool blockOk, DmiOp* then, std::optional<uint32_t> firstRead) {
    // The last auto-executed command may still run: wait for it before judging cmderr.
    uint32_t abstractcs = firstRead.value_or(0);
    const bool settled =
        (firstRead && (abstractcs & kAbstractBusy) == 0) || WaitNotBusy(abstractcs, firstRead ? 1 : 0);
    const bool clean = settled && (abstractcs & kCmderrMask) == 0;
    std::vector<DmiOp> ops{DmiWrite(dm::kAbstractauto, 0)};
    if (clean && blockOk && then != nullptr) {
        ops.push_back(*then);  // the caller's next access rides behind the abstractauto write
    }
    const size_t done = Batch(ops);
    if (clean) {
        if (ops.size() == 2 && done == 2) {
            *then = ops[1];
        }
        return blockOk && done == ops.size();
    }
    Write(dm::kAbstractcs, kCmderrMask);
    return false;
}

// The first command puts word 0 in data0. For four words, three data0 reads return words 0 to 2
// and start the commands for words 1 to 3. Word 3 is then read with auto-execution off, since an
// ordinary read would start a fifth command beyond the block. A block of one word skips the middle
// part. On failure, words may be partly filled.
bool RiscvDebugModule::ReadMemoryBlock(uint32_t address, std::span<uint32_t> words) {
    Riscv_CustomProtocol* dmi = session_.riscv.dmiObject.get();
    if (dmi == nullptr || words.empty()) {
        return false;
    }
    if (!ExecuteAbstractCommand(AccessMemoryCommand(32, kMemPostincrement),
                                {DmiWrite(dm::kAbstractauto, 1), DmiWrite(dm::kData1, address)})) {
        Write(dm::kAbstractauto, 0);
        return false;
    }
    // Each data0 read hands over one word and runs the command for the next.
    std::optional<uint32_t> abstractcs;
    const bool blockOk = RunBlock(nullptr, words.first(words.size() - 1), kDmiOpRead, abstractcs);
    DmiOp last = DmiRead(dm::kData0);
    if (!FinishBlock(blockOk, &last, abstractcs)) {
        return false;
    }
    words.back() = last.data;
    return true;
}

// The first word goes by an ordinary command, which sets the command that auto-execution repeats.
// Auto-execution comes on only after that, so the data0 write of the set-up starts nothing; from
// then on a word written to data0 is stored at the next address.
bool RiscvDebugModule::WriteMemoryBlock(uint32_t address, std::span<const uint32_t> words) {
    Riscv_CustomProtocol* dmi = session_.riscv.dmiObject.get();
    if (dmi == nullptr || words.empty()) {
        return false;
    }
    if (!ExecuteAbstractCommand(AccessMemoryCommand(32, kMemWrite | kMemPostincrement),
                                {DmiWrite(dm::kData1, address), DmiWrite(dm::kData0, words[0])})) {
        Write(dm::kAbstractauto, 0);
        return false;
    }
    // RunBlock takes a writable span because reads fill it, so the words to write are copied.
    std::vector<uint32_t> rest(words.begin() + 1, words.end());
    const DmiOp autoOn = DmiWrite(dm::kAbstractauto, 1);
    std::optional<uint32_t> abstractcs;
    const bool blockOk = RunBlock(&autoOn, rest, kDmiOpWrite, abstractcs);
    return FinishBlock(blockOk, nullptr, abstractcs);
}

// Moves words through data0 with auto-execution on. True means that the words went through, not
// that their commands succeeded; FinishBlock finds that out. abstractcs stays empty when no status
// was read, which makes FinishBlock read it itself.
bool RiscvDebugModule::RunBlock(const DmiOp* before, std::span<uint32_t> words, uint32_t op,
                                std::optional<uint32_t>& abstractcs) {
    Riscv_CustomProtocol& dmi = *session_.riscv.dmiObject;
    if (!dmi.BatchesBlocks()) {
        if (before != nullptr) {
            Write(before->address, before->data);
        }
        return words.empty() || dmi.DmiBlockAccess(dm::kData0, words, op) == 1;
    }
    // One batch: the write in front, the words, and the first abstractcs read of the block's end.
    std::vector<DmiOp> ops;
    if (before != nullptr) {
        ops.push_back(*before);
    }
    const size_t first = ops.size();
    for (uint32_t word : words) {
        ops.push_back({dm::kData0, op, op == kDmiOpWrite ? word : 0});
    }
    ops.push_back(DmiRead(dm::kAbstractcs));
    const size_t done = dmi.DmiBatch(ops, DmiBatchRule{false, false});
    for (size_t i = first; i < std::min(done, first + words.size()) && op == kDmiOpRead; ++i) {
        words[i - first] = ops[i].data;
    }
    if (done == ops.size()) {
        abstractcs = ops.back().data;
    }
    // The status read does not count. With one write in front and three words, four accesses done
    // is enough, even though the batch has five.
    return done >= first + words.size();
}

// Runs fence.i on the hart from the program buffer; no register is transferred. The second word is
// the ebreak that returns control to the debug module, or a plain fence where the module has an
// implicit ebreak behind the buffer.
bool RiscvDebugModule::RunFence() {
    const uint32_t end = session_.riscv.impebreak ? kFence : kEbreak;
    return ExecuteAbstractCommand(AccessRegisterCommand(0, 32, kRegPostexec),
                                  {DmiWrite(dm::kProgbuf0, kFenceI), DmiWrite(dm::kProgbuf1, end)});
}

// Gives the bytes of the next block, in whole words. A HID write stops at the next 1024-byte
// boundary: at 0x200003F0 with 100 bytes left, 16 go first and the other 84 in the next block.
// WalkMemory asks with at least 4 bytes left and a word-aligned address, so a write block is never
// empty.
size_t RiscvDebugModule::BlockChunk(uint32_t address, size_t left, bool write) const {
    const size_t whole = left & ~size_t{3};
    if (session_.exchange != nullptr && session_.exchange->IsBulk()) {
        return std::min(whole, kBulkDmiBlockBytes);
    }
    const size_t room = write ? kHidWritePage - (address & (kHidWritePage - 1))
                              : kHidReadWindow - (address & kHidReadWindowMask);
    return std::min(whole, room);
}

namespace {

// The steps of ReadMem and WriteMem over `length` bytes: a byte to reach an even address, a
// halfword to reach a word, word blocks, then a halfword and a byte for what is left.
// `single(size bits, offset)` and `block(offset, bytes)` do one access; `address` moves past
// every byte transferred.
template <typename Single, typename Block, typename Chunk>
bool WalkMemory(uint32_t& address, size_t length, Single single, Block block, Chunk chunkAt) {
    size_t at = 0;
    // Offset and address move together and only after a success, so after a failure the address
    // names the first byte of the step that failed.
    auto step = [&](bool ok, size_t bytes) {
        if (ok) {
            at += bytes;
            address += static_cast<uint32_t>(bytes);
        }
        return ok;
    };
    // Ten bytes at 0x1001 go as a byte, a halfword at 0x1002, a word at 0x1004, a halfword at
    // 0x1008 and a byte at 0x100A. A length of 0 makes no access and succeeds.
    if ((address & 1) && length - at > 0 && !step(single(8, at), 1)) {
        return false;
    }
    if ((address & 2) && length - at > 1 && !step(single(16, at), 2)) {
        return false;
    }
    while (length - at > 3) {
        const size_t chunk = chunkAt(address, length - at);
        if (!step(block(at, chunk), chunk)) {
            return false;
        }
    }
    if (length - at > 1 && !step(single(16, at), 2)) {
        return false;
    }
    return length - at == 0 || step(single(8, at), 1);
}

}  // namespace

bool RiscvDebugModule::ReadMem(uint32_t& address, std::span<uint8_t> buffer) {
    // Both lambdas use address by reference, and WalkMemory moves it between their calls, so it
    // matches the offset at.
    auto single = [&](uint32_t size, size_t at) {
        uint32_t value = 0;
        if (!ReadMemoryWord(address, size, value)) {
            return false;
        }
        for (uint32_t i = 0; i < size / 8; ++i) {
            buffer[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return true;
    };
    auto block = [&](size_t at, size_t bytes) {
        std::vector<uint32_t> words(bytes / 4);
        if (!ReadMemoryBlock(address, words)) {
            return false;
        }
        for (size_t i = 0; i < words.size(); ++i) {
            PutLeWord(buffer.subspan(at + 4 * i, 4), words[i]);
        }
        return true;
    };
    return WalkMemory(address, buffer.size(), single, block,
                      [&](uint32_t a, size_t left) { return BlockChunk(a, left, false); });
}

// The fence follows word blocks only: a write made up of single accesses leaves fenceAfterWrite
// set for a later one.
bool RiscvDebugModule::WriteMem(uint32_t& address, std::span<const uint8_t> buffer) {
    bool blockWritten = false;
    auto single = [&](uint32_t size, size_t at) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < size / 8; ++i) {
            value |= static_cast<uint32_t>(buffer[at + i]) << (8 * i);
        }
        return WriteMemoryWord(address, size, value);
    };
    auto block = [&](size_t at, size_t bytes) {
        std::vector<uint32_t> words(bytes / 4);
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = LeWord(buffer.subspan(at + 4 * i, 4));
        }
        const bool written = WriteMemoryBlock(address, words);
        blockWritten = blockWritten || written;
        return written;
    };
    if (!WalkMemory(address, buffer.size(), single, block,
                    [&](uint32_t a, size_t left) { return BlockChunk(a, left, true); })) {
        return false;
    }
    // The fence makes the written code visible to instruction fetch: once, after the last access.
    if (blockWritten && session_.fenceAfterWrite) {
        // Cleared before the fence runs, so one request leads to one attempt, and a failed fence
        // is reported but not repeated by the next write.
        session_.fenceAfterWrite = false;
        return RunFence();
    }
    return true;
}

}  // namespace qz::probe
