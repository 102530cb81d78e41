// Scripted sessions of the Zorvek_CLI program against qzsim: command files, exit codes, and the
// shell fed through a pseudo-terminal. Each test starts its own simulator on a socket of its own.
#include "cli/help_text.h"
#include "sim/testing/child_io.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace qz::cli::testing {
namespace {

// The code stays -1 until the program's exit has been collected. The output holds standard output
// and standard error in the order they were written, since both go into one pipe.
struct Result {
    int code = -1;
    std::string output;
};

using qz::testing::HangDeadline;
using qz::testing::ReadUntil;
using qz::testing::WaitChild;

// Owns the simulator process, the socket path that leads the program to it, and the folder that
// holds command files and results. The default scenario is started before each test; a test that
// needs another chip or a fault calls StartSim again, which replaces it.
class CliSession : public ::testing::Test {
protected:
    void SetUp() override { StartSim(QZ_DEFAULT_SCENARIO); }
    void TearDown() override { StopSim(); }

    // Stops any running simulator first, so it can be called several times in a test. The new chip
    // starts from its scenario and has none of the changes made to the old one.
    void StartSim(const std::string& scenario) {
        StopSim();
        // The number gives each simulator a path of its own, so it cannot run into the socket file
        // of the one before.
        socket_ = dir_ / ("bus" + std::to_string(++sims_) + ".sock");
        int out[2];
        // Close-on-exec matters here: the copies made by dup2 stay open in the new program, while
        // the original ends close. Otherwise a child started later would hold the pipe too, and
        // its end would not be seen.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        sim_ = ::fork();
        if (sim_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(QZSIM_PATH, "qzsim", "--socket", socket_.c_str(), "--scenario", scenario.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        simOut_ = out[0];  // open until the simulator has ended: it never writes into a closed pipe
        std::string text;
        // The program may only be started once the simulator accepts connections; without this
        // wait the first connect could come too early.
        ASSERT_TRUE(ReadUntil(simOut_, text, "qzsim: ready\n", HangDeadline())) << text;
    }
    void StopSim() {
        // The check for a real process id is more than a shortcut: kill with -1 would send the
        // signal to every process the user may signal.
        if (sim_ > 0) {
            ::kill(sim_, SIGTERM);
            // Status 0 is demanded, so the simulator has to take SIGTERM as an orderly request to
            // end; being killed by it would fail the test.
            EXPECT_EQ(WaitChild(sim_, HangDeadline()), 0) << "qzsim ended badly or hung";
        }
        if (simOut_ >= 0)
            ::close(simOut_);
        // Back to -1 so that a second stop, such as TearDown after a failed start, finds nothing
        // to signal or close.
        sim_ = -1;
        simOut_ = -1;
    }

    // Zorvek_CLI with `args`, in the test's folder, standard input empty.
    // With `signalAfter`: SIGTERM once that text was printed.
    Result Run(const std::vector<std::string>& args, const std::string& signalAfter = {}) {
        int out[2];
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return a Result.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            // An empty input keeps the program from waiting for the keyboard of whoever runs the
            // tests. It is also no terminal, and the start-up pause depends on that.
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            Exec(args);
        }
        ::close(out[1]);
        Result result;
        const auto deadline = HangDeadline();
        // The signal is tied to a printed text, not to a delay, so it arrives at the same stage on
        // a slow machine.
        if (!signalAfter.empty()) {
            EXPECT_TRUE(ReadUntil(out[0], result.output, signalAfter, deadline)) << result.output;
            ::kill(pid, SIGTERM);
        }
        // The whole output, then the exit; the pipe closes only once the program has ended.
        const bool ended = ReadUntil(out[0], result.output, "", deadline);
        EXPECT_TRUE(ended) << "Zorvek_CLI hung; its output so far:\n" << result.output;
        // After a hang the deadline passed on is already over, so the test does not wait a second
        // full period for a program that will not end.
        result.code = WaitChild(pid, ended ? HangDeadline() : std::chrono::steady_clock::now());
        ::close(out[0]);
        return result;
    }
    // With `stop`, -e is added and the first failed command ends the run with its own exit code;
    // without it the run goes on and ends with 0 unless `q` or a signal ends it. The command file
    // is written anew each time, so a test can call this repeatedly.
    Result RunFile(const std::string& lines, bool stop) {
        dir_.Write("run.cmd", lines);
        return Run(stop ? std::vector<std::string>{"-commandfile", "-e", "run.cmd"}
                        : std::vector<std::string>{"-commandfile", "run.cmd"});
    }

    // Runs only in a forked child and does not come back. A failure leaves through _exit, which
    // skips the exit handlers and the buffered output that the child has copied from the test
    // program.
    [[noreturn]] void Exec(const std::vector<std::string>& args) {
        // Makes the test's folder the current one, so names such as out.bin in a command file are
        // created and found there.
        if (::chdir((dir_ / "").c_str()) != 0)
            ::_exit(126);
        ::setenv("QZDAP_VUSB", socket_.c_str(), 1);
        // The pointers lead into `args`, which lives until execv replaces the process. execv wants
        // the list closed by a null pointer, and the casts are needed only because its signature
        // lacks const.
        std::vector<char*> argv{const_cast<char*>("Zorvek_CLI")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZORVEK_CLI_PATH, argv.data());
        ::_exit(127);
    }

    TempDir dir_;
    std::string socket_;
    pid_t sim_ = -1;
    int simOut_ = -1;
    // Counts the simulators started by this test, for the socket names.
    int sims_ = 0;
};

// What a successful connect to the default chip prints, cut off inside the first AP line so that
// the rest of that line is left open.
constexpr const char* kConnected =
    "Current SN  ZV00000001\nConnected successfully.\nSWD ID: 0x2BA01477.\nGet all AP information\n"
    "    AP[0]: IDR_0x24770011, ";

// Each text must follow the one before it in `output`.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = output.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << text << "\n--- output:\n" << output;
        at = found + text.size();
    }
}

