// Memory, CPU, debug-port and JTAG commands.
#include "cli/arguments.h"
#include "cli/command_runner.h"
#include "cli/command_table.h"
#include "cli/progress_timer.h"
#include "platform/sleep.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace qz::cli {
namespace {

// CompareBits reads the target at most this many times before it reports a mismatch. It adds no
// delay between reads, so the total wait depends on how fast the library reads.
constexpr int kCmpReads = 30;
constexpr uint32_t kSleepSliceMs = 100;  // a long `sleep` still sees the close handler

// Builds the value from the highest byte down, so the result does not depend on the host's byte
// order: bytes 78 56 34 12 with n = 4 give 0x12345678. n may be at most 4, since further bytes
// would shift the upper ones out.
uint32_t LittleEndian(const uint8_t* p, size_t n) {
    uint32_t value = 0;
    for (size_t i = n; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

}  // namespace

// Fetches the whole block with one library read, then formats it as rows of hex items. The count
// is in items, not bytes: mem32 with count 10 (hex) reads 16 items, or 64 bytes, and prints four
// rows. Any code other than kMem16 and kMem32 means single bytes.
bool CommandRunner::ReadMemory(const std::vector<std::string>& w, int code) {
    const size_t itemSize = code == kMem16 ? 2 : code == kMem32 ? 4 : 1;
    if (w.size() != 3) {
        PrintSyntax(code);
        return false;
    }
    const uint32_t address = HexToU32(w[1]);
    const int32_t count = HexToI32(w[2]);
    // A zero or negative count succeeds without touching the target or printing.
    if (count <= 0)
        return true;
    // The product needs 64 bits because the library takes its length as int32_t. For mem32,
    // 0x1FFFFFFF items still fit, while 0x20000000 items make 2^31 bytes, one more than the limit,
    // and are refused.
    const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(itemSize);
    if (bytes > std::numeric_limits<int32_t>::max()) {
        PrintSyntax(code);
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!buffer) {
        out_.Write("Fail to apply memory space. ");
        out_.Write("Could not read memory.\n");
        return false;
    }
    int32_t length = static_cast<int32_t>(bytes);
    const int ok = lib_.Read(buffer.get(), address, &length);
    EndDotLine(state_.LongWriteFlag, out_);
    if (!ok) {
        PrintStateError();
        out_.Write("Could not read memory.\n");
        return false;
    }
    // The library may change length, so it is clamped to the buffer before it bounds the loop. The
    // division then drops an incomplete last item: 7 bytes read as 32-bit items show only one.
    const size_t got = static_cast<size_t>(std::clamp<int64_t>(length, 0, bytes));
    const size_t items = got / itemSize;
    const size_t perRow = 16 / itemSize;
    std::string text;
    for (size_t i = 0; i < items; ++i) {
        // A row covers 16 bytes: 16, 8 or 4 items. The line break goes in front of every row but
        // the first, and the last row gets its own after the loop.
        if (i % perRow == 0) {
            if (i != 0)
                text += "\n";
            text += Format("%08X =", static_cast<uint32_t>(address + i * itemSize));
        }
        const uint32_t value = LittleEndian(buffer.get() + i * itemSize, itemSize);
        text += itemSize == 1   ? Format(" %02X", value)
                : itemSize == 2 ? Format(" %04X", value)
                                : Format(" %08X", value);
    }
    text += "\n";
    // The dump goes out as a single text, so progress dots from the timer cannot land in the
    // middle of it.
    out_.Write(text);
    return true;
}

bool CommandRunner::WriteMemory(const std::vector<std::string>& w, int code) {
    const int n = code == kW1 ? 1 : code == kW2 ? 2 : 4;
    if (w.size() != 3) {
        PrintSyntax(code);
        return false;
    }
    const uint32_t address = HexToU32(w[1]);
    // The limit is two hex digits per byte: 2, 4 or 8 digits for w1, w2 and w4.
    const uint32_t value = HexPrefixToU32(w[2], static_cast<size_t>(n) * 2);
    // Lowest byte first: 0x1234 becomes 34 12 00 00. All four bytes are filled, but the library is
    // given n as the length.
    char data[4];
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    int result;
    // The flash type reported for this address range picks the route: type 2 is downloaded,
    // anything else is written directly. Both routes share the result handling below.
    if (lib_.GetDownloadFlashType(address, n) == 2) {
        result = lib_.Download(data, address, n, 1);
    } else {
        int32_t length = n;
        result = lib_.Write(data, address, &length, 0);
    }
    EndDotLine(state_.LongWriteFlag, out_);
    if (result == 1) {
        if (n == 1)
            out_.Print("Writing %02X --> %08X\n", value, address);
        if (n == 2)
            out_.Print("Writing %04X --> %08X\n", value, address);
        if (n == 4)
            out_.Print("Writing %08X --> %08X\n", value, address);
        return true;
    }
    // Result 2 also counts as success, but reports the flash page holding the address instead of
    // echoing the value.
    if (result == 2) {
        int32_t pageSize = 0;
        const uint32_t pageStart = lib_.AddressToPageStartAddress(address, &pageSize);
        out_.Print("Flash Download: Page Start Address, 0x%08X, Page Size 0x%08X Bytes\n", pageStart,
                   static_cast<uint32_t>(pageSize));
        return true;
    }
    PrintErrorPrefix();
    out_.Write("Could not write memory.\n");
    PrintFailureCause();
    return false;
}

bool CommandRunner::Erase() {
    // Taken before the part number lookup, so the reported total includes that call as well as the
    // erase.
    const uint32_t start = platform::TickCountMs();
    const char* part = lib_.GetMCUPartNo();
    if (part != nullptr && part[0] != '\0')
        out_.Print("Erasing %s ...\n", part);
    if (lib_.Erasechip()) {
        out_.Print("Erasing done. Total time needed: %.3fs \n", ElapsedSeconds(start));
        return true;
    }
    out_.Write("Fail to erase full chip.\n");
    return false;
}

// Polls one 32-bit word until bits first to last, both inclusive, equal value. The value is
// compared right-aligned: for bits 4 to 7, the word 0x50 shifted by 4 and masked with 0xF matches
// 5. A value wider than the field can never match.
bool CommandRunner::CompareBits(const std::vector<std::string>& w) {
    if (w.size() != 5) {
        PrintSyntax(kCmp);
        return false;
    }
    const uint32_t address = HexToU32(w[1]);
    const uint32_t first = HexToU32(w[2]);
    const uint32_t last = HexToU32(w[3]);
    const uint32_t value = HexToU32(w[4]);
    if (first > 31 || last > 31 || first > last) {
        PrintSyntax(kCmp);
        return false;
    }
    const uint32_t width = last - first + 1;
    // Shifting a 32-bit 1 by 32 is undefined in C++, so the full-width field gets its mask
    // directly.
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    for (int attempt = 0; attempt < kCmpReads; ++attempt) {
        uint8_t word[4] = {};
        int32_t length = 4;
        // A failed read ends the command at once; only a mismatch is retried.
        if (!lib_.Read(word, address, &length)) {
            EndDotLine(state_.LongWriteFlag, out_);
            PrintStateError();
            out_.Print("%08X Bits[%d, %d] != %08X\n", address, static_cast<int>(first),
                       static_cast<int>(last), value);
            return false;
        }
        if (((LittleEndian(word, 4) >> first) & mask) == value) {
            out_.Print("%08X Bits[%d, %d] = %08X\n", address, static_cast<int>(first), static_cast<int>(last),
                       value);
            return true;
        }
    }
    out_.Print("%08X Bits[%d, %d] != %08X\n", address, static_cast<int>(first), static_cast<int>(last),
               value);
    return false;
}

// Success needs both the CPU operation and the register dump. If only the dump fails, the
// completion message has already been printed but the command still returns false.
bool CommandRunner::HaltOrStep(bool step) {
    if (!(step ? lib_.StepCPU() : lib_.HaltCPU())) {
        out_.Write(step ? "Fail to step CPU.\n" : "Fail to halt CPU.\n");
        return false;
    }
    out_.Write(step ? "Step operation completed successfully.\n"
                    : "Halt operation completed successfully.\n");
    char dump[512] = {};
    int length = sizeof dump;
    if (!lib_.GetRegister(dump, &length))
        return false;
    // The dump may fill the buffer without a terminator, so both the reported length and the
    // search for the NUL are bounded by 512, and the shorter one wins.
    const size_t shown =
        std::min(static_cast<size_t>(std::clamp(length, 0, 512)), strnlen(dump, sizeof dump));
    out_.Write(std::string(dump, shown) + "\n");
    return true;
}

bool CommandRunner::SetPc(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSetPc);
        return false;
    }
    const int32_t value = HexToI32(w[1]);
    // Zero returns success without calling the library.
    if (value == 0)
        return true;
    if (lib_.SetPC(value)) {
        out_.Write("PC setting operation completed successfully.\n");
        return true;
    }
    out_.Write("Could not set PC.\n");
    return false;
}

