/*
 * Plays the probe library from memory, so that the shell's commands can run without hardware. Most
 * calls write their name and arguments to log, then ask Fails whether the test wants them refused,
 * and return 1 or 0. The entry is written before that check, so refused calls are counted too.
 * Connect, RecognizeTarget and the disconnect calls share connectState, while the reading, writing
 * and erasing calls share byte arrays for flash, SRAM and option bytes, found through Locate. Some
 * calls also leave a text in state, which GetLastOperationState hands out.
 */
#include "fake_zorlib.h"

#include "cli/console_out.h"

#include <algorithm>
#include <cstring>

namespace qz::cli::testing {

// Flash, option bytes and OTP start as FF, the erased value that Write tests for, and SRAM starts
// as zeros.
FakeZorlib::FakeZorlib()
    : flash(kFlashSize, 0xFF), sram(kSramSize, 0), option(kOptionSize, 0xFF), otp(kOtpSize, 0xFF) {
    option[0] = 0xA5;
    option[1] = 0x5A;
    // One access port is present. The connect command prints columns 0, 2 and 4 of its row as IDR,
    // CPUID and access, so the expected texts of the tests depend on these values.
    apTable.count = 1;
    apTable.entries[0][0] = 0x24770011;
    apTable.entries[0][2] = 0x410FC241;
    apTable.entries[0][4] = 1;
}

// Counts entries that begin with the name, so a bare name also matches entries with arguments. It
// matches longer names as well: "Connect" counts "ConnectByPartNo ..." too, and "Read" counts
// "ReadAP ...".
size_t FakeZorlib::Count(const std::string& name) const {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& entry) {
        return entry.compare(0, name.size(), name) == 0;
    }));
}

// The name serves as log entry, as failure key and as the start of the state text, so "ResetCPU"
// leaves "ResetCPU failed." or "ResetCPU successfully.".
int FakeZorlib::Simple(const std::string& name) {
    log.push_back(name);
    if (Fails(name)) {
        state = name + " failed.";
        return 0;
    }
    state = name + " successfully.";
    return 1;
}

// Turns a target address into a pointer into one of the arrays, or nullptr unless the whole range
// lies within a single one. Callers can then copy size bytes without a further check.
uint8_t* FakeZorlib::Locate(uint32_t address, uint32_t size) {
    const auto inside = [&](uint32_t base, size_t length) {
        // The sums are made in 64 bits because a 32-bit sum could wrap: FFFFFFFF + 2 would become
        // 1 and seem to lie below the end.
        return address >= base &&
               static_cast<uint64_t>(address) + size <= static_cast<uint64_t>(base) + length;
    };
    if (inside(kFlashBase, flash.size()))
        return flash.data() + (address - kFlashBase);
    if (inside(kSramBase, sram.size()))
        return sram.data() + (address - kSramBase);
    if (inside(kOptionBase, option.size()))
        return option.data() + (address - kOptionBase);
    return nullptr;
}

int FakeZorlib::Init() {
    log.push_back("Init");
    // Reset before the failure check, so a refused Init also leaves the fake disconnected.
    connectState = 0;
    return Fails("Init") ? 0 : 1;
}

int FakeZorlib::UnInit() {
    log.push_back("UnInit");
    return Fails("UnInit") ? 0 : 1;
}

// The texts are copied with their closing zero byte into a member, so the pointers handed out stay
// valid until the next call rebuilds it. They are taken in a second loop, once the container has
// stopped growing.
int FakeZorlib::GetDeviceCount(const char** out) {
    serialTexts_.clear();
    for (const std::string& s : serials)
        serialTexts_.emplace_back(s.c_str(), s.c_str() + s.size() + 1);
    for (size_t i = 0; i < serialTexts_.size() && i < 20; ++i)
        out[i] = serialTexts_[i].data();
    return static_cast<int>(serials.size());
}

// A test can refuse every serial with the plain key, or a single one with the key "SelectUSBDevice
// " followed by that serial.
int FakeZorlib::SelectUSBDevice(const char* text) {
    log.push_back(std::string("SelectUSBDevice ") + text);
    return Fails("SelectUSBDevice") || Fails(std::string("SelectUSBDevice ") + text) ? 0 : 1;
}

// Gives the first serial in the list, whichever one was selected before.
const char* FakeZorlib::GetCurDeviceSN() {
    return serials.empty() ? nullptr : serials[0].c_str();
}

int FakeZorlib::SetInterface(int wire) {
    log.push_back("SetInterface " + std::to_string(wire));
    return 1;
}