TEST_F(CliSession, CommandFileRunsEveryCommandAgainstTheSimulatedChip) {
    dir_.Write("small.bin", std::string(16, '\x11'));
    // The first record sets the upper address half to 0x0800, the second puts the bytes 01 02 03
    // 04 at offset 0. The load therefore needs no address on the command line and reports
    // 0x08000000.
    dir_.Write("image.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
    // The order of the lines carries meaning: `setopt` leaves the chip read-protected, which makes
    // the later `load image.hex` fail; `si 0` has to come before the JTAG commands; `erase` after
    // `q` must not run. Without -e the failing lines in between do not end the run.
    const Result r = RunFile(
        "?\nconnect\nh\nstep\nr\ng\nsetpc 20000000\nreadap 3\nreaddp 0\nwriteap 1 20000000\nwritedp 2 0\n"
        "setapsel 0\nsleep 10\nsd ?\nmem32 20000000 4\nmem 20000000 0\nw4 20000000 0x12345678\nw1 20000000 "
        "1ff\n"
        "w2 20000000 1234\ncmp 20000000 0 7 78\nerase\nsetrdp 0\nsetrdp 4\nsavebin out.bin, 20000000, 10\n"
        "savebin out.bin 20000000 0\nreadopt opt.bin\nsetopt small.bin\nreadotp otp.bin\nwriteotp small.bin\n"
        "load small.bin, 20000000\nload image.hex\nload image.s19 0\nsd NOSUCHPART\nsd qz3201c064\n"
        "si 1\nsi 0\nselectjtagdevice 0\nwriteir e\nwritereaddr 0 32\nwritereaddr 0 33\nsi 1\nc 0\nc "
        "ZZ\nbogus\nq\n"
        "erase\n",
        false);
    // The code that `q` gives. The same file without `q` would run to its end and give 0, whatever
    // had failed on the way.
    EXPECT_EQ(r.code, 2);
    ExpectInOrder(
        r.output,
        {
            "Zorvek_CLI V1.4.7.30289. \nConnected device number: 1\n    #0 SN ZV00000001\n",
            "\nAvailable commands are:\n-------",
            "q          Quit\n-------------------------------------------------------\n\n",
            kConnected,
            "Target Device: QZ3201C064, Flash Size: 64KB, SRAM Size: 20KB\n",
            "Halt operation completed successfully.\nPC(R15) =  ",
            "SpecialReg =  ",
            "Step operation completed successfully.\nPC(R15) =  ",
            "Reset operation completed successfully.\n",
            "Go operation completed successfully.\n",
            "PC setting operation completed successfully.\n",
            "Reading AP register 0x03 = 0x",
            "Reading DP register 0x00 = 0x2BA01477 \n",
            "Writing AP register 0x01 = 0x20000000 \n",
            "Writing DP register 0x02 = 0x00000000 \n",
            "Set AP 0 successfully.\n",
            "Sleep (10).\n",
            "Support Part No.:\n    QZ3201C064",
            "20000000 = 00000000 00000000 00000000 00000000\n",
            "Writing 12345678 --> 20000000\n",
            "Writing 1F --> 20000000\n",
            "Writing 1234 --> 20000000\n",
            "20000000 Bits[0, 7] != 00000078\n",
            "Erasing QZ3201C064 ...\nErasing done. Total time needed: ",
            "Read protect operation completed successfully.\n",
            "Please check the rdp level parameters. The level should between 0 and 3 \n",
            "Opening binary file for writing... [out.bin]\nMemory read successfully. Total time needed: ",
            "Could not read memory: the size is 0.\n",
            "Opening binary file for writing... [opt.bin]\nGetting option bytes successfully.",
            // The 16 bytes of 0x11 are a whole option image whose read-protection byte protects
            // the chip: the write is not confirmed, and flash stays closed to the debugger.
            "Setting option bytes failed. \n",
            "Opening binary file for writing... [otp.bin]\nRead otp bytes failed.\n",  // no OTP block
            "Could not write otp.\n",
            "Loading binary file...[0x20000000]\nMemory write successfully. Total time needed: ",
            "Loading binary file...[0x08000000]\n",
            // The chip is read-protected now; the 4-byte part goes through a plain write, which
            // sets no state text, so none is named.
            "ERROR: Could not write memory.\n",
            "Please check the commamd parameters. Syntax: load <filename>, [<Addr>]\n",
            "Init MCU Para failed,please check PartNo.\n",
            "Init MCU Para successfully.\n",
            "Current target interface has not been changed.\n",
            "Disconnecting from Zorvek...O.K.\n",
            "Connected successfully.\n",
            "Select JTAG Device successfully.\n",
            "Write IR successfully.\n",
            "Write DR successfully. Read TDO Data: 0x",
            "Please check the commamd parameters. Syntax: WriteReadDR <TDIData>(hex), "
            "<TDIDataBitLength>(decimal)\n",
            "Disconnecting from Zorvek...O.K.\n",
            "SWD ID: 0x2BA01477.\n",
            "Disconnect MCU successfully.\n\n",
            "Connect successfully.\n",
            "Change USB Device failed, please check SN ZZ.\n",
            "Unknown command. '?' for help.\n",
        });
    // The search starts at the last error text, since the script has a regular erase further up
    // that prints the same line.
    EXPECT_EQ(r.output.find("Erasing QZ3201C064", r.output.find("Unknown command.")), std::string::npos)
        << "nothing runs after q";
    EXPECT_NE(r.output.find(HelpText()), std::string::npos) << "the whole help text";
}

TEST_F(CliSession, OptionBytesWrittenFromAFileReadBackTheSame) {
    // A whole option image: read protection off, user byte erased, data byte 0 = 0x5A, nothing
    // write-protected; each value byte followed by its complement, as the chip stores them.
    const std::string image("\xA5\x5A\xFF\x00\x5A\xA5\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 16);
    dir_.Write("opt.bin", image);
    // Run with -e, so exit code 0 also means that each of the five commands succeeded.
    const Result r = RunFile(
        "connect\nreadopt before.bin\nsetopt opt.bin\nreadopt after.bin\nsavebin flash.bin 08000000 10\n",
        true);
    EXPECT_EQ(r.code, 0) << r.output;
    ExpectInOrder(r.output,
                  {"Opening binary file for writing... [before.bin]\nGetting option bytes successfully.",
                   "Loading binary file...\nSetting option bytes successfully. Total time needed: ",
                   "Opening binary file for writing... [after.bin]\nGetting option bytes successfully.",
                   "Memory read successfully."});
    // Had the chip held this image from the start, the comparison after the write would prove
    // nothing.
    EXPECT_NE(TempDir::Read(dir_ / "before.bin"), image);
    EXPECT_EQ(TempDir::Read(dir_ / "after.bin"), image);
}

TEST_F(CliSession, OtpBlockIsReadWrittenAndProgrammedOnlyOnce) {
    // Replaces the default chip, which has no OTP block, by a part that has one.
    StartSim(
        dir_.Write("otp.json", R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",
                                       "target": {"part": "QZ32301C064", "wire": "swd"}}]})"));
    dir_.Write("first.bin", "\x01\x02\x03\x04\x05\x06\x07\x08");
    dir_.Write("more.bin", std::string(4, '\0'));    // clears more bits of the first word
    dir_.Write("undo.bin", std::string(4, '\xFF'));  // would set programmed bits back to 1
    // Runs without -e because the write of undo.bin is meant to fail, and the block has to be read
    // once more after it.
    const Result r = RunFile(
        "connect\nreadotp blank.bin\nwriteotp first.bin\nreadotp one.bin\nwriteotp more.bin\n"
        "writeotp undo.bin\nreadotp two.bin\n",
        false);
    EXPECT_EQ(r.code, 0) << r.output;
    ExpectInOrder(
        r.output,
        {"Target Device: QZ32301C064",
         "Opening binary file for writing... [blank.bin]\nRead otp bytes successfully. Total time needed: ",
         "Loading binary file...\notp write successfully. Total time needed: ",
         "Opening binary file for writing... [one.bin]\nRead otp bytes successfully.",
         "Loading binary file...\notp write successfully.", "Loading binary file...\nCould not write otp.\n",
         "Opening binary file for writing... [two.bin]\nRead otp bytes successfully."});
    // An untouched block reads as 512 bytes of 0xFF.
    const std::string blank(512, '\xFF');
    EXPECT_EQ(TempDir::Read(dir_ / "blank.bin"), blank);
    EXPECT_EQ(TempDir::Read(dir_ / "one.bin"), "\x01\x02\x03\x04\x05\x06\x07\x08" + blank.substr(8));
    // Programming can only turn 1 bits into 0, so more.bin takes 01 02 03 04 to zeros. The refused
    // undo.bin leaves them there, and bytes 4 to 7 still come from first.bin.
    EXPECT_EQ(TempDir::Read(dir_ / "two.bin"), std::string(4, '\0') + "\x05\x06\x07\x08" + blank.substr(8));
}

