// File commands: `load` (BIN and Intel HEX), `savebin`, `readopt`, `setopt`, `readotp`,
// `writeotp`, and the HEX programming of image parts.
#include "cli/arguments.h"
#include "cli/command_runner.h"
#include "cli/progress_timer.h"
#include "imagefile/hex2bin.h"
#include "imagefile/image_file.h"
#include "imagefile/parts_overlap.h"
#include "platform/fd_io.h"
#include "platform/sleep.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace qz::cli {
namespace {

// Four bytes for the flash go through Write and five through Download. The erase pass uses the
// same limit, so a part is erased in advance exactly when Download is to program it; change the
// limit in one place only.
constexpr int32_t kSmallestDownload = 5;  // shorter flash writes go through Zorlib_Write
constexpr uint32_t kOptionSettleMs = 100;

// Sorts the library's answer for an address range: 0 and 1 count as flash, 2 as SRAM, and other
// values as neither.
bool IsFlashKind(int kind) {
    return kind == 0 || kind == 1;
}
bool IsSramKind(int kind) {
    return kind == 2;
}

// A number word that means 0 ("0", "00", "0x0"), as opposed to a word that is no number at all.
bool IsZeroNumber(const std::string& word) {
    // The prefix is skipped only when something follows it. "0x0" leaves "0" and is zero; "0x"
    // keeps its x in the test and is not; an empty word fails the size test.
    const size_t digits = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') ? 2 : 0;
    return word.size() > digits && word.find_first_not_of('0', digits) == std::string::npos;
}

std::string UpperExtension(const std::string& name) {
    // The name must have at least three characters, or the subtraction wraps and substr throws.
    // Load calls this only for names longer than three.
    std::string ext = name.substr(name.size() - 3);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// The option-byte block as the library reports it; a part is an option part when it starts in it.
struct OptionBlock {
    uint32_t base = 0;
    int32_t length = 0;

    // Looks at the start of the part only; HoldsWhole looks at its end. With base 0x1000 and
    // length 16, starts from 0x1000 to 0x100F are held and 0x1010 is not. The sum is made in 64
    // bits so that a block near the top of the address space does not wrap, and a length of 0
    // holds nothing.
    bool Holds(const imagefile::ImagePart& part) const {
        return length > 0 && part.start >= base &&
               static_cast<uint64_t>(part.start) <
                   static_cast<uint64_t>(base) + static_cast<uint64_t>(length);
    }
    bool HoldsWhole(const imagefile::ImagePart& part) const {
        return static_cast<uint64_t>(part.start) + part.size <=
               static_cast<uint64_t>(base) + static_cast<uint64_t>(length);
    }
};

// The library takes signed 32-bit sizes, so a larger part is capped rather than turned negative.
int32_t PartSize(const imagefile::ImagePart& part) {
    return static_cast<int32_t>(std::min<uint32_t>(part.size, 0x7FFFFFFF));
}

// The last address, inclusive, for the refusal texts. Start 0x100 with 16 bytes gives 0x10F; a
// size of 0 counts as 1 and gives 0x100 rather than 0xFF. The sum is capped at the highest 32-bit
// address instead of wrapping.
uint32_t PartLast(const imagefile::ImagePart& part) {
    const uint64_t last = static_cast<uint64_t>(part.start) + std::max<uint32_t>(part.size, 1) - 1;
    return static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX));
}

// Whether the pass that erases before programming erases this part's pages.
bool ErasedBeforeProgramming(ZorlibApi& lib, const imagefile::ImagePart& part, const OptionBlock& options) {
    // Must stay in agreement with the choice between Download and Write in ProgramSegments: that
    // pass tells Download not to erase, so a part missed here would be programmed onto flash that
    // still holds old data.
    return !options.Holds(part) && static_cast<int64_t>(part.size) >= kSmallestDownload &&
           IsFlashKind(lib.GetDownloadFlashType(part.start, PartSize(part)));
}