int FakeZorlib::SetSpeed(int kHz) {
    log.push_back("SetSpeed " + std::to_string(kHz));
    return 1;
}

// The pointer refers to the text inside state, so it must be used before another call changes that
// text.
const char* FakeZorlib::GetLastOperationState() {
    return state.empty() ? nullptr : state.c_str();
}

int FakeZorlib::Connect() {
    log.push_back("Connect");
    // The two keys stand for different failures: "ConnectProbe" leaves connectState at -1,
    // "Connect" leaves it at 0. If both are set, "ConnectProbe" decides the state and the text.
    if (Fails("Connect") || Fails("ConnectProbe")) {
        connectState = Fails("ConnectProbe") ? -1 : 0;
        state = Fails("ConnectProbe") ? "Connection failed." : "Fail to initialize MCU.";
        return 0;
    }
    connectState = 1;
    state = "Connection successful.";
    return 1;
}

int FakeZorlib::RecognizeTarget() {
    log.push_back("RecognizeTarget");
    if (Fails("RecognizeTargetUnsupported")) {  // as the library lets a chip of no served series go
        state = "The series of QZ32100C128 is not supported.";
        connectState = 0;
        return 0;
    }
    // connectState is left as it was, so after a good Connect it is still 1 and the session can go
    // on with a part number given by hand.
    if (Fails("RecognizeTarget")) {
        state = "Can not match the MCU Part No.";
        return 0;
    }
    connectState = 3;
    return 1;
}

int FakeZorlib::CheckByPartNo(const char* part) {
    log.push_back(std::string("CheckByPartNo ") + part);
    return Fails("CheckByPartNo") ? 0 : 1;
}

// On success the part becomes the current one, which later output names. A refusal changes neither
// partNo nor connectState.
int FakeZorlib::ConnectByPartNo(const char* part) {
    log.push_back(std::string("ConnectByPartNo ") + part);
    if (Fails("ConnectByPartNo"))
        return 0;
    partNo = part;
    connectState = 1;
    return 1;
}

int FakeZorlib::DisConnect() {
    log.push_back("DisConnect");
    if (Fails("DisConnect"))
        return 0;
    connectState = 0;
    return 1;
}

// Needs a connectState other than 0 and does not change it; DisConnect is the call that sets it to
// 0.
int FakeZorlib::DisconnectMCU() {
    log.push_back("DisconnectMCU");
    return connectState != 0 && !Fails("DisconnectMCU") ? 1 : 0;
}

int FakeZorlib::Download(const char* data, uint32_t address, int32_t size, int32_t eraseFirst) {
    log.push_back(Format("Download %08X %d %d", address, size, eraseFirst));
    // A size of zero or below gives no target and so fails like an address outside the arrays.
    // This also keeps a negative size from turning into a huge unsigned one.
    uint8_t* target = size > 0 ? Locate(address, static_cast<uint32_t>(size)) : nullptr;
    // failingAddresses is compared with the start address only: a block that starts lower and runs
    // across a listed address still succeeds.
    if (Fails("Download") || failingAddresses.count(address) != 0 || target == nullptr) {
        state = "Programming failed.";
        return 0;
    }
    std::memcpy(target, data, static_cast<size_t>(size));
    state = "Programming successfully.";
    return 1;
}

int FakeZorlib::Write(const char* data, uint32_t address, int32_t* length, int32_t accessMode) {
    log.push_back(Format("Write %08X %d %d", address, *length, accessMode));
    uint8_t* target = *length > 0 ? Locate(address, static_cast<uint32_t>(*length)) : nullptr;
    if (Fails("Write") || failingAddresses.count(address) != 0 || target == nullptr)
        return 0;
    const bool inFlash = address >= kFlashBase && address < kFlashBase + kFlashSize;
    // Must be worked out before the copy below, which overwrites the old bytes. Only the bytes
    // being written count, not the rest of the page.
    const bool blank = std::all_of(target, target + *length, [](uint8_t b) { return b == 0xFF; });
    std::memcpy(target, data, static_cast<size_t>(*length));
    // 2 tells the caller that flash with old contents was rewritten, 1 that the write was a plain
    // one. BEEF written to blank flash gives 1, and 1234 written over it gives 2.
    return inFlash && !blank ? 2 : 1;
}