// A scenario of one bulk probe with `part` on SWD; `target` adds keys to the target object.
std::string PartScenario(const std::string& part, const std::string& target) {
    return R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001", "target": {"part": ")" +
           part + R"(", "wire": "swd")" + target + "}}]}";
}

TEST_F(CliSession, FailedWritesThatChangedTheChipSayWhatItHoldsNow) {
    struct Case {
        const char* part;
        const char* target;    // faults and power-on state
        const char* commands;  // after connect
        const char* expected;  // the failure text and the line after it
    };
    // Each row injects a fault and names the state the chip is left in. The failure text alone
    // would not tell the cases apart: after a failed program step the option bytes are erased,
    // while a controller that stays busy already holds the new ones. JSON has no hexadecimal
    // numbers, so the first option word is given as 268417004, which is 0x0FFFB7EC with 0xB7 in
    // bits 8 to 15.
    const Case cases[] = {
        {"QZ3201C064", R"(, "flashFaults": {"optionProgramIgnored": true})", "setopt opt.bin",
         "Setting option bytes failed. \nThe option bytes are erased: the chip will be read-protected after "
         "a "
         "reset.\n"},
        {"QZ3201C064", R"(, "flashFaults": {"optionProgramFails": true})", "setopt opt.bin",
         "Setting option bytes failed. \nThe option bytes are erased: the chip will be read-protected after "
         "a "
         "reset.\n"},
        {"QZ3201C064", R"(, "flashFaults": {"stuckBusy": true})", "setopt opt.bin",
         "Setting option bytes failed. \nThe option bytes hold the new bytes.\n"},
        // Read protection 0xB7 at power-on.
        {"QZ3215R512",
         R"(, "sectorOptionWords": [268417004, 268369920], "sectorFlashFaults": {"stuckBusy": true})",
         "setrdp 0",
         "Could not Configure read protect level.\nThe option bytes changed; read protection is off now.\n"},
        {"QZ3215R512", R"(, "sectorFlashFaults": {"stuckBusy": true})", "writeotp otp.bin",
         "Could not write otp.\nThe OTP block holds all the bytes given now.\n"},
        {"QZ3219Z7680", R"(, "sectorFlashFaults": {"stuckBusy": true})", "writeotp otp.bin",
         "Could not write otp.\nThe OTP block holds all the bytes given now.\n"},
        {"QZ32305C064", R"(, "flashFaults": {"stuckBusy": true})", "writeotp otp.bin",
         "Could not write otp.\nThe OTP block holds all the bytes given now.\n"},
        {"QZ3273R512", R"(, "flashFaults": {"stuckBusy": true})", "writeotp otp.bin",
         "Could not write otp.\nThe OTP block holds 8 of the 16 bytes given now; 8 bytes of the block "
         "changed.\n"},
    };
    dir_.Write("opt.bin",
               std::string("\xA5\x5A\xFF\x00\x5A\xA5\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 16));
    dir_.Write("otp.bin", std::string(16, '\x01'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + c.target + ": " + c.commands);
        // A fresh simulator per row, so neither the fault nor the changed option bytes of one row
        // reach the next.
        StartSim(dir_.Write("faults.json", PartScenario(c.part, c.target)));
        const Result r = RunFile(std::string("connect\n") + c.commands + "\n", false);
        // Failure text and state text are searched as one piece, so the second has to follow the
        // first with nothing in between.
        ExpectInOrder(r.output, {std::string("Target Device: ") + c.part, c.expected});
    }
}

TEST_F(CliSession, OtpBytesTheBlockCannotStoreAreRefusedByOffset) {
    struct Case {
        std::string file;
        const char* expected;
    };
    // Exactly as long as the block, with data at offsets 0, 17 and 31. Offset 0 can be stored, the
    // other two fall into the hole from 16 to 31. The remaining bytes of the hole are 0 and are
    // accepted, so the message names just 17 and 31.
    std::string gap(48, '\0');
    gap[0] = 0x11;
    gap[17] = 0x22;
    gap[31] = 0x07;
    // 64 bytes for a block of 48, so the last 16, at offsets 48 to 63, have no place.
    std::string longer(64, '\x5A');
    const Case cases[] = {
        {longer, "Could not write otp.\nThe OTP block holds 48 bytes: bytes 48 to 63 cannot be stored.\n"},
        {gap,
         "Could not write otp.\nThe OTP block has no bytes at offsets 16 to 31, which must be 0: the bytes "
         "at "
         "17, 31 cannot be stored.\n"},
    };
    StartSim(dir_.Write("hp.json", PartScenario("QZ3271V1024", "")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dir_.Write("otp.bin", c.file);
        const Result r = RunFile("connect\nreadotp before.bin\nwriteotp otp.bin\nreadotp after.bin\n", false);
        ExpectInOrder(r.output,
                      {"Read otp bytes successfully.", std::string("Loading binary file...\n") + c.expected,
                       "Read otp bytes successfully."});
        // Both files come from the same run, so the block's content is compared around the refused
        // write. The storable bytes must not have been written either: a file is refused as a
        // whole.
        EXPECT_EQ(TempDir::Read(dir_ / "after.bin"), TempDir::Read(dir_ / "before.bin")) << "nothing written";
    }
}

TEST_F(CliSession, SavebinSaysWhereAReadStoppedAndRefusesSizeZeroByName) {
    // `expected` may contain one '*', which stands for the elapsed time and the text around it
    // that the test leaves open.
    struct Case {
        const char* command;
        const char* expected;
        size_t fileBytes;  // 0: no file
    };
    // QZ3201C064: 64 KB of flash at 0x08000000, 20 KB of SRAM at 0x20000000.
    const Case cases[] = {
        {"savebin out.bin 0800FFF0 40",
         "Memory read successfully. Total time needed: *The read stopped at the flash end: 16 of the 64 "
         "bytes asked "
         "were written to the file.\n",
         16},
        {"savebin out.bin 20004FFC 10",
         "Memory read successfully. Total time needed: *The read stopped at the SRAM end: 4 of the 16 bytes "
         "asked "
         "were written to the file.\n",
         4},
        {"savebin out.bin 08000000 0", "Could not read memory: the size is 0.\n", 0},
        {"savebin out.bin 08000000 0x0", "Could not read memory: the size is 0.\n", 0},
        {"savebin out.bin 08000000 zz",
         "Please check the commamd parameters. Syntax: savebin <filename>, <Addr>, <NumBytes>\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The rows share one file name, and a file left by an earlier row would spoil the check
        // that a refused command creates none.
        std::filesystem::remove(dir_ / "out.bin");
        const Result r = RunFile(std::string("connect\n") + c.command + "\n", false);
        const std::string expected = c.expected;
        const size_t star = expected.find('*');
        // Without a '*' the first piece is the whole text and the second is empty, and an empty
        // text is found at any position.
        ExpectInOrder(r.output, {expected.substr(0, star),
                                 star == std::string::npos ? std::string() : expected.substr(star + 1)});
        if (c.fileBytes > 0)
            EXPECT_EQ(TempDir::Read(dir_ / "out.bin").size(), c.fileBytes);
        else
            EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin"));
    }
}

// The flashless part's program memory is a serial flash behind its QSPI controller: a word write
// programs erased cells as they are and rewrites the 4 KB sector otherwise.
TEST_F(CliSession, WordWritesIntoTheFlashlessPartsSerialFlashProgramIt) {
    struct Case {
        const char* command;
        const char* expected;
    };
    // The reads show where the narrow writes landed in little-endian words: byte 0x08000005 is
    // bits 8 to 15 of the second word, hence FFFFABFF, and the half word at 0x0800000A is the
    // upper half of the third, hence CDEFFFFF. Bytes that were not written read as FF.
    const Case cases[] = {
        {"w4 08000000 12345678", "Writing 12345678 --> 08000000\n"},
        {"w1 08000005 ab", "Writing AB --> 08000005\n"},
        {"w2 0800000a cdef", "Writing CDEF --> 0800000A\n"},
        {"w4 08002000 11223344",
         "Flash Download: Page Start Address, 0x08002000, Page Size 0x00001000 Bytes\n"},
        {"mem32 08000000 4", "08000000 = 12345678 FFFFABFF CDEFFFFF FFFFFFFF\n"},
        {"mem32 08002000 2", "08002000 = 11223344 FFFFFFFF\n"},
        {"mem32 08001000 1", "08001000 = FFFFFFFF\n"},
    };
    // The last sector write finds programmed cells: the sector is erased and programmed back.
    StartSim(dir_.Write("flashless.json", PartScenario("QZ32101Q000", "")));
    // Puts 55667788 into the sector beforehand, so that the later write of 11223344 to the same
    // address meets programmed cells and has to take the path that rewrites the sector.
    std::string commands = "connect\nw4 08002000 55667788\nw4 08002004 ffffffff\n";
    std::vector<std::string> expected{"Target Device: QZ32101Q000", "Writing 55667788 --> 08002000\n"};
    for (const Case& c : cases) {
        commands += std::string(c.command) + "\n";
        expected.emplace_back(c.expected);
    }
    const Result r = RunFile(commands, true);
    EXPECT_EQ(r.code, 0) << r.output;
    ExpectInOrder(r.output, expected);
}

TEST_F(CliSession, ARiscVPartOnSwdIsToldToUseJtag) {
    // Each piece continues a JSON text that stops right after the "part" key, so it has to begin
    // with the quoted part number. The chip answers on its JTAG chain alone, with one of the two
    // RISC-V id codes.
    for (const char* chain :
         {R"("QZ32501C128", "swj": false, "jtagChain": [{"riscvDtm": true, "idcode": "0x1E100C5B"}])",
          R"("QZ32103R512", "swj": false, "jtagChain": [{"riscvDtm": true, "idcode": "0x1E200A6D"}])"}) {
        SCOPED_TRACE(chain);
        StartSim(dir_.Write("riscv.json", std::string(R"({"probes": [{"transport": "bulk", "pid": "0x0497",
            "serial": "ZV00000001", "target": {"part": )") +
                                              chain + "}}]}"));
        // After the failed `si 1` nothing is connected: `connect` tries JTAG after SWD.
        const Result r = RunFile("connect\nsi 1\nconnect\n", false);
        // The order tells the story: the first connect succeeds, `si 1` drops the link and fails
        // on SWD with the advice, and the second connect finds the JTAG device without a further
        // choice by the user.
        ExpectInOrder(r.output,
                      {"Connected successfully.\n", "Disconnecting from Zorvek...O.K.\n",
                       "Fail to connect Zorvek.\nNothing answered on SWD. The RISC-V parts answer only on "
                       "JTAG: 'connect' tries JTAG after SWD, and 'si 0' chooses JTAG while connected.\n",
                       "Found 1 JTAG Devices.\n", "Connected successfully.\n"});
    }
}

TEST_F(CliSession, LongTransfersPrintALineOfProgressDots) {
    // The dot period shortened to 1 ms: reading 32 KB back takes hundreds of exchanges, longer
    // than that on any machine.
    ::setenv("QZ_CLI_DOT_PERIOD_MS", "1", 1);
    // The program inherits the shortened period through the environment, which is why it is set
    // before this call and removed after it, so that later tests run with the normal one. The
    // second command reads 4 bytes and is the counterpart that must print no dots.
    const Result r = RunFile("connect\nsavebin flash.bin 08000000 8000\nsavebin word.bin 08000000 4\n", true);
    ::unsetenv("QZ_CLI_DOT_PERIOD_MS");
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string opened = "Opening binary file for writing... [flash.bin]\n";
    const size_t dots = r.output.find(opened);
    ASSERT_NE(dots, std::string::npos) << r.output;
    const size_t lineEnd = r.output.find('\n', dots + opened.size());
    ASSERT_NE(lineEnd, std::string::npos);
    // What stands between the end of the opening line and the next line break. If no dots were
    // printed, this would be the success line itself, and the check for dots alone would fail.
    const std::string line = r.output.substr(dots + opened.size(), lineEnd - dots - opened.size());
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find_first_not_of('.'), std::string::npos) << line;
    EXPECT_TRUE(r.output.substr(lineEnd).starts_with("\nMemory read successfully."));
    // The success text follows the file name line directly, with no dot line and no empty line
    // between them.
    EXPECT_NE(r.output.find("[word.bin]\nMemory read successfully."), std::string::npos)
        << "a short read prints no dot line\n"
        << r.output;
    EXPECT_EQ(TempDir::Read(dir_ / "flash.bin").size(), 0x8000u);
}

TEST_F(CliSession, MemoryAndLoadCommandsShowWhatTheyReadAndWrote) {
    dir_.Write("image.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
    dir_.Write("eight.bin", "\x01\x02\x03\x04\x05\x06\x07\x08");
    // One word is written and then read in other widths: 12345678 is stored as 78 56 34 12, reads
    // as the half words 5678 1234, and has 56 in bits 8 to f, where `cmp` counts its bit numbers
    // in hex. Likewise the bytes 01 02 03 04 of image.hex come back as the word 04030201.
    const Result r = RunFile(
        "connect\nw4 20000000 12345678\nmem8 20000000 4\nmem16 20000000 2\ncmp 20000000 8 f 56\n"
        "load image.hex\nmem32 08000000 1\nload eight.bin, 08000400\nmem 08000400 8\n",
        true);
    EXPECT_EQ(r.code, 0) << r.output;
    ExpectInOrder(r.output,
                  {"Writing 12345678 --> 20000000\n", "20000000 = 78 56 34 12\n", "20000000 = 5678 1234\n",
                   "20000000 Bits[8, 15] = 00000056\n",
                   "Loading binary file...[0x08000000]\nMemory write successfully. Total time needed: ",
                   "08000000 = 04030201\n",
                   "Loading binary file...[0x08000400]\nMemory write successfully. Total time needed: ",
                   "08000400 = 01 02 03 04 05 06 07 08\n"});
}

// A firmware loaded into flash runs after a reset: it stores a marker word in SRAM and spins.
TEST_F(CliSession, LoadedFirmwareRunsFromFlashAfterResetAndGo) {
    // Vector table (MSP, reset handler 0x08000008), ldr r0,=0x20000200; ldr r1,=0xC0DEF1A5;
    // str r1,[r0]; b .; the two literals.
    const std::string firmware(
        "\x00\x10\x00\x20\x09\x00\x00\x08\x01\x48\x02\x49\x01\x60\xFE\xE7"
        "\x00\x02\x00\x20\xA5\xF1\xDE\xC0",
        24);
    dir_.Write("firmware.bin", firmware);
    // `r` has to come after the load so that the core takes stack pointer and start address from
    // the new vector table. `g` lets it run, and `h` stops it so that its PC can be shown.
    const Result r = RunFile("connect\nload firmware.bin, 08000000\nr\ng\nh\nmem32 20000200 1\n", true);
    EXPECT_EQ(r.code, 0) << r.output;
    // The last digit of the PC is left out of the expected text; the loop at the end of the
    // firmware is at 0x0800000E.
    ExpectInOrder(
        r.output,
        {"Reset operation completed successfully.\n", "Go operation completed successfully.\n",
         "Halt operation completed successfully.\n", "PC(R15) =  0800000", "20000200 = C0DEF1A5\n"});
}

TEST_F(CliSession, EveryTargetCommandWantsAConnectionFirst) {
    // The arguments are well formed, so the missing connection is the only reason left for a
    // refusal. Connect, help, quit and the change of probe are absent because they run without a
    // connection.
    const std::vector<std::string> lines = {"mem 20000000 4",
                                            "mem8 20000000 4",
                                            "mem16 20000000 2",
                                            "mem32 20000000 1",
                                            "w1 20000000 1",
                                            "w2 20000000 1",
                                            "w4 20000000 1",
                                            "erase",
                                            "cmp 20000000 0 1 0",
                                            "r",
                                            "g",
                                            "h",
                                            "step",
                                            "load a.bin 20000000",
                                            "savebin a.bin 20000000 4",
                                            "setpc 20000000",
                                            "setrdp 0",
                                            "readap 0",
                                            "writeap 0 0",
                                            "readdp 0",
                                            "writedp 0 0",
                                            "setapsel 0",
                                            "si 1",
                                            "sleep 1",
                                            "sd QZ3201C064",
                                            "selectjtagdevice 0",
                                            "writeir 1",
                                            "writereaddr 1 8",
                                            "readopt a.bin",
                                            "setopt a.bin",
                                            "readotp a.bin",
                                            "writeotp a.bin"};
    std::string file;
    for (const std::string& line : lines)
        file += line + "\n";
    // Without -e, because the first refusal would end the run and the other commands would not be
    // tried.
    const Result r = RunFile(file, false);
    EXPECT_EQ(r.code, 0);
    const std::string refusal = "Please connect the Zorvek first when using this command.\n";
    size_t refusals = 0;
    for (size_t at = r.output.find(refusal); at != std::string::npos; at = r.output.find(refusal, at + 1))
        ++refusals;
    // One refusal per line, no more and no fewer: a command that ran, or that printed the text
    // twice, changes the count.
    EXPECT_EQ(refusals, lines.size()) << r.output;
}

TEST_F(CliSession, EveryCommandRefusesBadArgumentsWithItsSyntaxText) {
    const std::string check = "Please check the commamd parameters. ";
    // The rows cover missing words, surplus words and values out of range: a negative sleep time,
    // an end bit below the start bit, a transfer of 0 bits. `load` has two texts, since a .bin
    // file says nothing about its address and needs one, which the second text asks for.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mem 20000000", "Syntax: mem <Addr>, <NumBytes>\n"},
        {"mem8 20000000", "Syntax: mem8 <Addr>, <NumBytes>\n"},
        {"mem16", "Syntax: mem16 <Addr>, <NumItems>\n"},
        {"mem32 1 2 3", "Syntax: mem32 <Addr>, <NumItems>\n"},
        {"w1 20000000", "Syntax: w1 <Addr>, <Data>\n"},
        {"w2", "Syntax: w2 <Addr>, <Data>\n"},
        {"w4 1 2 3", "Syntax: w4 <Addr>, <Data>\n"},
        {"cmp 20000000 0 1", "Syntax: cmp <Addr>, <StartIndex>, <EndIndex>, <Value>\n"},
        {"cmp 20000000 5 4 0", "Syntax: cmp <Addr>, <StartIndex>, <EndIndex>, <Value>\n"},
        {"load", "Syntax: load <filename>, [<Addr>]\n"},
        {"load a.bin", "Syntax: load <filename>, <Addr>\n"},
        {"savebin a.bin 20000000", "Syntax: savebin <filename>, <Addr>, <NumBytes>\n"},
        {"setpc", "Set the PC to specified value. Syntax: SetPC <Addr>\n"},
        {"setrdp", "Set the RDP to specified level. Syntax: SetRDP <level> \n"},
        {"readap", "Reads a CoreSight AP register. Syntax: ReadAP <Addr>\n"},
        {"writeap 1", "Reads a CoreSight AP register. Syntax: WriteAP <Addr>, <Data> (hex)\n"},
        {"readdp 1 2", "Reads a CoreSight DP register. Syntax: ReadDP <Addr>\n"},
        {"writedp", "Reads a CoreSight DP register. Syntax: WriteDP <Addr>, <Data> (hex)\n"},
        {"setapsel", "Set AP. Syntax: SetAPSEL <AP>\n"},
        {"si", "\nChange target interface. Syntax: si <interface>\nwhere 0=JTAG and 1=SWD\n"},
        {"sleep", "Sleep. Syntax: Sleep <Time> (ms)\n"},
        {"sleep -5", "Sleep. Syntax: Sleep <Time> (ms)\n"},
        {"sd", "Syntax: sd <Part No.>\n"},
        {"selectjtagdevice", "Syntax: selectjtagdevice <JTAG Device Index>\n"},
        {"writeir", "Syntax: WriteIR <IR Register>(hex)\n"},
        {"writereaddr 1 0", "Syntax: WriteReadDR <TDIData>(hex), <TDIDataBitLength>(decimal)\n"},
        {"readopt", "Syntax: readopt <filename> \n"},
        {"setopt", "Syntax: setopt <filename>\n"},
        {"readotp", "Syntax: readotp <filename>\n"},
        {"writeotp a b", "Syntax: writeotp <filename>\n"},
        {"c", "Syntax: c <SN>\n"},
    };
    std::string file = "connect\n";
    // The connection comes first; without it the target commands would be refused for that reason
    // and their syntax texts would not appear.
    std::vector<std::string> expected = {kConnected};
    for (const auto& [line, text] : cases) {
        file += line + "\n";
        expected.push_back(check + text);
    }
    const Result r = RunFile(file, false);
    EXPECT_EQ(r.code, 0);
    ExpectInOrder(r.output, expected);
}

TEST_F(CliSession, TargetFaultsShowEachCommandsFailureText) {
    dir_.Write("image.bin", std::string(1024, '\x5A'));
    StartSim(dir_.Write("faults.json", R"({"probes": [{"transport": "bulk", "pid": "0x0497",
        "serial": "ZV00000001", "target": {"part": "QZ3201C064", "wire": "swd",
        "faults": {"neverHalts": true, "registerWritesRefused": true}, "flashFaults": {"stuckBusy": true}}}]})"));
    // No halt is possible, so `h` and every command that needs a stopped core fail, each with its
    // own text. The accesses to 0x30000000 fail because the chip has no memory there, and the last
    // three commands fail because they are meant for JTAG and the link is SWD.
    Result r = RunFile(
        "connect\nh\nsetpc 20000000\nerase\nsetrdp 1\nload image.bin 08000000\nmem 30000000 4\n"
        "w1 30000000 1\nsavebin out.bin 30000000 4\nwriteir 1\nselectjtagdevice 3\nwritereaddr 1 8\n",
        false);
    EXPECT_EQ(r.code, 0);
    ExpectInOrder(r.output,
                  {kConnected, "Fail to halt CPU.\n", "Could not set PC.\n",
                   "Erasing QZ3201C064 ...\nFail to erase full chip.\n",
                   "Could not Configure read protect level.\n", "Loading binary file...[0x08000000]\n",
                   "ERROR: Could not write memory, operation state Halt CPU failed!\n",
                   "ERROR: Reading failed.\nCould not read memory.\n", "Could not write memory.\n",
                   "Opening binary file for writing... [out.bin]\nERROR: Reading failed.\n"
                   "Could not read memory.\n",
                   "Write IR failed.\n",  // a JTAG command on an SWD link
                   "Select JTAG Device failed, please check.\n", "Write DR failed.\n"});

    // A scenario of its own, because here `h` has to succeed: only then do `step` and `g` fail at
    // resuming the core and not before.
    StartSim(dir_.Write("resume.json", R"({"probes": [{"transport": "bulk", "pid": "0x0497",
        "serial": "ZV00000001", "target": {"part": "QZ3201C064", "wire": "swd",
        "faults": {"resumeRefused": true}}}]})"));
    r = RunFile("connect\nh\nstep\ng\n", false);
    EXPECT_EQ(r.code, 0);
    ExpectInOrder(r.output,
                  {"Halt operation completed successfully.\n", "Fail to step CPU.\n", "Fail to run CPU.\n"});
}