// Every part checked before anything is erased or written, so that a part the chip cannot take
// refuses the whole image with the chip unchanged. Prints the refusal; true when all parts fit.
bool CheckPartsFit(ZorlibApi& lib, ConsoleOut& out, const std::vector<imagefile::ImagePart>& parts,
                   const OptionBlock& options) {
    for (const imagefile::ImagePart& part : parts) {
        if (options.Holds(part)) {
            if (!options.HoldsWhole(part)) {
                out.Print(
                    "The option-byte data 0x%08X to 0x%08X runs past the option bytes (0x%08X to "
                    "0x%08X): nothing was written.\n",
                    part.start, PartLast(part), options.base,
                    options.base + static_cast<uint32_t>(options.length) - 1);
                return false;
            }
            // An option part that fits is done here, because it is written by the option pass and
            // the flash and SRAM rules below do not apply to it.
            continue;
        }
        const int kind = lib.GetDownloadFlashType(part.start, PartSize(part));
        if (!IsFlashKind(kind) && !IsSramKind(kind)) {
            out.Print(
                "The data 0x%08X to 0x%08X lies outside the chip's flash and SRAM: nothing was "
                "written.\n",
                part.start, PartLast(part));
            return false;
        }
        if (ErasedBeforeProgramming(lib, part, options) &&
            lib.GetWPStatebyAddress(part.start, PartSize(part))) {
            out.Write("The download area has write protected!\n");
            return false;
        }
    }
    return true;
}

}  // namespace

bool CommandRunner::SaveFile(const std::string& name, const uint8_t* data, size_t size) {
    // O_TRUNC empties an existing file at once. The callers therefore read the chip first and come
    // here only with complete data, so a failed read leaves an older file as it was.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        out_.Print("Could not create the file %s.\n", name.c_str());
        return false;
    }
    const bool written = qz::platform::WriteAll(fd, data, size);
    // The file is closed whether or not the write succeeded, and the result counts, because some
    // file systems report a write error only at close.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        out_.Print("Could not write the whole file %s.\n", name.c_str());
        return false;
    }
    return true;
}

// Returns a copy, so the text can be compared or printed after later library calls have set
// another one.
std::string CommandRunner::StateText() {
    return HasStateText() ? std::string(lib_.GetLastOperationState()) : std::string();
}

void CommandRunner::NoteLoadFailure(const std::optional<std::string>& before) {
    if (loadFailed_)
        return;
    loadFailed_ = true;
    const std::string now = StateText();
    // If the text was "Erase done" before the call and is still "Erase done" after it, the failed
    // call set none, and an empty string is kept; Load then prints its plain failure line. Without
    // a `before` the current text is always taken.
    loadFailure_ = !before || now != *before ? now : "";
    const char* cause = lib_.GetLastFailureCause();
    loadCause_ = cause != nullptr ? cause : "";
}

bool CommandRunner::Load(const std::vector<std::string>& w) {
    const uint32_t start = platform::TickCountMs();
    // The runner outlives the command, so the notes of an earlier load must be cleared before any
    // path can report a failure.
    loadFailed_ = false;
    loadFailure_.clear();
    loadCause_.clear();
    if (w.size() != 2 && w.size() != 3) {
        PrintSyntax(kLoad);
        return false;
    }
    const std::string name = FileNameArgument(w[1]);
    const std::string ext = name.size() > 3 ? UpperExtension(name) : "";
    if (ext != "BIN" && ext != "HEX") {
        PrintSyntax(kLoad);
        return false;
    }
    // A BIN file is raw bytes and needs an address from the command line, while a HEX file brings
    // its own.
    if (ext == "BIN" && w.size() != 3) {
        out_.Write("Please check the commamd parameters. Syntax: load <filename>, <Addr>\n");
        return false;
    }
    imagefile::FileReadResult file = imagefile::ReadWholeFile(name);
    if (file.status == imagefile::FileReadStatus::NoBuffer)
        out_.Write("Fail to apply memory space. ");
    // The library's state text would be that of an earlier command: name the file's fault.
    const std::string problem = imagefile::FileReadProblem(name, file);
    if (!problem.empty()) {
        out_.Write(problem + "\n");
        return false;
    }
    bool ok = false;
    if (ext == "HEX") {
        imagefile::Hex2Bin reader([this](const std::string& text) { out_.Write(text + "\n"); },
                                  imagefile::HexMessageStyle::Console);
        if (reader.LoadHexFile(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()) != 0) {
            out_.Print("Fail to open the file :%s\n", name.c_str());
            return false;
        }
        const std::vector<imagefile::ImagePart> parts = reader.GetParts();
        // Parts are programmed one after another following a single erase pass, so with two parts
        // on the same bytes the result would depend on their order. The image is refused before
        // the chip is touched.
        if (imagefile::PartsOverlap(parts)) {
            out_.Write("Error: Areas overlap.\n");
            return false;
        }
        ok = ProgramSegments(parts);
    } else {
        const uint32_t address = HexToU32(w[2]);
        if (!FitsItsMemory(address, file.bytes.size()))
            return false;
        out_.Print("Loading binary file...[0x%08X]\n", address);
        ok = WriteBlock(file.bytes.data(), static_cast<int32_t>(file.bytes.size()), address);
    }
    if (ok) {
        out_.Print("Memory write successfully. Total time needed: %.3fs \n", ElapsedSeconds(start));
        return true;
    }
    if (loadFailure_.empty())
        out_.Write("Could not write memory.\n");  // no library text belongs to this failure
    else
        out_.Print("Could not write memory, operation state %s\n", loadFailure_.c_str());
    if (!loadCause_.empty())
        out_.Print("%s\n", loadCause_.c_str());
    return false;
}