// The length goes in as the bytes wanted and comes out as the bytes delivered, so callers must
// look at it again after a success.
int FakeZorlib::Read(uint8_t* buffer, uint32_t address, int32_t* length) {
    log.push_back(Format("Read %08X %d", address, *length));
    if (Fails("Read")) {
        state = "Reading failed.";
        return 0;
    }
    int32_t n = *length;
    // A read that starts in flash is cut at the end of flash. With the end at 08010000, 16 bytes
    // from 0800FFF8 become 8.
    if (address >= kFlashBase &&
        address<kFlashBase + kFlashSize&& static_cast<uint64_t>(address) + static_cast<uint64_t>(n)>
                kFlashBase +
            kFlashSize) {
        n = static_cast<int32_t>(kFlashBase + kFlashSize - address);
    }
    if (const uint8_t* source = Locate(address, static_cast<uint32_t>(n))) {
        std::memcpy(buffer, source, static_cast<size_t>(n));
    } else if (n == 4) {
        // A 4-byte read outside the arrays acts as a register being polled. The counter is tested
        // and then lowered, so 3 gives three zeros and readWord from the fourth read on. Reads
        // that Locate can serve do not use it up.
        const uint32_t word = readsUntilWordMatches-- > 0 ? 0 : readWord;
        std::memcpy(buffer, &word, 4);
    } else {
        std::memset(buffer, 0, static_cast<size_t>(n));
    }
    *length = n;
    state = "Reading successfully.";
    return 1;
}

int FakeZorlib::Erasechip() {
    log.push_back("Erasechip");
    if (Fails("Erasechip")) {
        state = "Chip erasing failed.";
        return 0;
    }
    // Only flash is erased; SRAM, option bytes and OTP keep their contents.
    std::fill(flash.begin(), flash.end(), 0xFF);
    state = "Chip erasing successfully.";
    return 1;
}

int FakeZorlib::ErasePage(uint32_t address, int32_t size) {
    log.push_back(Format("ErasePage %08X %d", address, size));
    if (Fails("ErasePage"))
        return 0;
    // Rounds down to the start of the page, so bytes of that page before the address are erased
    // too. The address must lie in flash, because the offset is an unsigned difference from
    // kFlashBase.
    const uint32_t first = (address - kFlashBase) / kPageSize * kPageSize;
    const uint32_t end = std::min<uint32_t>(kFlashSize, address - kFlashBase + static_cast<uint32_t>(size));
    std::fill(flash.begin() + first, flash.begin() + end, 0xFF);
    return 1;
}

// Sorts a range by where it starts and then by where it ends: 0 is within flash, 2 within SRAM. A
// start in the gap between flash and SRAM also gives 3, and a start below flash or beyond SRAM
// gives -1. A negative size counts as 0.
int FakeZorlib::GetDownloadFlashType(uint32_t address, int32_t size) {
    const uint64_t end = static_cast<uint64_t>(address) + static_cast<uint64_t>(std::max(size, 0));
    if (address >= kFlashBase && address < kFlashBase + kFlashSize)
        return end <= kFlashBase + kFlashSize ? 0 : 3;  // 3: runs past the flash
    if (address >= kSramBase && address < kSramBase + kSramSize)
        return end <= kSramBase + kSramSize ? 2 : 4;  // 4: runs past the SRAM
    if (address >= kFlashBase + kFlashSize && address < kSramBase)
        return 3;
    return -1;
}

// Only the exact address is looked up and the size is ignored, so a test has to list the address
// that the caller will ask about.
int FakeZorlib::GetWPStatebyAddress(uint32_t address, int32_t) {
    return protectedAddresses.count(address) ? 1 : 0;
}

uint32_t FakeZorlib::AddressToPageStartAddress(uint32_t address, int32_t* pageSize) {
    *pageSize = kPageSize;
    // Integer division drops the offset within the page: with pages of 400 hex bytes, 08000402
    // becomes 08000400.
    return address / kPageSize * kPageSize;
}

int FakeZorlib::ConfigReadProtect(int level) {
    log.push_back("ConfigReadProtect " + std::to_string(level));
    return Fails("ConfigReadProtect") ? 0 : 1;
}

int FakeZorlib::SetOPTBytes(const char* data, int length) {
    log.push_back("SetOPTBytes " + std::to_string(length));
    if (Fails("SetOPTBytes"))
        return 0;
    // With optionKeepsWrites off the call still reports success but stores nothing, so a later
    // read returns the old bytes. This lets a test check whether a caller compares after writing.
    if (optionKeepsWrites)
        std::memcpy(option.data(), data, static_cast<size_t>(std::min(length, kOptionSize)));
    return 1;
}

