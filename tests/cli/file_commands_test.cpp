// load, savebin, readopt, setopt, readotp and writeotp over the fake library and real files.
#include "cli_fixture.h"
#include "temp_dir.h"

#include "platform/sleep.h"

#include <regex>

#include <sys/stat.h>

namespace qz::cli::testing {
namespace {

// Each test writes real files into `dir_`, runs one command line against the fake library, and
// compares the printed text and the library's memory and call log. The sleep scale is set through
// a free function and so outlives the fixture, which is why the destructor puts 1.0 back for the
// tests that follow.
class FileCommandTest : public CliFixture {
protected:
    FileCommandTest() { platform::SetSleepScale(0.0); }
    ~FileCommandTest() override { platform::SetSleepScale(1.0); }

    // regex_match needs the pattern to cover the whole text, so stray output before, between or
    // after the expected lines fails the test. Literal dots and brackets must be escaped, and ".*"
    // stops at a line end.
    static bool Matches(const std::string& text, const std::string& pattern) {
        return std::regex_match(text, std::regex(pattern));
    }
    // Byte i is seed + 7 * i modulo 256. Since 7 is odd, 256 bytes pass before a value repeats, so
    // data written at a wrong offset shows up. Pattern(16, 9) starts 9, 16, 23.
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }

    TempDir dir_;
};

// The elapsed time differs from run to run, so just its form is checked: digits, a dot and three
// decimals. The blank before the line end is part of the text.
constexpr const char* kWritten = "Memory write successfully\\. Total time needed: [0-9]+\\.[0-9]{3}s \n";

TEST_F(FileCommandTest, LoadHexErasesProgramsThenWritesOptionBytesAtTheirOffset) {
    std::vector<uint8_t> code = Pattern(1024, 3);
    const std::string hex = HexImage(0x08000000, code);
    // The end record ":00000001FF" has 11 characters plus its line feed, which makes the 12 cut
    // here. The image appended next brings its own address record and end record, so the joined
    // text is one valid file with two parts.
    std::string text = hex.substr(0, hex.size() - 12);  // without the end record
    text += HexImage(0x1FFFF804, {0x11, 0x22, 0x33, 0x44});
    // The upper-case extension also shows that the file kind is recognised whatever its case.
    const std::string name = dir_.Write("Image.HEX", text);
    // A comma with no address after it is accepted for a hex file, whose records carry their own
    // addresses.
    const std::string out = Ok("load " + name + ",");
    EXPECT_TRUE(Matches(out,
                        "Loading binary file\\.\\.\\.\\[0x08000000\\]\n"
                        "Loading binary file\\.\\.\\.\\[0x1FFFF804\\]\nSetting option bytes successfully!\n" +
                            std::string(kWritten)))
        << out;
    EXPECT_TRUE(std::equal(code.begin(), code.end(), lib_.flash.begin()));
    // The option part lands at base + 4; the rest of the image is what the chip held.
    EXPECT_EQ(lib_.option[0], 0xA5);
    // 0x1FFFF804 minus the base 0x1FFFF800 gives index 4, so the four bytes fill option[4] to
    // option[7].
    EXPECT_EQ(lib_.option[4], 0x11);
    EXPECT_EQ(lib_.option[7], 0x44);
    const std::vector<std::string> calls(lib_.log.begin(), lib_.log.end());
    // Gives the position of the first entry equal to the text, or the size of the log when there
    // is none. A missing erase, reset or download therefore fails the comparison in which it
    // stands on the left; a missing option write is caught by the byte checks above.
    const auto at = [&](const std::string& entry) {
        return std::find(calls.begin(), calls.end(), entry) - calls.begin();
    };
    // The required order is erase, reset, program, option bytes. The download passes 0 for
    // eraseFirst because its page has already been erased, and the option write sends the full
    // 16-byte block although the file gives four bytes.
    EXPECT_LT(at("ErasePage 08000000 1024"), at("ResetCPU"));
    EXPECT_LT(at("ResetCPU"), at("Download 08000000 1024 0"));
    EXPECT_LT(at("Download 08000000 1024 0"), at("SetOPTBytes 16"));
}

TEST_F(FileCommandTest, LoadHexKeepsProgrammingAfterAFailingPartButFails) {
    std::string text = HexImage(0x08000000, Pattern(16, 1));
    text = text.substr(0, text.size() - 12) + HexImage(0x08000800, Pattern(16, 9));
    // Just the part starting at 0x08000000 fails. The second part lies two pages further on and
    // must still be programmed.
    lib_.failingAddresses.insert(0x08000000);
    const std::string out = Fails("load " + dir_.Write("two.hex", text));
    EXPECT_EQ(out,
              "Loading binary file...[0x08000000]\nLoading binary file...[0x08000800]\n"
              "ERROR: Could not write memory, operation state Programming failed.\n")
        << "the failure's own text, not the later part's success";
    // 9 is the first byte of Pattern(16, 9), the second part's data.
    EXPECT_EQ(lib_.flash[0x800], 9);
}

// The last line of a failed load names the library's text of the failure, or none when the
// failure set no text (a plain write) or was a refusal of the console's own.
TEST_F(FileCommandTest, AFailedLoadNeverEndsWithAnEarlierSuccessText) {
    // Joins a good 16-byte part at the start of flash with a second part under test, cutting the
    // first image's end record so that the file goes on.
    const auto twoParts = [](uint32_t second, size_t size) {
        const std::string first = HexImage(0x08000000, std::vector<uint8_t>(16, 0x5A));
        return first.substr(0, first.size() - 12) + HexImage(second, std::vector<uint8_t>(size, 1));
    };
    struct Case {
        std::string name;
        std::string content;
        std::string arguments;
        // 0 makes nothing fail, since no part in the table starts at address 0.
        uint32_t failing;
        std::string lastLine;
    };
    // The first two rows are refused by the console's own range checks: 0x08010000 is one past
    // flash, and 0x1FFFF80C plus 8 bytes passes the block end at 0x1FFFF80F. The two-byte part and
    // the one at 0x1FFFF000 fail in a plain write, which sets no state text, so their last line
    // names none. The 16 bytes at the start of flash fail in a download, which leaves "Programming
    // failed.".
    const Case cases[] = {
        {"outside.hex", twoParts(0x08010000, 16), "", 0, "Could not write memory.\n"},
        {"options_past.hex", twoParts(0x1FFFF80C, 8), "", 0, "Could not write memory.\n"},
        {"small_part.hex", twoParts(0x08000800, 2), "", 0x08000800, "ERROR: Could not write memory.\n"},
        {"system.bin", std::string(16, '\x01'), ", 1FFFF000", 0x1FFFF000, "ERROR: Could not write memory.\n"},
        {"flash.bin", std::string(16, '\x01'), ", 08000000", 0x08000000,
         "ERROR: Could not write memory, operation state Programming failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case because a failing download replaces it. This is the stale success
        // text that must not turn up in the output.
        lib_.state = "Getting option bytes successfully.";
        lib_.failingAddresses = {c.failing};
        const std::string out = Fails("load " + dir_.Write(c.name, c.content) + c.arguments);
        // Stops the test when the output is shorter than the expected line; otherwise the
        // subtraction below would wrap and substr would throw.
        ASSERT_GE(out.size(), c.lastLine.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.lastLine.size()), c.lastLine) << out;
        EXPECT_EQ(out.find("successfully"), std::string::npos) << out;
    }
}

TEST_F(FileCommandTest, LoadHexRefusalsPrintTheirTexts) {
    // The first record fills offsets 0 to 3 and the second offsets 2 to 3, so two bytes are given
    // twice.
    const std::string overlap =
        dir_.Write("overlap.hex", HexRecord(0, {1, 2, 3, 4}) + HexRecord(2, {5, 6}) + ":00000001FF\n");
    EXPECT_EQ(Fails("load " + overlap), "Error: Areas overlap.\n");
    // The bytes 04, 01, 02, 03 and 04 add up to 0x0E, so the right checksum is F2; F1 makes the
    // record invalid.
    const std::string bad = dir_.Write("bad.hex", ":0400000001020304F1\n:00000001FF\n");
    const std::string out = Fails("load " + bad);
    EXPECT_NE(out.find("\nFail to open the file :" + bad + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Could not write memory"), std::string::npos);
    // From here each step lets the load get one stage further: stopped by write protection, then
    // by the erase, then by the reset after the erase.
    lib_.protectedAddresses.insert(0x08000000);
    EXPECT_EQ(Fails("load " + dir_.Write("p.hex", HexImage(0x08000000, Pattern(16, 0))))
                  .rfind("The download area has write protected!\n", 0),
              0u);
    lib_.protectedAddresses.clear();
    lib_.fail.insert("ErasePage");
    EXPECT_EQ(Fails("load " + dir_ / "p.hex").rfind("Erasing failed before programming!\n", 0), 0u);
    // Assigning replaces the whole set, so ErasePage works again and the load gets as far as the
    // reset.
    lib_.fail = {"ResetCPU"};
    EXPECT_EQ(
        Fails("load " + dir_ / "p.hex").rfind("Reset MCU failed after erasing!Could not write memory", 0),
        0u);
    // A file with nothing but an end record is well formed but yields no part, and is reported
    // like a file that cannot be opened.
    EXPECT_EQ(Fails("load " + dir_.Write("empty.hex", ":00000001FF\n")),
              "Fail to open the file :" + dir_ / "empty.hex" + "\n");
    // `load` turns an empty image away earlier, as shown above, so the runner's own refusal is
    // reached by a direct call.
    EXPECT_FALSE(runner_.ProgramSegments({}));
    EXPECT_EQ(Taken(), "No data to be downloaded!");
}

// Parts are checked before anything is erased: a part the chip cannot take leaves it unchanged.
TEST_F(FileCommandTest, LoadHexRefusesAPartTheChipCannotTakeBeforeErasingAnything) {
    // The first part is valid on purpose: a loader that checked parts one at a time would erase
    // and program it before finding the bad second one.
    const auto twoParts = [](uint32_t second, const std::vector<uint8_t>& data) {
        const std::string first = HexImage(0x08000000, std::vector<uint8_t>(16, 0x5A));
        return first.substr(0, first.size() - 12) + HexImage(second, data);
    };
    struct Case {
        const char* name;
        uint32_t second;
        size_t size;
        const char* text;
    };
    // The printed end address is the last byte, start + size - 1: 0x0800FFF8 + 16 - 1 is
    // 0x08010007. In that row eight bytes would fit and eight would not, and the part is still
    // refused whole. For the option row, 0x1FFFF80C + 8 - 1 is 0x1FFFF813.
    const Case cases[] = {
        {"past_flash.hex", 0x08010000, 16,
         "The data 0x08010000 to 0x0801000F lies outside the chip's flash and SRAM: nothing was written.\n"},
        {"across_flash_end.hex", 0x0800FFF8, 16,
         "The data 0x0800FFF8 to 0x08010007 lies outside the chip's flash and SRAM: nothing was written.\n"},
        {"unmapped.hex", 0x60000000, 4,
         "The data 0x60000000 to 0x60000003 lies outside the chip's flash and SRAM: nothing was written.\n"},
        {"options_past_block.hex", 0x1FFFF80C, 8,
         "The option-byte data 0x1FFFF80C to 0x1FFFF813 runs past the option bytes (0x1FFFF800 to "
         "0x1FFFF80F): nothing was written.\n"},
    };
    for (const Case& c : cases) {
        const std::string out = Fails("load " + dir_.Write(c.name, twoParts(c.second, Pattern(c.size, 1))));
        // rfind with position 0 is a starts-with test; the general failure line may follow.
        EXPECT_EQ(out.rfind(c.text, 0), 0u) << c.name << ": " << out;
        EXPECT_EQ(out.find("successfully"), std::string::npos) << c.name << ": " << out;
        // The log is not cleared between cases, so the sum must stay 0 over the whole table.
        EXPECT_EQ(lib_.Count("ErasePage") + lib_.Count("Download") + lib_.Count("Write") +
                      lib_.Count("SetOPTBytes") + lib_.Count("ResetCPU"),
                  0u)
            << c.name;
    }
    // Erased flash reads 0xFF; the first part would have left 0x5A here.
    EXPECT_EQ(lib_.flash[0], 0xFF);
    // Write protection of a later part is found before the first part's pages are erased.
    lib_.protectedAddresses.insert(0x08000800);
    EXPECT_EQ(Fails("load " + dir_.Write("protected.hex", twoParts(0x08000800, Pattern(16, 2))))
                  .rfind("The download area has write protected!\n", 0),
              0u);
    EXPECT_EQ(lib_.Count("ErasePage"), 0u);
}

TEST_F(FileCommandTest, OptionSuccessTextEndsItsLineWithoutADotLine) {
    std::string text = HexImage(0x08000000, Pattern(16, 4));
    // The end record is cut again before each further image, leaving one at the very end.
    text = text.substr(0, text.size() - 12) + HexImage(0x1FFFF800, {0xA5, 0x5A});
    text = text.substr(0, text.size() - 12) + HexImage(0x1FFFF808, {0xFF, 0x00});
    // The parts at 0x1FFFF800 and 0x1FFFF808 are not adjacent, so each gets its own line and its
    // own success text. The one at the option base is written last although it comes first in the
    // file.
    const std::string out = Ok("load " + dir_.Write("short.hex", text));
    EXPECT_TRUE(Matches(out,
                        "Loading binary file\\.\\.\\.\\[0x08000000\\]\n"
                        "Loading binary file\\.\\.\\.\\[0x1FFFF808\\]\nSetting option bytes successfully!\n"
                        "Loading binary file\\.\\.\\.\\[0x1FFFF800\\]\nSetting option bytes successfully!\n" +
                            std::string(kWritten)))
        << out;
}

TEST_F(FileCommandTest, AClosingProgramStartsNoFurtherPartAndNoOptionBytes) {
    // Builds a zero-filled part directly, without a file. The part's `data` takes ownership of the
    // new array.
    const auto part = [](uint32_t start, size_t size) {
        imagefile::ImagePart p;
        p.start = start;
        p.size = static_cast<uint32_t>(size);
        p.data.reset(new uint8_t[size]());
        return p;
    };
    state_.QuitFlag = true;  // the close handler ran while the pages were erased
    // One flash part and one option part, so that both the download and the option write are shown
    // to respect the flag.
    EXPECT_FALSE(runner_.ProgramSegments({part(0x08000000, 16), part(0x1FFFF800, 2)}));
    EXPECT_EQ(lib_.Count("Download") + lib_.Count("SetOPTBytes"), 0u);
    state_.QuitFlag = false;
}

TEST_F(FileCommandTest, LoadBinNeedsAnAddressAndTakesTheDownloadPath) {
    const std::string name = dir_.Write("app.bin", std::string(600, '\x5A'));
    EXPECT_EQ(Fails("load " + name),
              "Please check the commamd parameters. Syntax: load <filename>, <Addr>\n");
    // The address is read as hexadecimal without a 0x prefix.
    const std::string out = Ok("load " + name + ", 08000400");
    // 600 bytes set the dot flag, so the dot line is ended even when no dot was printed.
    EXPECT_TRUE(Matches(out, "Loading binary file\\.\\.\\.\\[0x08000400\\]\n\\.*\n" + std::string(kWritten)))
        << out;
    // The final 1 asks the library to erase first, unlike the hex path, which erases the pages
    // itself and passes 0.
    EXPECT_EQ(lib_.log.back(), "Download 08000400 600 1");
    EXPECT_EQ(lib_.flash[0x400], 0x5A);
    EXPECT_FALSE(state_.LongWriteFlag);
    // Two bytes go out through Write instead of Download. The call below also shows that a blank
    // does as well as a comma before the address.
    dir_.Write("tiny.bin", "\x01\x02");
    Ok("load " + dir_ / "tiny.bin" + " 08000000");
    EXPECT_EQ(lib_.log.back(), "Write 08000000 2 0");
}

TEST_F(FileCommandTest, LoadRefusesOtherKindsMissingAndEmptyFiles) {
    // Any address given does not help: the extension decides, and neither ".s19" nor a bare "bin"
    // without a dot is taken.
    const std::string other = dir_.Write("image.s19", "S00600004844521B\n");
    EXPECT_EQ(Fails("load " + other + " 08000000"),
              "Please check the commamd parameters. Syntax: load <filename>, [<Addr>]\n");
    EXPECT_EQ(Fails("load bin"), "Please check the commamd parameters. Syntax: load <filename>, [<Addr>]\n");
    EXPECT_EQ(lib_.Count("Download") + lib_.Count("Write"), 0u);
}

// The library's state text is that of the command before: each failure names the file and
// its own cause instead.
TEST_F(FileCommandTest, LoadFailuresNameTheFileAndTheirCauseNotAnEarlierState) {
    lib_.state = "Getting option bytes successfully.";
    // The name ends in .bin so that it gets past the extension check. Opening a FIFO that has no
    // writer normally blocks, so a hang here means that the kind of file is checked too late.
    const std::string fifo = dir_ / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ / "folder.hex";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string empty = dir_.Write("empty.bin", "");
    const struct {
        std::string line;
        std::string text;
    } cases[] = {
        {"load " + dir_ / "missing.bin" + " 0",
         "Could not read the file " + dir_ / "missing.bin" + ": No such file or directory.\n"},
        {"load " + folder, "Could not read the file " + folder + ": not a regular file.\n"},
        {"load " + fifo + " 08000000", "Could not read the file " + fifo + ": not a regular file.\n"},
        {"load " + empty + " 08000000", "The file " + empty + " is empty.\n"},
        {"load " + dir_.Write("past.bin", std::string(1024, '\x5A')) + " 0800FE00",
         "Could not write memory: 0x0800FE00 to 0x080101FF (1024 bytes) runs past the end of the flash.\n"},
        {"load " + dir_.Write("sram.bin", std::string(16, '\x5A')) + " 20004FF8",
         "Could not write memory: 0x20004FF8 to 0x20005007 (16 bytes) runs past the end of the SRAM.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Fails(c.line), c.text);
    }
    // Data running past a region is refused whole, not cut to the bytes that would fit.
    EXPECT_EQ(lib_.Count("Download") + lib_.Count("Write"), 0u);
}

TEST_F(FileCommandTest, SaveBinWritesTheBytesReadAndReportsFileFailures) {
    for (size_t i = 0; i < 16; ++i)
        lib_.sram[i] = static_cast<uint8_t>(0xC0 + i);
    const std::string name = dir_ / "Dump.bin";
    // The length is hexadecimal as well: 10 means 16 bytes, the ones filled with 0xC0 to 0xCF
    // above.
    const std::string out = Ok("savebin " + name + ", 20000000, 10");
    EXPECT_TRUE(Matches(out, "Opening binary file for writing\\.\\.\\. \\[" + name +
                                 "\\]\nMemory read successfully\\. Total time needed: [0-9.]+s \n"))
        << out;
    EXPECT_EQ(TempDir::Read(name), std::string(lib_.sram.begin(), lib_.sram.begin() + 16));
    // The library clamps at the end of flash: the file holds what was read.
    Ok("savebin " + name + " 0800FF00 1000");
    // 0x1000 bytes are asked for at 0x0800FF00, but just 0x100 are left before flash ends at
    // 0x08010000.
    EXPECT_EQ(TempDir::Read(name).size(), 0x100u);
    EXPECT_EQ(Fails("savebin " + dir_ / "no/such/dir.bin" + " 20000000 10"),
              "Opening binary file for writing... [" + dir_ / "no/such/dir.bin" +
                  "]\nCould not create the file " + dir_ / "no/such/dir.bin" + ".\n");
    // On Linux /dev/full opens normally and then fails writes as if the disk were full, which
    // reaches the error after a successful open. The check skips this step where the device is
    // absent.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(
            Fails("savebin /dev/full 20000000 10"),
            "Opening binary file for writing... [/dev/full]\nCould not write the whole file /dev/full.\n");
    }
    // The file is opened before memory is read, so the opening line is printed even though the
    // read then fails.
    lib_.fail.insert("Read");
    EXPECT_EQ(Fails("savebin " + name + " 20000000 10"),
              "Opening binary file for writing... [" + name +
                  "]\nERROR: Reading failed.\nCould not read memory.\n");
}

TEST_F(FileCommandTest, OptionBytesReadSetAndVerify) {
    const std::string saved = dir_ / "opt.bin";
    EXPECT_TRUE(Matches(Ok("readopt " + saved),
                        "Opening binary file for writing\\.\\.\\. \\[.*\\]\nGetting option bytes "
                        "successfully\\. Total time needed: [0-9.]+s \n"));
    EXPECT_EQ(TempDir::Read(saved), std::string(lib_.option.begin(), lib_.option.end()));
    // The image holds four of the sixteen option bytes, so a shorter file is accepted.
    const std::string image = dir_.Write("new.bin", std::string("\x5A\xA5\x01\x02", 4));
    EXPECT_TRUE(Matches(Ok("setopt " + image),
                        "Loading binary file\\.\\.\\.\nSetting option bytes successfully\\. Total "
                        "time needed: [0-9.]+s \n"));
    EXPECT_EQ(lib_.option[2], 0x01);
    // The reset comes last, once the write has been verified; it is what makes the chip load the
    // new bytes.
    EXPECT_EQ(lib_.log.back(), "ResetAndHaltCPU");
    // The write call itself now succeeds, so the failure must come from reading back. The new file
    // starts 01 02 where the block holds 5A A5; equal bytes would pass the comparison and prove
    // nothing.
    lib_.optionKeepsWrites = false;
    EXPECT_EQ(Fails("setopt " + dir_.Write("other.bin", "\x01\x02")),
              "Loading binary file...\nSetting option bytes failed. \n");
    // The loading line is missing because the file is read before that line is printed.
    EXPECT_EQ(Fails("setopt " + dir_ / "missing.bin"), "Setting option bytes failed. \n");
    // A write the library refused may have left the bytes erased: no reset loads them.
    lib_.fail = {"SetOPTBytes"};
    // The successful `setopt` above has logged a ResetAndHaltCPU, which would spoil the count
    // below.
    lib_.log.clear();
    EXPECT_EQ(Fails("setopt " + image), "Loading binary file...\nSetting option bytes failed. \n");
    EXPECT_EQ(lib_.Count("ResetAndHaltCPU"), 0u);
    // The CPU is halted before the loading line is printed, so that line does not appear here.
    lib_.fail.insert("HaltCPU");
    EXPECT_EQ(Fails("setopt " + image), "Setting option bytes failed. \n");
    lib_.fail = {"GetOPTBytes"};
    EXPECT_EQ(Fails("readopt " + saved),
              "Opening binary file for writing... [" + saved + "]\nGetting option bytes failed.\n");
}

TEST_F(FileCommandTest, OtpBlockReadAndWrite) {
    const std::string saved = dir_ / "otp.bin";
    EXPECT_TRUE(Matches(Ok("readotp " + saved),
                        "Opening binary file for writing\\.\\.\\. \\[.*\\]\nRead otp bytes "
                        "successfully\\. Total time needed: [0-9.]+s \n"));
    // The block is saved in full, kOtpSize bytes.
    EXPECT_EQ(TempDir::Read(saved).size(), 32u);
    EXPECT_TRUE(
        Matches(Ok("writeotp " + dir_.Write("w.bin", "\x12\x34")),
                "Loading binary file\\.\\.\\.\notp write successfully\\. Total time needed: [0-9.]+s \n"));
    // The two bytes are placed from the start of the block, so the second one lands at index 1.
    EXPECT_EQ(lib_.otp[1], 0x34);
    EXPECT_EQ(Fails("writeotp " + dir_ / "missing.bin"), "Could not write otp.\n");
    // Both names can be set at once, since each command below uses just one of the two calls.
    lib_.fail = {"QZ_GetOneTPBytes", "QZ_SetOneTPBytes"};
    EXPECT_EQ(Fails("readotp " + saved),
              "Opening binary file for writing... [" + saved + "]\nRead otp bytes failed.\n");
    EXPECT_EQ(Fails("writeotp " + dir_ / "w.bin"), "Loading binary file...\nCould not write otp.\n");
}

}  // namespace
}  // namespace qz::cli::testing