// A failed load or word write names its cause on a line of its own, below the text it had.
TEST_F(CliSession, AFailedWriteNamesItsCauseBelowItsText) {
    dir_.Write("image.bin", std::string(1024, '\x5A'));
    // `chipKeys` is pasted behind a value and has to begin with a comma, `probeKeys` stands before
    // the "target" key and has to end with one. Both may be empty.
    const auto probe = [](const std::string& part, const std::string& chipKeys,
                          const std::string& probeKeys) {
        return R"({"probes": [{"transport": "bulk", "pid": "0x0497", "serial": "ZV00000001",)" + probeKeys +
               R"( "target": {"part": ")" + part + R"(", "wire": "swd")" + chipKeys + "}}]}";
    };
    struct Case {
        const char* what;
        std::string scenario;
        std::string commands;
        std::vector<std::string> texts;
    };
    // Each scenario leads to a different cause line. In the second the wrong key itself is written
    // without an error and shows its effect only at the load. In the last the probe leaves after
    // 100 requests, which has to fall inside the load; which step it cuts off is left open, so the
    // expected text stops after "operation state".
    const std::vector<Case> cases = {
        {"no memory",
         probe("QZ3201C064", "", ""),
         "connect\nload image.bin 0\nload image.bin FFFFF000\nload image.bin E000ED00\nw4 30000000 1\n",
         {"Loading binary file...[0x00000000]\n",
          "ERROR: Could not write memory.\n"
          "Cause: the chip answered FAULT at 0x00000000: nothing there takes the access.\n",
          "Loading binary file...[0xFFFFF000]\n",
          "ERROR: Could not write memory.\n"
          "Cause: the chip answered FAULT at 0xFFFFF000: nothing there takes the access.\n",
          "Loading binary file...[0xE000ED00]\n",
          "ERROR: Could not write memory.\n"
          "Cause: the chip answered FAULT at 0xE000ED00: nothing there takes the access.\n",
          "ERROR: Could not write memory.\n"
          "Cause: the chip answered FAULT at 0x30000000: nothing there takes the access.\n"}},
        {"flash controller locked by a wrong key",
         probe("QZ3201C064", "", ""),
         "connect\nw4 40022004 11111111\nload image.bin 08000000\n",
         {"ERROR: Could not write memory, operation state Erasing failed before programming.\n"
          "Cause: the flash controller is locked: a wrong key was written to it, and only a reset "
          "unlocks it again.\n"}},
        {"QSPI controller stuck busy",
         probe("QZ32101Q000", R"(, "secureFlash": {"qspiStuckBusy": true})", ""),
         "connect\nload image.bin 08000000\n",
         {"ERROR: Could not write memory.\nCause: the QSPI controller stays busy and takes no command.\n"}},
        {"serial flash stuck busy",
         probe("QZ32101Q000", R"(, "secureFlash": {"serialFlashStuckBusy": true})", ""),
         "connect\nload image.bin 08000000\n",
         {"ERROR: Could not write memory, operation state Erasing failed before programming.\n"
          "Cause: the serial flash stays busy: its program or erase never ends.\n"}},
        {"probe leaves the bus during the load",
         probe("QZ3201C064", "", R"( "faults": {"leaveBus": {"afterRequests": 100}},)"),
         "connect\nload image.bin 08000000\n",
         {"ERROR: Could not write memory, operation state ",
          "\nCause: the probe stopped answering: it was unplugged or lost power.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSim(dir_.Write("cause.json", c.scenario));
        const Result r = RunFile(c.commands, false);
        // The failed writes do not change the exit code, because the file runs without -e.
        EXPECT_EQ(r.code, 0);
        ExpectInOrder(r.output, c.texts);
    }
}

TEST_F(CliSession, ExitCodesOfCommandFiles) {
    // The codes that occur below: 0 for a run to the end, 2 for `q`, 5 for a file that is missing
    // or, with -e, has no commands, 17 for a line that is no command, and 33 for a command that
    // failed.
    EXPECT_EQ(RunFile("connect\nr\n", true).code, 0);
    EXPECT_EQ(RunFile("\n   \n", false).code, 0);
    // Blank lines alone are an error only with -e; the call before, without it, gives 0.
    Result r = RunFile("\n\n", true);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.output.ends_with("The file is invalid.\n")) << r.output;
    r = RunFile("connect\nfrobnicate\nr\n", true);
    EXPECT_EQ(r.code, 17);
    EXPECT_TRUE(r.output.ends_with("Unknown command. '?' for help.\n")) << r.output;
    // A line of 300 characters is beyond the limit of 255 and counts as an unknown command, so the
    // `r` after it is not reached.
    r = RunFile("connect\n" + std::string(300, 'r') + "\nr\n", true);
    EXPECT_EQ(r.code, 17);
    r = RunFile("connect\nw2 30000000 1234\nr\n", true);  // no memory there
    EXPECT_EQ(r.code, 33);
    EXPECT_TRUE(
        r.output.ends_with("Could not write memory.\n"
                           "Cause: the chip answered FAULT at 0x30000000: nothing there takes the access.\n"))
        << r.output;
    r = RunFile("r\n", true);
    EXPECT_EQ(r.code, 33);
    EXPECT_TRUE(r.output.ends_with("Please connect the Zorvek first when using this command.\n"));
    // `q` ends the run before the unknown word is read, so the code is 2 and not 17.
    EXPECT_EQ(RunFile("connect\nq\nfrobnicate\n", true).code, 2);
    EXPECT_EQ(Run({"-commandfile", "-e", "missing.cmd"}).code, 5);
    EXPECT_EQ(Run({"-bogus"}).code, 0);
}

TEST_F(CliSession, StartUpWithoutAProbeFails) {
    StartSim(dir_.Write("none.json", "{\"probes\": []}\n"));
    Result r = RunFile("connect\n", true);
    const std::string failed =
        "Zorvek_CLI V1.4.7.30289. \nFail to initialize Zorvek.\nNo Zorvek probe was found on the USB bus.\n";
    EXPECT_EQ(r.code, 33);
    // The whole output is compared, so the `connect` in the file must have printed nothing:
    // without a probe no command is run.
    EXPECT_EQ(r.output, failed);
    // The same failure without -e gives 0.
    EXPECT_EQ(RunFile("connect\n", false).code, 0);
    // With no arguments the shell would start. Here the input is no terminal, so the program ends
    // at once instead of waiting for Enter.
    r = Run({});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, failed) << "no pause without a terminal";
    r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output.rfind("Usage: Zorvek_CLI", 0), 0u) << r.output;
}