int FakeZorlib::GetOPTBytes(char* buffer, int length) {
    log.push_back("GetOPTBytes " + std::to_string(length));
    if (Fails("GetOPTBytes"))
        return 0;
    // At most kOptionSize bytes are copied. If the caller asks for more, the rest of its buffer
    // stays as it was.
    std::memcpy(buffer, option.data(), static_cast<size_t>(std::min(length, kOptionSize)));
    return 1;
}

int FakeZorlib::QZ_GetOneTPBytes(void* buffer, int length) {
    log.push_back("QZ_GetOneTPBytes " + std::to_string(length));
    if (Fails("QZ_GetOneTPBytes"))
        return 0;
    std::memcpy(buffer, otp.data(), static_cast<size_t>(std::min(length, kOtpSize)));
    return 1;
}

int FakeZorlib::QZ_SetOneTPBytes(const void* data, int length) {
    log.push_back("QZ_SetOneTPBytes " + std::to_string(length));
    if (Fails("QZ_SetOneTPBytes"))
        return 0;
    // A later write simply replaces the earlier bytes; the fake does not imitate memory that can
    // be programmed only once.
    std::memcpy(otp.data(), data, static_cast<size_t>(std::min(length, kOtpSize)));
    return 1;
}

int FakeZorlib::SetPC(int value) {
    log.push_back(Format("SetPC %08X", static_cast<uint32_t>(value)));
    return Fails("SetPC") ? 0 : 1;
}

int FakeZorlib::GetRegister(char* buffer, int* length) {
    log.push_back("GetRegister");
    if (Fails("GetRegister"))
        return 0;
    // The length brings in the room in the buffer and takes back the bytes copied, so a short
    // buffer receives the beginning of the dump.
    const int n = std::min(*length, static_cast<int>(registerDump.size()));
    std::memcpy(buffer, registerDump.data(), static_cast<size_t>(n));
    *length = n;
    return 1;
}

// The value is filled in even when the call is refused, so a caller has to go by the return value.
// The log keeps the register number as received, which lets tests see the offset the command
// computed.
int FakeZorlib::ReadDP(int reg, uint32_t* value) {
    log.push_back(Format("ReadDP %02X", static_cast<unsigned>(reg)));
    *value = dpValue;
    return Fails("ReadDP") ? 0 : 1;
}

int FakeZorlib::WriteDP(int reg, uint32_t value) {
    log.push_back(Format("WriteDP %02X %08X", static_cast<unsigned>(reg), value));
    return Fails("WriteDP") ? 0 : 1;
}

int FakeZorlib::ReadAP(int reg, uint32_t* value) {
    log.push_back(Format("ReadAP %02X", static_cast<unsigned>(reg)));
    *value = 0x24770011;
    return Fails("ReadAP") ? 0 : 1;
}

int FakeZorlib::WriteAP(int reg, uint32_t value) {
    log.push_back(Format("WriteAP %02X %08X", static_cast<unsigned>(reg), value));
    return Fails("WriteAP") ? 0 : 1;
}

int FakeZorlib::SelectAP(int ap) {
    log.push_back("SelectAP " + std::to_string(ap));
    return Fails("SelectAP") ? 0 : 1;
}

int FakeZorlib::SelectJtagDevice(int index) {
    log.push_back("SelectJtagDevice " + std::to_string(index));
    return Fails("SelectJtagDevice") ? 0 : 1;
}

// Reports a chain of one device: the return value is the number of devices, and only the first
// place of each array is filled.
int FakeZorlib::GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) {
    log.push_back("GetJtagDeviceInfo");
    idcodes[0] = 0x4BA00477;
    irLengths[0] = 4;
    return 1;
}

int FakeZorlib::WriteIR(int instruction) {
    // Logged in hex without leading zeros, so the typed 0A appears as "WriteIR A".
    log.push_back(Format("WriteIR %X", static_cast<unsigned>(instruction)));
    return Fails("WriteIR") ? 0 : 1;
}

// Four bytes are logged from tdi and four copied to tdoOut whatever the bit count, so both buffers
// must hold at least four. For 12 bits the caller has to pick out the two bytes that matter.
int FakeZorlib::WriteDR(uint8_t* tdi, uint8_t* tdoOut, int bits) {
    log.push_back(Format("WriteDR %02X%02X%02X%02X %d", tdi[0], tdi[1], tdi[2], tdi[3], bits));
    if (Fails("WriteDR"))
        return 0;
    std::memcpy(tdoOut, tdo, 4);
    return 1;
}

}  // namespace qz::cli::testing