bool CommandRunner::FitsItsMemory(uint32_t address, size_t size) {
    const int32_t length = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
    const uint64_t last = uint64_t{address} + size - 1;
    // Asks for the kind of the first byte alone and then for the kind of the whole range. If the
    // flash ends at 0x0800FFFF, 32 bytes at 0x0800FFF0 start in the flash but reach 0x0801000F, so
    // the two answers differ and the load is refused. A start in neither memory is not judged here
    // and goes on to WriteBlock.
    const int startKind = lib_.GetDownloadFlashType(address, 1);
    const int wholeKind = lib_.GetDownloadFlashType(address, length);
    // A range that starts in the flash or the SRAM and does not fit there is written nowhere.
    const char* memory = nullptr;
    if (IsFlashKind(startKind) && !IsFlashKind(wholeKind))
        memory = "flash";
    else if (IsSramKind(startKind) && !IsSramKind(wholeKind))
        memory = "SRAM";
    if (memory == nullptr)
        return true;
    out_.Print("Could not write memory: 0x%08X to 0x%08llX (%zu bytes) runs past the end of the %s.\n",
               address, static_cast<unsigned long long>(last), size, memory);
    return false;
}

// Writes one block for a BIN load. Flash of five bytes or more and SRAM go through Download, the
// rest through Write. A failure is noted for Load before anything else can change the library's
// text.
bool CommandRunner::WriteBlock(const uint8_t* data, int32_t size, uint32_t address) {
    BeginLongWrite(state_.LongWriteFlag, size);
    const int kind = lib_.GetDownloadFlashType(address, size);
    const char* bytes = reinterpret_cast<const char*>(data);
    int result;
    std::optional<std::string> before;  // Download always sets its own text
    if ((IsFlashKind(kind) && size >= kSmallestDownload) || IsSramKind(kind)) {
        result = lib_.Download(bytes, address, size, 1);  // erases the touched flash itself
    } else {
        before = StateText();
        // Write takes the length by pointer and may change it, so it gets a copy.
        int32_t length = size;
        result = lib_.Write(bytes, address, &length, 0);  // sets no text of its own
    }
    EndDotLine(state_.LongWriteFlag, out_);
    if (result == 0) {
        NoteLoadFailure(before);
        // Writes "ERROR: " without a line end; the "Could not write memory" text that Load prints
        // next completes the line.
        PrintErrorPrefix();
    }
    return result != 0;
}

// Writes one option-byte part at its own offset: the whole option image is read, patched and
// written back, so a part that does not start at the option base lands where it belongs. The part
// lies inside the block (checked before anything was written).
bool CommandRunner::WriteOptionPart(const imagefile::ImagePart& part, uint32_t base, int32_t length) {
    out_.Print("Loading binary file...[0x%08X]\n", part.start);
    // Has the full length of the option block, since the library is given the whole block back and
    // not only the bytes of this part.
    std::vector<char> image(static_cast<size_t>(length), '\xFF');
    if (!lib_.GetOPTBytes(image.data(), length)) {
        NoteLoadFailure(std::nullopt);
        out_.Write("Setting option bytes failed!\n");
        return false;
    }
    // With base 0x1000, a part at 0x1004 of 4 bytes has offset 4 and replaces image bytes 4 to 7;
    // the others keep the values just read. The subtraction cannot wrap, because Holds requires a
    // start at or above the base.
    const size_t offset = part.start - base;
    const size_t count = std::min<size_t>(part.size, image.size() - offset);
    std::copy_n(part.data.get(), count, image.begin() + static_cast<std::ptrdiff_t>(offset));
    if (!lib_.SetOPTBytes(image.data(), length)) {
        NoteLoadFailure(std::nullopt);
        out_.Write("Setting option bytes failed!\n");
        return false;
    }
    out_.Write("Setting option bytes successfully!");  // the caller ends the line
    return true;
}