bool CommandRunner::SetRdp(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSetRdp);
        return false;
    }
    // One digit: a longer word ("3F") would reach the library as another level.
    if (w[1].size() != 1 || w[1][0] < '0' || w[1][0] > '3') {
        out_.Write("Please check the rdp level parameters. The level should between 0 and 3 \n");
        return false;
    }
    if (lib_.ConfigReadProtect(HexToI32(w[1]))) {
        out_.Write("Read protect operation completed successfully.\n");
        return true;
    }
    out_.Write("Could not Configure read protect level.\n");
    PrintStateDetailLines();
    return false;
}

// Serves four commands: the code selects the port and the direction, and a write takes one more
// word than a read.
bool CommandRunner::PortRegister(const std::vector<std::string>& w, int code) {
    const bool ap = code == kReadAp || code == kWriteAp;
    const bool write = code == kWriteAp || code == kWriteDp;
    const char* port = ap ? "AP" : "DP";
    if (w.size() != (write ? 3u : 2u)) {
        PrintSyntax(code);
        return false;
    }
    const uint32_t index = HexToU32(w[1]);
    // Index 3 becomes offset 0x0C and 3F becomes 0xFC. The messages show the index, not this
    // offset.
    const int reg = static_cast<int>((index * 4u) & 0xFFu);  // a register index; the library takes its offset
    const uint32_t shownIndex = index & 0xFFu;
    if (write) {
        const uint32_t value = HexToU32(w[2]);
        const int ok = ap ? lib_.WriteAP(reg, value) : lib_.WriteDP(reg, value);
        if (ok) {
            out_.Print("Writing %s register 0x%02X = 0x%08X \n", port, shownIndex, value);
            return true;
        }
        out_.Print("Fail to write %s register.\n", port);
        return false;
    }
    uint32_t value = 0;
    const int ok = ap ? lib_.ReadAP(reg, &value) : lib_.ReadDP(reg, &value);
    if (ok) {
        out_.Print("Reading %s register 0x%02X = 0x%08X \n", port, shownIndex, value);
        return true;
    }
    out_.Print("Fail to read %s register.\n", port);
    return false;
}

