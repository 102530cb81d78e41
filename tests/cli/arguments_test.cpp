/*
 * Checks the steps that turn a typed line into a command: the lookup of its first word, the split
 * into words and the conversion of the words to numbers or file names. The lookup returns a code,
 * and the command rows tie that code to its words, its handler and its word limit, so the tests go
 * through codes and rows in both directions. None of this needs a probe or a connection. The help
 * text is compared with literal pieces, spacing included, because users and scripts see it as it
 * is.
 */
#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/help_text.h"

#include <gtest/gtest.h>

namespace qz::cli {
namespace {

TEST(CommandLookup, MatchesTheCommandWordWithoutRegardToCase) {
    struct Case {
        const char* line;
        int code;
    };
    const Case cases[] = {
        {"", kEmptyLine},
        {"   ", kEmptyLine},
        {"?", kHelp},
        {"Mem32 20000000 2", kMem32},
        {"MEM 0 1", kMem},
        {"r", kReset},
        {"reset", kReset},
        {"g", kGo},
        {"GO", kGo},
        {"h", kHalt},
        {"halt", kHalt},
        {"  connect", kConnect},
        {"SelectJTAGDevice 1", kSelectJtagDevice},
        {"WriteReadDR 1 8", kWriteReadDr},
        {"writeotp x.bin", kWriteOtp},
        {"q", kQuit},
        {"mem\t0 1", kUnknownCommand},  // a tab belongs to the word
        {"memory 0 1", kUnknownCommand},
        {"quit", kUnknownCommand},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupCommand(c.line), c.code) << c.line;
}

TEST(CommandLookup, OnlyHelpConnectQuitAndChangeRunWithoutConnection) {
    // Going from kHelp to kWriteOtp relies on the codes being consecutive with these two at the
    // ends; a code added after kWriteOtp would not be visited.
    for (int code = kHelp; code <= kWriteOtp; ++code) {
        const bool free = code == kHelp || code == kConnect || code == kQuit || code == kChangeProbe;
        EXPECT_EQ(IsFreeCommand(code), free) << code;
    }
}

// The rows are the one list of commands: each code has one row, each word finds its row again,
// and only `q` (answered by the frame) has no handler.
TEST(CommandRows, EachCodeHasOneRowEveryWordFindsItAndEveryCommandHasAHandler) {
    size_t words = 0;
    for (int code = kHelp; code <= kWriteOtp; ++code) {
        int rows = 0;
        for (const CommandRow& row : CommandRows())
            rows += row.code == code ? 1 : 0;
        EXPECT_EQ(rows, 1) << code;
    }
    for (const CommandRow& row : CommandRows()) {
        for (std::string_view word : {row.word, row.alias}) {
            if (word.empty())
                continue;
            ++words;
            // The added argument makes the lookup cut the word at the blank instead of comparing
            // the whole line.
            EXPECT_EQ(LookupCommand(std::string(word) + " 1"), row.code) << word;
        }
        EXPECT_EQ(row.handler == nullptr, row.code == kQuit) << row.word;
        // Room for the command word and at least one more.
        EXPECT_GE(row.maxWords, 2u) << row.word;
    }
    // Words and aliases together, empty ones left out, so a new command or alias has to raise this
    // number.
    EXPECT_EQ(words, 39u);
}

TEST(SplitArguments, CutsAtBlanksKeepsCommasAndCaseAndRefusesTooManyWords) {
    SplitResult split = SplitArguments("load  Image.HEX, 08000000", 4);
    ASSERT_TRUE(split.ok);
    EXPECT_EQ(split.words, (std::vector<std::string>{"load", "Image.HEX,", "08000000"}));
    split = SplitArguments("mem 1 2 3 4", 4);
    // The words that fitted are still returned, so a caller has to look at `ok` and not at the
    // number of words.
    EXPECT_FALSE(split.ok);
    EXPECT_EQ(split.words.size(), 4u);
}

TEST(NumberConversion, HexSignedDecimalAndDigitLimitedForms) {
    EXPECT_EQ(HexToU32("20000000,"), 0x20000000u);
    EXPECT_EQ(HexToU32("0X1fFf"), 0x1FFFu);
    EXPECT_EQ(HexToU32("abcdef01"), 0xABCDEF01u);
    EXPECT_EQ(HexToU32("123456789"), 0xFFFFFFFFu);  // saturates
    EXPECT_EQ(HexToU32("xyz"), 0u);
    EXPECT_EQ(HexToU32("0x"), 0u);
    // 0x80000000 is one more than a signed 32-bit number can hold, so it is clamped to the largest
    // one and does not turn negative.
    EXPECT_EQ(HexToI32("80000000"), 0x7FFFFFFF);
    EXPECT_EQ(HexToI32("-10"), -16);
    EXPECT_EQ(DecimalToI32("250ms"), 250);
    EXPECT_EQ(DecimalToI32("-5"), -5);
    EXPECT_EQ(DecimalToI32("99999999999"), 0x7FFFFFFF);
    // Only the first two digits are taken, so a byte write of 1ff stores 1F.
    EXPECT_EQ(HexPrefixToU32("1ff", 2), 0x1Fu);
    EXPECT_EQ(HexPrefixToU32("0x12345678", 8), 0x12345678u);  // "0x" does not count
    EXPECT_EQ(HexPrefixToU32("0X1234", 4), 0x1234u);
    EXPECT_EQ(HexPrefixToU32("12g4", 4), 0x12u);
}

TEST(FileNameArgument, DropsOneTrailingComma) {
    EXPECT_EQ(FileNameArgument("out.bin,"), "out.bin");
    EXPECT_EQ(FileNameArgument("Out.Bin"), "Out.Bin");
    // A comma alone is kept, so the name does not become empty.
    EXPECT_EQ(FileNameArgument(","), ",");
}

TEST(HelpText, FramesFortyLinesWithRulesAndKeepsTheirSpacing) {
    const std::string& text = HelpText();
    const std::string rule(55, '-');
    EXPECT_EQ(text.rfind("\nAvailable commands are:\n" + rule +
                             "\nmem        Read memory. Syntax: mem  [<Zone>:]<Addr>, "
                             "<NumBytes> (hex)\n",
                         0),
              0u);
    EXPECT_NE(
        text.find("\nWriteReadDR         Write and read DR Data in JTAG port. manually. Syntax: WriteReadDR "
                  "<TDIData>(hex), <TDIDataBitLength>(decimal) \n"),
        std::string::npos);
    EXPECT_NE(text.find("\nc         Change the USB device. manually. Syntax: c <SN>\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nq          Quit\n" + rule + "\n\n"));
    // The 40 command lines, the leading line break, the title, the two rules and the empty line at
    // the end make 45.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 45);
}

}  // namespace
}  // namespace qz::cli