// Works in a fixed order: check all parts, erase, reset, program flash and SRAM, and write the
// option bytes last. Nothing is erased until each part has passed the check, and a failed erase or
// reset ends the load before any programming starts.
bool CommandRunner::ProgramSegments(const std::vector<imagefile::ImagePart>& parts) {
    if (parts.empty()) {
        out_.Write("No data to be downloaded!");
        return false;
    }
    // A negative length from the library becomes 0, with which no part counts as an option part.
    const OptionBlock options{lib_.GetOPTRBaseAdress(), std::max(lib_.GetOPTBytesLength(), 0)};
    if (!CheckPartsFit(lib_, out_, parts, options))
        return false;

    for (const imagefile::ImagePart& part : parts) {  // erase pass
        if (!ErasedBeforeProgramming(lib_, part, options))
            continue;
        // Taken anew for each part, because ErasePage may fail without setting a text and the
        // current one may then belong to an earlier call.
        const std::string before = StateText();
        if (!lib_.ErasePage(part.start, PartSize(part))) {
            NoteLoadFailure(before);
            out_.Write("Erasing failed before programming!\n");
            return false;
        }
    }
    if (!lib_.ResetCPU()) {
        NoteLoadFailure(std::nullopt);
        out_.Write("Reset MCU failed after erasing!");
        return false;
    }
    bool allWritten = true;
    for (const imagefile::ImagePart& part : parts) {  // program pass; a failing part does not stop it
        // Tested between parts, so a part already begun is finished before the loop ends.
        if (state_.QuitFlag)                          // closing: the parts left are not started
            break;
        BeginLongWrite(state_.LongWriteFlag, part.size);
        if (options.Holds(part))
            continue;
        out_.Print("Loading binary file...[0x%08X]\n", part.start);
        const int32_t size = PartSize(part);
        const int kind = lib_.GetDownloadFlashType(part.start, size);
        const char* bytes = reinterpret_cast<const char*>(part.data.get());
        int result;
        std::optional<std::string> before;  // Download always sets its own text
        if ((IsFlashKind(kind) && size >= kSmallestDownload) || IsSramKind(kind)) {
            // The last argument is 0 here and 1 in WriteBlock. Erasing again at this point could
            // wipe data of another part that was just programmed into the same page.
            result = lib_.Download(bytes, part.start, size, 0);  // the pages are erased already
        } else {
            before = StateText();
            int32_t length = size;
            result = lib_.Write(bytes, part.start, &length, 0);  // sets no text of its own
        }
        if (result == 0) {
            NoteLoadFailure(before);
            allWritten = false;
        }
    }
    // Comes before the option pass, so a program that is closing does not start changing option
    // bytes after an incomplete image.
    if (state_.QuitFlag) {  // closing: neither the parts left nor the option bytes are written
        EndDotLine(state_.LongWriteFlag, out_);
        return false;
    }
    bool optionLineOpen = false;  // "Setting option bytes successfully!" waits for its line end
    // Each call reads the option block again before patching it, so several option parts are
    // applied one on top of the other instead of each overwriting the block with its own bytes
    // alone.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {  // option pass
        if (!options.Holds(*it))
            continue;
        // WriteOptionPart leaves its success line open, so the line is ended here only when
        // another option part follows.
        if (optionLineOpen)
            out_.Write("\n");
        if (!WriteOptionPart(*it, options.base, options.length)) {
            EndDotLine(state_.LongWriteFlag, out_);
            return false;
        }
        optionLineOpen = true;
    }
    // The end of the dot line, when one is open, also ends the last option line.
    if (optionLineOpen && !state_.LongWriteFlag)
        out_.Write("\n");
    EndDotLine(state_.LongWriteFlag, out_);
    if (!allWritten)
        PrintErrorPrefix();
    return allWritten;
}