bool CommandRunner::SetApSel(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSetApSel);
        return false;
    }
    const int32_t ap = HexToI32(w[1]);
    if (lib_.SelectAP(ap)) {
        // The number is read as hex but shown in decimal, so 10 is reported as AP 16.
        out_.Print("Set AP %d successfully.\n", ap & 0xFF);
        return true;
    }
    out_.Write("Fail to set AP.\n");
    return false;
}

bool CommandRunner::SelectJtagDevice(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSelectJtagDevice);
        return false;
    }
    if (lib_.SelectJtagDevice(static_cast<int>(HexToU32(w[1])))) {
        out_.Write("Select JTAG Device successfully.\n");
        return true;
    }
    out_.Write("Select JTAG Device failed, please check.\n");
    return false;
}

bool CommandRunner::WriteIr(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kWriteIr);
        return false;
    }
    if (lib_.WriteIR(static_cast<int>(HexToU32(w[1])))) {
        out_.Write("Write IR successfully.\n");
        return true;
    }
    out_.Write("Write IR failed.\n");
    return false;
}

// The two arguments use different bases: the data is hex, the bit length decimal.
bool CommandRunner::WriteReadDr(const std::vector<std::string>& w) {
    if (w.size() != 3) {
        PrintSyntax(kWriteReadDr);
        return false;
    }
    const uint32_t tdiValue = HexPrefixToU32(w[1], 8);
    const int32_t bits = DecimalToI32(w[2]);
    // This range also keeps the byte count within the four-byte tdi and tdo arrays.
    if (bits < 1 || bits > 32) {  // the TDI value holds 32 bits
        PrintSyntax(kWriteReadDr);
        return false;
    }
    uint8_t tdi[4];
    for (int i = 0; i < 4; ++i)
        tdi[i] = static_cast<uint8_t>(tdiValue >> (8 * i));
    uint8_t tdo[4] = {};
    if (!lib_.WriteDR(tdi, tdo, bits)) {
        out_.Write("Write DR failed.\n");
        return false;
    }
    std::string text = "Write DR successfully. Read TDO Data:";
    // Rounds up to whole bytes: 8 bits print one byte, 9 bits print two, lowest index first.
    for (int i = 0; i < (bits + 7) / 8; ++i)
        text += Format(" 0x%02X", tdo[i]);
    out_.Write(text + "\n");
    return true;
}

bool CommandRunner::Sleep(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSleep);
        return false;
    }
    const int32_t ms = DecimalToI32(w[1]);
    if (ms < 0) {
        PrintSyntax(kSleep);
        return false;
    }
    // 250 ms is slept as 100, 100 and 50. QuitFlag is checked before each slice, so a quit request
    // waits for at most the current one. An interrupted sleep still prints the full requested time
    // and returns true.
    for (uint32_t left = static_cast<uint32_t>(ms); left > 0 && !state_.QuitFlag;) {
        const uint32_t slice = std::min(left, kSleepSliceMs);
        platform::SleepMs(slice);
        left -= slice;
    }
    out_.Print("Sleep (%d).\n", ms);
    return true;
}

}  // namespace qz::cli
