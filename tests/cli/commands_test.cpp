// The commands other than the file commands, over the fake library.
#include "cli_fixture.h"

#include "platform/sleep.h"

#include <regex>

namespace qz::cli::testing {
namespace {

using CommandTest = CliFixture;

// Each line here has a wrong number of words after the command name, too few as in "mem 0" or too
// many as in "mem8 0 1 2 3". The whole output is compared, so the spelling "commamd", the blank
// before the newline in the SetRDP and readopt texts and the line breaks in the si text are all
// part of what the shell must print. A change to a message in the commands needs the same change
// here.
TEST_F(CommandTest, WrongWordCountPrintsEachCommandsSyntaxMessage) {
    struct Case {
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        {"mem 0", "Please check the commamd parameters. Syntax: mem <Addr>, <NumBytes>\n"},
        {"mem8 0 1 2 3", "Please check the commamd parameters. Syntax: mem8 <Addr>, <NumBytes>\n"},
        {"mem16 0", "Please check the commamd parameters. Syntax: mem16 <Addr>, <NumItems>\n"},
        {"mem32 0 1 2 3 4", "Please check the commamd parameters. Syntax: mem32 <Addr>, <NumItems>\n"},
        {"w1 0", "Please check the commamd parameters. Syntax: w1 <Addr>, <Data>\n"},
        {"w2 0", "Please check the commamd parameters. Syntax: w2 <Addr>, <Data>\n"},
        {"w4 0", "Please check the commamd parameters. Syntax: w4 <Addr>, <Data>\n"},
        {"cmp 0 1 2",
         "Please check the commamd parameters. Syntax: cmp <Addr>, <StartIndex>, <EndIndex>, <Value>\n"},
        {"setpc",
         "Please check the commamd parameters. Set the PC to specified value. Syntax: SetPC <Addr>\n"},
        {"setrdp",
         "Please check the commamd parameters. Set the RDP to specified level. Syntax: SetRDP <level> \n"},
        {"readap",
         "Please check the commamd parameters. Reads a CoreSight AP register. Syntax: ReadAP <Addr>\n"},
        {"writeap 1",
         "Please check the commamd parameters. Reads a CoreSight AP register. Syntax: WriteAP <Addr>, <Data> "
         "(hex)\n"},
        {"readdp 1 2",
         "Please check the commamd parameters. Reads a CoreSight DP register. Syntax: ReadDP <Addr>\n"},
        {"writedp 1",
         "Please check the commamd parameters. Reads a CoreSight DP register. Syntax: WriteDP <Addr>, <Data> "
         "(hex)\n"},
        {"setapsel", "Please check the commamd parameters. Set AP. Syntax: SetAPSEL <AP>\n"},
        {"si",
         "Please check the commamd parameters. \nChange target interface. Syntax: si <interface>\nwhere "
         "0=JTAG and "
         "1=SWD\n"},
        {"sleep", "Please check the commamd parameters. Sleep. Syntax: Sleep <Time> (ms)\n"},
        {"sd", "Please check the commamd parameters. Syntax: sd <Part No.>\n"},
        {"selectjtagdevice",
         "Please check the commamd parameters. Syntax: selectjtagdevice <JTAG Device Index>\n"},
        {"writeir", "Please check the commamd parameters. Syntax: WriteIR <IR Register>(hex)\n"},
        {"writereaddr 1",
         "Please check the commamd parameters. Syntax: WriteReadDR <TDIData>(hex), "
         "<TDIDataBitLength>(decimal)\n"},
        {"c", "Please check the commamd parameters. Syntax: c <SN>\n"},
        {"load", "Please check the commamd parameters. Syntax: load <filename>, [<Addr>]\n"},
        {"savebin a 0",
         "Please check the commamd parameters. Syntax: savebin <filename>, <Addr>, <NumBytes>\n"},
        {"readopt", "Please check the commamd parameters. Syntax: readopt <filename> \n"},
        {"setopt", "Please check the commamd parameters. Syntax: setopt <filename>\n"},
        {"readotp a b", "Please check the commamd parameters. Syntax: readotp <filename>\n"},
        {"writeotp", "Please check the commamd parameters. Syntax: writeotp <filename>\n"},
    };
    // The line is streamed into the failure message because the loop shares one check, and without
    // it a mismatch would not show which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(Fails(c.line), c.text) << c.line;
    EXPECT_EQ(lib_.log, std::vector<std::string>{}) << "no library call for a refused line";
}

// These lines have the right number of words but values that cannot be used. Both mem rows ask for
// one byte more than a signed 32-bit length can hold: 0x20000000 items of 4 bytes and 0x40000000
// items of 2 bytes each make 0x80000000. The bit length of writereaddr must be 1 to 32, the cmp
// indexes are hex and stay within bits 0 to 31, and the start may not lie above the end.
TEST_F(CommandTest, OutOfRangeNumbersAreRefusedWithTheSyntaxMessage) {
    struct Case {
        const char* line;
        // Only the beginning of the output is compared, so a row can stop after the command's
        // name. The savebin row with size 0 holds a message of its own here, since a zero size is
        // reported apart from a malformed one such as -4.
        const char* syntaxStart;
    };
    const Case cases[] = {
        {"mem32 0 20000000", "Please check the commamd parameters. Syntax: mem32"},  // 0x80000000 bytes
        {"mem16 0 40000000", "Please check the commamd parameters. Syntax: mem16"},
        {"writereaddr 1 33", "Please check the commamd parameters. Syntax: WriteReadDR"},
        {"writereaddr 1 0", "Please check the commamd parameters. Syntax: WriteReadDR"},
        {"cmp 40022000 0 20 1", "Please check the commamd parameters. Syntax: cmp"},  // 0x20 = 32
        {"cmp 40022000 5 4 1", "Please check the commamd parameters. Syntax: cmp"},
        {"sleep -1", "Please check the commamd parameters. Sleep."},
        {"savebin out.bin 20000000 0", "Could not read memory: the size is 0.\n"},
        {"savebin out.bin 20000000 -4", "Please check the commamd parameters. Syntax: savebin"},
    };
    // With position 0, rfind can match only at the very start, so a result of 0 means "begins
    // with". A text found later in the output gives npos and fails the check.
    for (const Case& c : cases)
        EXPECT_EQ(Fails(c.line).rfind(c.syntaxStart, 0), 0u) << c.line;
    EXPECT_EQ(lib_.log, std::vector<std::string>{});
}

// The connection check applies to commands that touch the target. Help and quit must keep working
// without a probe, or a user who is not connected could neither look up "connect" nor leave the
// shell.
TEST_F(CommandTest, CommandsThatNeedAConnectionRefuseWithoutOne) {
    state_.CliConnectState = kNotConnected;
    EXPECT_EQ(Fails("mem32 20000000 1"), "Please connect the Zorvek first when using this command.\n");
    EXPECT_EQ(Fails("erase"), "Please connect the Zorvek first when using this command.\n");
    EXPECT_EQ(Ok("?").rfind("\nAvailable commands are:\n", 0), 0u);
    EXPECT_EQ(runner_.Execute("q", kQuit), CommandOutcome::Quit);
}

// The SRAM holds the bytes 00 to 13 hex in order, so each printed item shows which bytes it was
// made from and in which order. Items are little-endian: bytes 00 01 02 03 print as the word
// 03020100.
TEST_F(CommandTest, MemoryDumpsInRowsOfSixteenBytes) {
    for (uint32_t i = 0; i < 20; ++i)
        lib_.sram[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Ok("mem32 20000000, 2"), "20000000 = 03020100 07060504\n");
    // Nine items of 2 bytes are 18 bytes. Eight items fill the first row of 16 bytes, and the
    // ninth starts a second row at 20000002 + 10 hex = 20000012. Rows are counted from the address
    // asked for, not from a 16-byte boundary.
    EXPECT_EQ(Ok("mem16 20000002 9"),
              "20000002 = 0302 0504 0706 0908 0B0A 0D0C 0F0E 1110\n20000012 = 1312\n");
    EXPECT_EQ(Ok("mem8 20000000 3"), "20000000 = 00 01 02\n");
    // A count of zero or below is accepted as a success, unlike the oversized counts, which are
    // refused with the syntax message.
    EXPECT_EQ(Ok("mem 20000000 0"), "");
    EXPECT_EQ(Ok("mem 20000000 -1"), "");
    // The first line of the expected text carries the library's own last state, "Reading failed.",
    // and the second is the command's message.
    lib_.fail.insert("Read");
    EXPECT_EQ(Fails("mem 20000000 4"), "ERROR: Reading failed.\nCould not read memory.\n");
}

TEST_F(CommandTest, MemoryDumpShowsOnlyWhatTheLibraryReturned) {
    // The library clamps at the end of flash: 4 items asked, 2 returned.
    EXPECT_EQ(Ok("mem32 0800FFF8 4"), "0800FFF8 = FFFFFFFF FFFFFFFF\n");
}

// The width of the command limits how many hex digits count: w1 takes two, so 1ff is written as 1F
// and the last f is dropped. A 0x prefix is allowed and does not use up digits. The log shows the
// two routes: an SRAM address goes through Download, a flash address through Write.
TEST_F(CommandTest, WritesTakeOnlyTheLeadingDigitsAndReportPageRewrites) {
    EXPECT_EQ(Ok("w1 20000000 1ff"), "Writing 1F --> 20000000\n");
    EXPECT_EQ(lib_.log.back(), "Download 20000000 1 1");
    EXPECT_EQ(lib_.sram[0], 0x1F);
    EXPECT_EQ(Ok("w4 20000004 0x12345678"), "Writing 12345678 --> 20000004\n");
    // The word 12345678 is stored low byte first, so its lowest address holds 78 and its highest
    // 12.
    EXPECT_EQ(lib_.sram[4], 0x78);
    EXPECT_EQ(lib_.sram[7], 0x12);
    EXPECT_EQ(Ok("w2 08000400 BEEF"), "Writing BEEF --> 08000400\n");
    EXPECT_EQ(lib_.log.back(), "Write 08000400 2 0");
    EXPECT_EQ(Ok("w2 08000402 1234"), "Writing 1234 --> 08000402\n");  // still blank there
    // This address already holds BEEF, so the fake's Write returns 2 instead of 1, and the command
    // reports the page that was rewritten in place of the "Writing" line. The write to 08000402
    // before it found two blank bytes and so got the plain message, although it lies in the same
    // page.
    EXPECT_EQ(Ok("w2 08000400 1234"),
              "Flash Download: Page Start Address, 0x08000400, Page Size 0x00000400 Bytes\n");
    // The fake's Write leaves the state text alone when it fails, so the test sets one itself. The
    // expected output shows that the command prints its own message and not this state.
    lib_.state = "Programming failed.";
    EXPECT_EQ(Fails("w4 40000000 1"), "ERROR: Could not write memory.\n");
}

TEST_F(CommandTest, EraseReportsTimeOrFailure) {
    // The elapsed time differs from run to run, so a pattern stands in for the exact text. It
    // still fixes three decimals and the blank after the "s", and regex_match demands that the
    // whole output fits.
    EXPECT_TRUE(
        std::regex_match(Ok("erase"), std::regex("Erasing QZ32F103C8 \\.\\.\\.\nErasing done\\. Total time "
                                                 "needed: [0-9]+\\.[0-9]{3}s \n")));
    lib_.fail.insert("Erasechip");
    lib_.partNo = "";
    EXPECT_EQ(Fails("erase"), "Fail to erase full chip.\n");
}

// cmp reads a word again and again until the chosen bits equal the value or 30 reads are used up.
// The word 31 hex is 110001 in binary: bit 0 is 1, bits 4 to 5 are 3 and bits 0 to 3 are 1.
TEST_F(CommandTest, CmpPollsTheBitFieldUpToThirtyReads) {
    lib_.readWord = 0x00000031;
    // The first three reads return 0 and the fourth returns readWord, hence the four reads counted
    // below. The counter then stays used up, so the later cmp lines see the real word at once.
    lib_.readsUntilWordMatches = 3;
    EXPECT_EQ(Ok("cmp 40022000 0 0 1"), "40022000 Bits[0, 0] = 00000001\n");
    EXPECT_EQ(lib_.Count("Read 40022000 4"), 4u);
    EXPECT_EQ(Ok("cmp 40022000 4 5 3"), "40022000 Bits[4, 5] = 00000003\n");
    // The end index is typed in hex as 1f and printed in decimal as 31. This covers the full width
    // of the word, where a mask built by shifting a 32-bit value by 32 would be undefined.
    EXPECT_EQ(Ok("cmp 40022000 0 1f 31"), "40022000 Bits[0, 31] = 00000031\n");
    // Count looks at the whole log, so the reads of the earlier cmp lines have to go before the 30
    // are counted.
    lib_.log.clear();
    EXPECT_EQ(Fails("cmp 40022000 0 3 2"), "40022000 Bits[0, 3] != 00000002\n");
    EXPECT_EQ(lib_.Count("Read"), 30u);
    lib_.fail.insert("Read");
    // The library's error appears once in the output although cmp is a polling command, and the
    // mismatch line still follows it.
    EXPECT_EQ(Fails("cmp 40022000 0 0 1"), "ERROR: Reading failed.\n40022000 Bits[0, 0] != 00000001\n");
}

// Each row runs its line twice, first with the library working and then with one call made to
// fail. The short and long spellings have rows of their own, so an alias that stops reaching the
// same library call is noticed.
TEST_F(CommandTest, CpuCommandsPrintTheirTexts) {
    struct Case {
        const char* line;
        // The name of the library call that the fake is told to refuse, which must be spelled as
        // the fake spells it. With a wrong name the command would succeed and the second check
        // would fail.
        const char* failing;
        const char* success;
        const char* failure;
    };
    const Case cases[] = {
        {"r", "ResetCPU", "Reset operation completed successfully.\n", "Fail to reset CPU.\n"},
        {"reset", "ResetCPU", "Reset operation completed successfully.\n", "Fail to reset CPU.\n"},
        {"g", "RunCPU", "Go operation completed successfully.\n", "Fail to run CPU.\n"},
        {"go", "RunCPU", "Go operation completed successfully.\n", "Fail to run CPU.\n"},
        {"h", "HaltCPU", "Halt operation completed successfully.\nPC(R15) =  08000100, MSP =  20005000, \n",
         "Fail to halt CPU.\n"},
        {"halt", "HaltCPU",
         "Halt operation completed successfully.\nPC(R15) =  08000100, MSP =  20005000, \n",
         "Fail to halt CPU.\n"},
        {"step", "StepCPU",
         "Step operation completed successfully.\nPC(R15) =  08000100, MSP =  20005000, \n",
         "Fail to step CPU.\n"},
        {"setpc 08000100", "SetPC", "PC setting operation completed successfully.\n", "Could not set PC.\n"},
        {"setrdp 1", "ConfigReadProtect", "Read protect operation completed successfully.\n",
         "Could not Configure read protect level.\n"},
    };
    for (const Case& c : cases) {
        // The failure set at the end of the previous row must go first. "reset" follows "r" and
        // uses the same ResetCPU, so its success check would otherwise fail.
        lib_.fail.clear();
        EXPECT_EQ(Ok(c.line), c.success) << c.line;
        lib_.fail.insert(c.failing);
        EXPECT_EQ(Fails(c.line), c.failure) << c.line;
    }
    lib_.fail.clear();
    // The halt itself works and only reading the registers fails. The halt line stays, the PC and
    // MSP line is left out, and the command as a whole still counts as failed.
    lib_.fail.insert("GetRegister");
    EXPECT_EQ(Fails("h"), "Halt operation completed successfully.\n");
}

// An address of 0 makes setpc succeed without calling the library. For setrdp the whole word must
// be a single digit from 0 to 3, which is stricter than the w commands, where surplus digits are
// dropped.
TEST_F(CommandTest, SetPcZeroDoesNothingAndSetRdpChecksTheLevel) {
    EXPECT_EQ(Ok("setpc 0"), "");
    EXPECT_EQ(lib_.Count("SetPC"), 0u);
    EXPECT_EQ(Fails("setrdp 4"),
              "Please check the rdp level parameters. The level should between 0 and 3 \n");
    EXPECT_EQ(Fails("setrdp x"),
              "Please check the rdp level parameters. The level should between 0 and 3 \n");
    for (const char* word : {"3F", "10", "1x"}) {  // one digit, not a number that starts with one
        EXPECT_EQ(Fails(std::string("setrdp ") + word),
                  "Please check the rdp level parameters. The level should between 0 and 3 \n")
            << word;
    }
    // This has to stand before the valid level below, which adds the first ConfigReadProtect entry
    // to the log.
    EXPECT_EQ(lib_.Count("ConfigReadProtect"), 0u);
    Ok("setrdp 1");
    EXPECT_EQ(lib_.log.back(), "ConfigReadProtect 1");
}

// The user types a register index, and the library receives it times 4 as a byte offset: index 3
// becomes 0C and index 2 becomes 08. The printed text keeps the index, so only the log can show
// that the conversion took place.
TEST_F(CommandTest, PortRegistersAreIndexesTheLibraryGetsAsOffsets) {
    EXPECT_EQ(Ok("readap 3"), "Reading AP register 0x03 = 0x24770011 \n");
    EXPECT_EQ(lib_.log.back(), "ReadAP 0C");
    EXPECT_EQ(Ok("writedp 2 50000000"), "Writing DP register 0x02 = 0x50000000 \n");
    EXPECT_EQ(lib_.log.back(), "WriteDP 08 50000000");
    EXPECT_EQ(Ok("readdp 0"), "Reading DP register 0x00 = 0x2BA01477 \n");
    EXPECT_EQ(Ok("writeap 1 20000000"), "Writing AP register 0x01 = 0x20000000 \n");
    // Assigning replaces the whole set, so all four calls fail from here on.
    lib_.fail = {"ReadAP", "WriteAP", "ReadDP", "WriteDP"};
    EXPECT_EQ(Fails("readap 3"), "Fail to read AP register.\n");
    EXPECT_EQ(Fails("writeap 3 1"), "Fail to write AP register.\n");
    EXPECT_EQ(Fails("readdp 1"), "Fail to read DP register.\n");
    EXPECT_EQ(Fails("writedp 1 1"), "Fail to write DP register.\n");
}

TEST_F(CommandTest, JtagAndAccessPortSelection) {
    EXPECT_EQ(Ok("setapsel 101"), "Set AP 1 successfully.\n");
    EXPECT_EQ(Ok("selectjtagdevice 1"), "Select JTAG Device successfully.\n");
    EXPECT_EQ(Ok("writeir 0A"), "Write IR successfully.\n");
    EXPECT_EQ(lib_.log.back(), "WriteIR A");
    // The bit length is decimal while the data is hex. The value reaches the library low byte
    // first, as 78 56 34 12. Twelve bits need two bytes, so two of the four bytes that the fake
    // returns are printed.
    EXPECT_EQ(Ok("writereaddr 0x12345678 12"), "Write DR successfully. Read TDO Data: 0xA5 0x5A\n");
    EXPECT_EQ(lib_.log.back(), "WriteDR 78563412 12");
    lib_.fail = {"SelectAP", "SelectJtagDevice", "WriteIR", "WriteDR"};
    EXPECT_EQ(Fails("setapsel 1"), "Fail to set AP.\n");
    EXPECT_EQ(Fails("selectjtagdevice 1"), "Select JTAG Device failed, please check.\n");
    EXPECT_EQ(Fails("writeir 1"), "Write IR failed.\n");
    EXPECT_EQ(Fails("writereaddr 1 8"), "Write DR failed.\n");
}

TEST_F(CommandTest, SleepWaitsDecimalMilliseconds) {
    // A scale of 0 takes the real waiting out of the sleep, while the printed time stays as typed.
    platform::SetSleepScale(0.0);
    EXPECT_EQ(Ok("sleep 250"), "Sleep (250).\n");
    // The scale belongs to the platform code and not to the fixture, so it would carry over into
    // later tests. EXPECT_EQ lets the test go on after a mismatch, which is why this line is
    // reached even then.
    platform::SetSleepScale(1.0);
}

// Here SWD answers, so JTAG is not needed; the next test covers the second try. The AP line shows
// the values that the fake's constructor puts into its table.
TEST_F(CommandTest, ConnectTriesSwdThenJtagAndPrintsTheTarget) {
    state_.CliConnectState = kNotConnected;
    lib_.connectState = 0;
    EXPECT_EQ(Ok("connect"),
              "Current SN  SIM0001\nConnected successfully.\nSWD ID: 0x41000410.\nGet all AP information\n"
              "    AP[0]: IDR_0x24770011, CPUID_0x410FC241, access 1\n"
              "Target Device: QZ32F103C8, Flash Size: 64KB, SRAM Size: 20KB\n");
    EXPECT_EQ(state_.CliConnectState, kConnected);
    // Checking fixed places in the log proves the order: the wire is chosen first and the speed
    // set second, with no logged call before them.
    EXPECT_EQ(lib_.log[0], "SetInterface 1");
    EXPECT_EQ(lib_.log[1], "SetSpeed 10000");
}

TEST_F(CommandTest, ConnectFailureOnBothWires) {
    state_.CliConnectState = kNotConnected;
    // This key makes Connect fail with connectState -1. The log then holds SetInterface 1,
    // SetSpeed, Connect and SetInterface 0, so the switch to JTAG sits at index 3.
    lib_.fail.insert("ConnectProbe");
    EXPECT_EQ(Fails("connect"), "ERROR: Fail to connect Zorvek.\n");
    EXPECT_EQ(lib_.Count("Connect"), 2u);
    EXPECT_EQ(lib_.log[3], "SetInterface 0");
    EXPECT_EQ(state_.CliConnectState, kNotConnected);
}

// A chip that cannot be named is no connection failure. The fake's RecognizeTarget returns 0 but
// leaves connectState as Connect set it, and the shell stays connected so that sd can name the
// part by hand.
TEST_F(CommandTest, UnrecognisedChipStaysConnectedForSd) {
    state_.CliConnectState = kNotConnected;
    lib_.fail.insert("RecognizeTarget");
    lib_.mcuId = "";
    lib_.partNo = "";
    lib_.fail.insert("GetOPTBytes");
    EXPECT_EQ(Ok("connect"),
              "ERROR: Can not match the MCU Part No. please set Part No. manually by 'sd'.\n"
              "Current SN  SIM0001\nConnected successfully.\nERROR: Fail to read MCU ID.\n"
              "ERROR: Fail to read option bytes.\n");
    EXPECT_EQ(state_.CliConnectState, kConnected);
    EXPECT_EQ(Ok("sd qz32f103c8"),
              "Init MCU Para successfully.\nTarget Device: QZ32F103C8, Flash Size: 64KB, SRAM Size: 20KB\n"
              "Connected successfully.\n");
    // The part number was typed in lower case and reaches the library in upper case.
    EXPECT_EQ(lib_.log.back(), "ConnectByPartNo QZ32F103C8");
}

// A chip of a series the library does not serve: named once, no success line, not connected.
TEST_F(CommandTest, AChipOfAnUnsupportedSeriesIsNotConnected) {
    state_.CliConnectState = kNotConnected;
    // Unlike the plain RecognizeTarget failure, this one also sets connectState to 0, which is how
    // the shell can tell a chip it may not use from one it merely cannot name.
    lib_.fail.insert("RecognizeTargetUnsupported");
    EXPECT_EQ(Fails("connect"),
              "ERROR: The series of QZ32100C128 is not supported.\nERROR: Fail to connect Zorvek.\n");
    EXPECT_EQ(lib_.Count("Connect"), 1u) << "the other wire finds the same chip";
    EXPECT_EQ(state_.CliConnectState, kNotConnected);
}

// Changing the interface drops the connection and makes a new one, and on JTAG the devices found
// are listed. Asking for the interface already in use is a success that leaves the connection
// alone.
TEST_F(CommandTest, JtagConnectListsTheChain) {
    EXPECT_EQ(Ok("si 0"),
              "Disconnecting from Zorvek...O.K.\n"
              "Found 1 JTAG Devices.\n    #0 ID: 0x4BA00477, IR Len: 0x04\nConnected successfully.\n");
    EXPECT_EQ(Ok("si 0"), "Current target interface has not been changed.\n");
    // With Connect refused, going back to SWD fails after the old connection has already been
    // closed. The output then adds the hint about parts that answer only on JTAG.
    lib_.fail.insert("Connect");
    EXPECT_EQ(
        Fails("si 1"),
        "Disconnecting from Zorvek...O.K.\nFail to connect Zorvek.\nNothing answered on SWD. The RISC-V "
        "parts answer only on JTAG: 'connect' tries JTAG after SWD, and 'si 0' chooses JTAG while "
        "connected.\n");
}

TEST_F(CommandTest, SdFailuresAndPartList) {
    lib_.fail.insert("CheckByPartNo");
    EXPECT_EQ(Fails("sd nope"), "Init MCU Para failed,please check PartNo.\n");
    // Replacing the set lets the part number check pass again, so the failure now comes from the
    // second step, the connection.
    lib_.fail = {"ConnectByPartNo"};
    EXPECT_EQ(Fails("sd qz32f103c8"), "Init MCU Para successfully.\nConnect failed.\n");
    // One array holds six names of two characters, each closed by a zero byte, so a name starts at
    // every third offset: 0 is A1, 3 is B2, 15 is F6. Each name starts with a letter, because a
    // digit from 0 to 7 right after \0 would be read as part of the escape.
    static const char kTexts[] = "A1\0B2\0C3\0D4\0E5\0F6";
    // The list is out of order and has A1 twice. The output shows that the command sorts it, drops
    // the repeat and starts a new line after five names.
    lib_.chipList = {kTexts + 3, kTexts, kTexts + 6, kTexts, kTexts + 9, kTexts + 12, kTexts + 15};
    EXPECT_EQ(Ok("sd ?"), "Support Part No.:\n    A1    B2    C3    D4    E5\n    F6\n");
}

TEST_F(CommandTest, ChangeProbePassesTheSerialAsData) {
    // The fake's DisconnectMCU succeeds only when connectState is not 0, and the first line of the
    // expected output depends on that.
    lib_.connectState = 1;
    // The first 30 characters are the 28 of the disconnect message and two newlines. What follows
    // belongs to the new connection and is not checked here.
    EXPECT_EQ(Ok("c 1").substr(0, 30), "Disconnect MCU successfully.\n\n");
    EXPECT_NE(lib_.log.end(), std::find(lib_.log.begin(), lib_.log.end(), "SelectUSBDevice 1"));
    Taken();
    // A serial with blanks or command words is never split or run as a command line.
    EXPECT_TRUE(runner_.ChangeProbe("AB q erase"));
    EXPECT_NE(lib_.log.end(), std::find(lib_.log.begin(), lib_.log.end(), "SelectUSBDevice AB q erase"));
    EXPECT_EQ(lib_.Count("Erasechip"), 0u);
}

// The working connection was let go for the new serial: the shell must not go on as connected.
TEST_F(CommandTest, ChangeToAnUnknownSerialLeavesTheShellDisconnectedAndSaysSo) {
    // There must be a connection to lose: the old one is closed before the new serial is tried, so
    // a failure cannot fall back to it.
    lib_.connectState = 1;
    lib_.fail.insert("SelectUSBDevice");
    EXPECT_EQ(Fails("c ZZ99"),
              "Disconnect MCU successfully.\n\nChange USB Device failed, please check SN ZZ99.\n"
              "The Zorvek is disconnected now; connect again with 'connect' or 'c <SN>'.\n");
    EXPECT_EQ(state_.CliConnectState, kNotConnected);
    EXPECT_EQ(Fails("r"), "Please connect the Zorvek first when using this command.\n");
    // The refusal has to come before the library is called; the message alone would not prove
    // that.
    EXPECT_EQ(lib_.Count("ResetCPU"), 0u);
}

}  // namespace
}  // namespace qz::cli::testing