bool CommandRunner::SaveBin(const std::vector<std::string>& w) {
    const uint32_t start = platform::TickCountMs();
    if (w.size() != 4) {
        PrintSyntax(kSaveBin);
        return false;
    }
    const std::string name = FileNameArgument(w[1]);
    const uint32_t address = HexToU32(w[2]);
    const int32_t count = HexToI32(w[3]);
    // Tells a real zero from a bad word: "0x0" gets the message about the size, while a word that
    // is no number, or a count below 1 for another reason, gets the syntax text below.
    if (count == 0 && IsZeroNumber(w[3])) {
        out_.Write("Could not read memory: the size is 0.\n");
        return false;
    }
    if (count < 1) {
        PrintSyntax(kSaveBin);
        return false;
    }
    // The nothrow form returns null for a size that cannot be had, so a very large count ends in a
    // message and not in an exception.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(count)]);
    if (!buffer) {
        out_.Write("Fail to apply memory space. ");
        out_.Write("Could not read memory.\n");
        return false;
    }
    out_.Print("Opening binary file for writing... [%s]\n", name.c_str());
    BeginLongWrite(state_.LongWriteFlag, count);
    // Read takes the length by pointer and may lower it, so the count asked for is kept apart for
    // the comparison after the file is saved.
    int32_t length = count;
    const int ok = lib_.Read(buffer.get(), address, &length);
    EndDotLine(state_.LongWriteFlag, out_);
    if (!ok) {
        PrintStateError();
        out_.Write("Could not read memory.\n");
        return false;
    }
    // Keeps the file size within the buffer whatever length comes back. If 4096 bytes were asked
    // and the library returns 1024, the file gets 1024 bytes and the last message names both
    // numbers; the command still succeeds.
    const int32_t saved = std::clamp(length, 0, count);
    if (!SaveFile(name, buffer.get(), static_cast<size_t>(saved)))
        return false;
    out_.Print("Memory read successfully. Total time needed: %.3fs \n", ElapsedSeconds(start));
    if (saved < count) {  // the library cut the read at the end of the memory it started in
        // Only the first byte is asked, because the range as a whole ran past the memory and would
        // not name it.
        const int kind = lib_.GetDownloadFlashType(address, 1);
        out_.Print("The read stopped at the %s end: %d of the %d bytes asked were written to the file.\n",
                   IsSramKind(kind)    ? "SRAM"
                   : IsFlashKind(kind) ? "flash"
                                       : "memory",
                   saved, count);
    }
    return true;
}

bool CommandRunner::ReadOpt(const std::vector<std::string>& w) {
    const uint32_t start = platform::TickCountMs();
    if (w.size() != 2) {
        PrintSyntax(kReadOpt);
        return false;
    }
    const int n = lib_.GetOPTBytesLength();
    out_.Print("Opening binary file for writing... [%s]\n", w[1].c_str());
    // A negative length is raised to 0 first, since as a size_t it would become a huge allocation;
    // the test below then refuses 0 and less without calling the library.
    std::vector<char> buffer(static_cast<size_t>(std::max(n, 0)));
    if (n <= 0 || !lib_.GetOPTBytes(buffer.data(), n)) {
        out_.Write("Getting option bytes failed.\n");
        return false;
    }
    if (!SaveFile(w[1], reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size()))
        return false;
    out_.Print("Getting option bytes successfully. Total time needed: %.3fs \n", ElapsedSeconds(start));
    return true;
}