// A probe whose device node this user may not open (no udev rule yet): a HID probe is listed and
// its open refused, a bulk probe is refused while it is listed; either way a line names the node
// and the rule.
TEST_F(CliSession, AProbeThatMayNotBeOpenedNamesItsNodeAndTheRule) {
    for (const char* transport : {"hid", "bulk"}) {
        SCOPED_TRACE(transport);
        StartSim(dir_.Write("refused.json", std::string(R"({"probes": [{"transport": ")") + transport +
                                                R"(", "serial": "P1", "faults": {"openFails": true}}]})"));
        const Result r = RunFile("connect\n", true);
        EXPECT_EQ(r.code, 33);
        EXPECT_NE(r.output.find("Permission denied on the probe's device node vusb:"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("install the udev rule 70-zorvek-probe.rules"), std::string::npos);
        // Exactly one line is wanted: looking for the probe more than once must not repeat the
        // message.
        size_t lines = 0;
        for (size_t at = r.output.find("Permission denied"); at != std::string::npos;
             at = r.output.find("Permission denied", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << r.output;
        // The probe is there and only its opening was refused, so the text for an empty bus would
        // send the user the wrong way.
        EXPECT_EQ(r.output.find("No Zorvek probe was found"), std::string::npos) << r.output;
    }
}

TEST_F(CliSession, ASimulatorSocketThatCannotBeReachedIsNamed) {
    // Only the path given to the program changes. The simulator started by SetUp keeps running and
    // is still stopped by its process id.
    socket_ = dir_ / "no-simulator.sock";
    const Result r = RunFile("connect\n", true);
    EXPECT_EQ(r.code, 33);
    EXPECT_NE(
        r.output.find("the simulator socket " + socket_ + " cannot be reached: No such file or directory"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Libusb init failed"), std::string::npos) << r.output;
}

// Without XDG_RUNTIME_DIR the lock lives in a folder of the user's own; one that another user
// could have planted (here: open to everyone) is refused, and the start-up failure says why.
TEST_F(CliSession, AnUnsafeLockFolderIsNamedWithTheReasonAtStartUp) {
    const std::string cache = dir_ / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    const std::string folder = cache + "/qz32";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Set by chmod because the mode given to mkdir is reduced by the umask, and 0777 would often
    // come out as 0755.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    // The values are copied, since the pointers from getenv may no longer be valid once the
    // variables are changed. Afterwards the pointers serve only to tell a variable that was set,
    // even to an empty text, from one that was not.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntimeDir = runtimeDir ? runtimeDir : "";
    const char* cacheDir = std::getenv("XDG_CACHE_HOME");
    const std::string savedCacheDir = cacheDir ? cacheDir : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const Result r = RunFile("connect\n", true);
    // Both variables are put back before the checks, so later tests in this process get the
    // environment they expect.
    runtimeDir ? ::setenv("XDG_RUNTIME_DIR", savedRuntimeDir.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    cacheDir ? ::setenv("XDG_CACHE_HOME", savedCacheDir.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(r.code, 33);
    ExpectInOrder(r.output, {"the lock folder " + folder + " is open to other users (its mode is not 0700)",
                             "Fail to initialize Zorvek.\n"});
}

TEST_F(CliSession, CloseSignalEndsACommandFileRunWith33) {
    // The sleep of 60 seconds holds the run in place while the signal arrives, and the `r` behind
    // it shows whether the program went on afterwards.
    dir_.Write("run.cmd", "connect\nsleep 60000\nr\n");
    // The signal comes during the sleep (which then ends early) or just before it starts.
    const Result r = Run({"-commandfile", "run.cmd"}, "Target Device: ");
    // 33 even without -e, unlike a failed command, which would leave the code at 0.
    EXPECT_EQ(r.code, 33);
    EXPECT_EQ(r.output.find("Reset operation"), std::string::npos) << r.output;
}

// The shell on a pseudo-terminal: the user's typing, echoed by the terminal, and the prompts.
class ShellSession : public CliSession {
protected:
    void Start() {
        // In the child forkpty returns 0 with the terminal already in place as standard input,
        // output and error, so Exec can follow directly and no descriptors have to be moved.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0)
            Exec({});
    }
    void Type(const std::string& text) {
        // A short write counts as a failure too, because half a line would leave the shell waiting
        // for the rest.
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    bool Expect(const std::string& text) { return ReadUntil(master_, output_, text, HangDeadline()); }
    // Reads to the end of the program's output and waits for its exit; closing the terminal
    // earlier would hang it up, and that is a close signal of its own.
    int Finish() {
        const bool ended = ReadUntil(master_, output_, "", HangDeadline());
        EXPECT_TRUE(ended) << "Zorvek_CLI hung; its output so far:\n" << output_;
        // As in Run, a program that has hung gets a deadline that is already over.
        const int code = WaitChild(pid_, ended ? HangDeadline() : std::chrono::steady_clock::now());
        ::close(master_);
        // Tells TearDown that the program has ended and the terminal is closed, so neither is done
        // a second time.
        pid_ = -1;
        master_ = -1;
        return code;
    }
    void TearDown() override {
        if (pid_ > 0) {  // a failed step left the program running
            WaitChild(pid_, std::chrono::steady_clock::now());
            ::close(master_);
        }
        // The simulator goes last, after the program that is connected to it.
        CliSession::TearDown();
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

TEST_F(ShellSession, ConnectsAtStartAndRunsTypedCommandsUntilQ) {
    Start();
    // The terminal turns each line break of the program into a carriage return and a line break,
    // so the texts here have \r\n where the command file tests have \n. The connection is made
    // with no command typed.
    ASSERT_TRUE(Expect("Connect successfully.\r\nType '?' for help\r\nZorvek>")) << output_;
    Type("?\n");
    ASSERT_TRUE(
        Expect("q          Quit\r\n-------------------------------------------------------\r\n\r\nZorvek>"));
    // Typed in capitals: the lookup of the command word ignores case.
    Type("READDP 0\n");
    ASSERT_TRUE(Expect("Reading DP register 0x00 = 0x2BA01477 \r\nZorvek>"));
    Type("\n");
    ASSERT_TRUE(Expect("Zorvek>"));
    Type("nonsense words\n");
    ASSERT_TRUE(Expect("Unknown command. '?' for help.\r\nZorvek>"));
    // The leading blanks count towards the length, although the lookup would skip them and find
    // `r`. The line is refused and the shell stays at its prompt.
    Type(std::string(300, ' ') + "r\n");
    ASSERT_TRUE(Expect("Command line too long (more than 255 characters).\r\nZorvek>"));
    Type("h\n");
    ASSERT_TRUE(Expect("Halt operation completed successfully.\r\n"));
    Type("q\n");
    EXPECT_EQ(Finish(), 2);
}

TEST_F(ShellSession, EndOfInputEndsTheShellCleanly) {
    Start();
    // Waiting for the prompt makes sure that the shell is reading and the line is empty; behind
    // other characters the terminal would hand those over instead of signalling the end of input.
    ASSERT_TRUE(Expect("Zorvek>")) << output_;
    Type("\x04");  // Ctrl-D at the start of a line
    // The end of input gives 0, while `q` gives 2.
    EXPECT_EQ(Finish(), 0);
}

TEST_F(ShellSession, WithoutAProbeThePauseWaitsForEnterOnATerminal) {
    // Has to come before Start, because the program takes the socket path from the environment
    // when it is launched.
    StartSim(dir_.Write("none.json", "{\"probes\": []}\n"));
    Start();
    ASSERT_TRUE(
        Expect("Fail to initialize Zorvek.\r\nNo Zorvek probe was found on the USB bus.\r\nPress Enter to "
               "continue . . . "))
        << output_;
    // The Enter answers the pause. The exit code is 0, the same as for a start without arguments
    // and without a terminal.
    Type("\n");
    EXPECT_EQ(Finish(), 0);
}

TEST_F(ShellSession, CloseSignalEndsTheShellWaitingAtThePrompt) {
    Start();
    ASSERT_TRUE(Expect("Zorvek>")) << output_;
    ::kill(pid_, SIGHUP);
    // The shell ends with 0 on a close signal, where a command file run ends with 33.
    EXPECT_EQ(Finish(), 0);
}

// A second program's greeting would reset the link under the first one's commands: it is
// refused the probe while the shell holds it, and gets it once the shell has ended.
TEST_F(ShellSession, ASecondProgramIsRefusedTheProbeTheShellHolds) {
    Start();
    ASSERT_TRUE(Expect("Type '?' for help\r\nZorvek>")) << output_;
    // Runs against the same simulator socket while the shell waits at its prompt, so both programs
    // see the same probe.
    Result second = RunFile("connect\n", true);
    EXPECT_EQ(second.code, 33);
    ExpectInOrder(second.output, {"The probe ZV00000001 is in use by another program.\n",
                                  "ERROR: Fail to connect Zorvek.\n"});
    // The shell's link has to have survived the attempt: the register is read with no new connect.
    Type("READDP 0\n");
    ASSERT_TRUE(Expect("Reading DP register 0x00 = 0x2BA01477 \r\nZorvek>")) << output_;
    Type("q\n");
    EXPECT_EQ(Finish(), 2);
    // Comes after Finish has collected the shell's exit, so the probe is certain to have been
    // given up.
    second = RunFile("connect\n", true);
    EXPECT_EQ(second.code, 0) << second.output;
}

}  // namespace
}  // namespace qz::cli::testing