// Halts the CPU, writes the bytes, reads them back to compare, and only then resets the chip so
// that they take effect. Each step depends on the one before, and a failure at any of them ends
// the command with the chip not reset by this method, except when the reset call itself fails.
bool CommandRunner::SetOpt(const std::vector<std::string>& w) {
    const uint32_t start = platform::TickCountMs();
    if (w.size() != 2) {
        PrintSyntax(kSetOpt);
        return false;
    }
    const imagefile::FileReadResult file = imagefile::ReadWholeFile(w[1]);
    if (file.status == imagefile::FileReadStatus::NoBuffer)
        out_.Write("Setting option bytes failed. ");
    // The library takes the length as an int, so an empty file or one above that range is refused
    // before the CPU is halted.
    if (file.status != imagefile::FileReadStatus::Ok || file.bytes.empty() ||
        file.bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        out_.Write("Setting option bytes failed. \n");
        return false;
    }
    if (!lib_.HaltCPU()) {
        out_.Write("Setting option bytes failed. \n");
        return false;
    }
    out_.Write("Loading binary file...\n");
    const int length = static_cast<int>(file.bytes.size());
    bool ok = lib_.SetOPTBytes(reinterpret_cast<const char*>(file.bytes.data()), length) != 0;
    // Copied at once, before another library call can replace it, and only when the write itself
    // failed. A failed read-back leaves it empty, so no detail lines are printed for that case.
    const std::string failureDetail = ok ? std::string() : StateText();
    if (ok) {
        platform::SleepMs(kOptionSettleMs);
        const int n = std::max(lib_.GetOPTBytesLength(), 0);
        std::vector<char> back(static_cast<size_t>(n));
        ok = n > 0 && lib_.GetOPTBytes(back.data(), n) != 0;
        if (ok) {
            // Compares the length both sides share: a file of 12 bytes against a block of 16 is
            // checked over its first 12.
            const size_t compared = std::min(file.bytes.size(), back.size());
            if (!std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(compared),
                            reinterpret_cast<const char*>(file.bytes.data()))) {
                out_.Write("Setting option bytes failed. \n");
                return false;
            }
        }
    }
    if (ok) {
        if (!lib_.ResetAndHaltCPU()) {  // the chip loads its option bytes
            out_.Write("Setting option bytes failed. \n");
            return false;
        }
        out_.Print("Setting option bytes successfully. Total time needed: %.3fs \n", ElapsedSeconds(start));
        return true;
    }
    // No reset after a failed write: bytes it left erased would turn read protection on at once,
    // while a halted chip can still take a second setopt.
    out_.Write("Setting option bytes failed. \n");
    if (const size_t firstEnd = failureDetail.find('\n'); firstEnd != std::string::npos)
        out_.Print("%s\n", failureDetail.c_str() + firstEnd + 1);
    return false;
}

bool CommandRunner::ReadOtp(const std::vector<std::string>& w) {
    const uint32_t start = platform::TickCountMs();
    if (w.size() != 2) {
        PrintSyntax(kReadOtp);
        return false;
    }
    const int n = lib_.GetOneTPBytesLength();
    out_.Print("Opening binary file for writing... [%s]\n", w[1].c_str());
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(n, 0)));
    // The length test comes first, so the library is not called with an empty buffer when it
    // reports 0 or fewer bytes. The file is opened only after a successful read, in spite of the
    // message above.
    if (n <= 0 || !lib_.QZ_GetOneTPBytes(buffer.data(), n)) {
        out_.Write("Read otp bytes failed.\n");
        return false;
    }
    if (!SaveFile(w[1], buffer.data(), buffer.size()))
        return false;
    out_.Print("Read otp bytes successfully. Total time needed: %.3fs \n", ElapsedSeconds(start));
    return true;
}

bool CommandRunner::WriteOtp(const std::vector<std::string>& w) {
    const uint32_t start = platform::TickCountMs();
    if (w.size() != 2) {
        PrintSyntax(kWriteOtp);
        return false;
    }
    const imagefile::FileReadResult file = imagefile::ReadWholeFile(w[1]);
    if (file.status == imagefile::FileReadStatus::NoBuffer)
        out_.Write("Fail to apply memory space. ");
    // Refuses an unreadable, empty or oversized file before the chip is touched; the upper bound
    // keeps the cast to int below exact.
    if (file.status != imagefile::FileReadStatus::Ok || file.bytes.empty() ||
        file.bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        out_.Write("Could not write otp.\n");
        return false;
    }
    out_.Write("Loading binary file...\n");
    if (lib_.QZ_SetOneTPBytes(file.bytes.data(), static_cast<int>(file.bytes.size()))) {
        out_.Print("otp write successfully. Total time needed: %.3fs \n", ElapsedSeconds(start));
        return true;
    }
    out_.Write("Could not write otp.\n");
    // Skips the first line of the library's text, since the line just printed already states the
    // failure, and adds only the details that follow it.
    PrintStateDetailLines();
    return false;
}

}  // namespace qz::cli
