/*
 * Checks reading, editing and saving of IniFile on real files in a scratch folder. The constructor
 * reads the file, the getters answer from what was read, and the setters change only the text in
 * memory until Save writes it out. A setter may therefore succeed where the later Save fails, so
 * the tests check the two results separately and then read the file back from disk.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include "../support/temp_dir.h"

namespace {

using qz::platform::IniFile;
using qz::test_support::TempDir;

// The sample holds each ambiguity once: a line before any section, a section and a key repeated in
// another case, padded values, and numbers outside the signed 32-bit range. In both repeats the
// first one must win.
const char* const kSample =
    "; written by hand\r\n"
    "stray=before any section\r\n"
    "[Connect]\r\n"
    "ConnectSpeed = 4000 kHz \r\n"
    "Empty=\r\n"
    "\r\n"
    "[connect]\r\n"
    "ConnectSpeed=second section loses\r\n"
    "[Numbers]\r\n"
    "Plain=42\r\n"
    "Padded=   17  \r\n"
    "Trailing=123abc\r\n"
    "Plus=+7\r\n"
    "Negative=-5\r\n"
    "Smallest=-2147483648\r\n"
    "Wrapped=2147483648\r\n"
    "AllOnes=4294967295\r\n"
    "Word=abc\r\n"
    "Hex=0x10\r\n"
    "Blank=\r\n"
    "plain=second key loses\r\n";

TEST(IniFileTest, ReadsIntegersFromLeadingDigitsLikeTheProfileReader) {
    TempDir dir;
    const IniFile ini(dir.Write("a.ini", kSample));
    // Digits are read up to the first other character, so 123abc gives 123 and 0x10 gives 0.
    // Values past the signed range wrap modulo 2^32: 2147483648 becomes INT32_MIN and 4294967295
    // becomes -1. A word without digits gives 0, while a blank value or a missing key gives the
    // default, here -99.
    const struct {
        const char* key;
        int32_t expected;
    } cases[] = {
        {"Plain", 42},    {"PLAIN", 42},           {"Padded", 17},         {"Trailing", 123}, {"Plus", 7},
        {"Negative", -5}, {"Smallest", INT32_MIN}, {"Wrapped", INT32_MIN}, {"AllOnes", -1},   {"Word", 0},
        {"Hex", 0},       {"Blank", -99},          {"Missing", -99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.GetInt("numbers", c.key, -99), c.expected) << c.key;
    EXPECT_EQ(ini.GetInt("NoSuchSection", "Plain", 3), 3);
}

TEST(IniFileTest, ReadsTextsTrimmedFromTheFirstMatchingSectionIgnoringCase) {
    TempDir dir;
    const IniFile ini(dir.Write("a.ini", kSample));
    EXPECT_TRUE(ini.Existed());
    EXPECT_EQ(ini.GetString("CONNECT", "connectspeed", "x"), "4000 kHz");
    // A key present with an empty value gives the empty text; the default is for absent keys only.
    // GetInt differs, as it gives the default for a blank value too.
    EXPECT_EQ(ini.GetString("Connect", "Empty", "x"), "");
    EXPECT_EQ(ini.GetString("Connect", "Absent", "fallback"), "fallback");
    // The last argument limits the length of the result: 4 keeps "4000" of "4000 kHz".
    EXPECT_EQ(ini.GetString("Connect", "ConnectSpeed", "x", 4), "4000");
    // Lines before the first section and comment lines belong to no section.
    EXPECT_EQ(ini.GetString("", "stray", "none"), "none");
}

TEST(IniFileTest, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
    TempDir dir;
    IniFile ini(dir / "new.ini");
    EXPECT_FALSE(ini.Existed());
    // A missing file must not count as unreadable, since an unreadable one can't be saved over.
    EXPECT_FALSE(ini.Unreadable());
    EXPECT_EQ(ini.GetInt("A", "B", 9), 9);
    ASSERT_TRUE(ini.SetString("A", "B", "1"));
    ASSERT_TRUE(ini.SetInt("C", "D", -2));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(TempDir::Read(dir / "new.ini"), "[A]\nB=1\n[C]\nD=-2\n");
}

TEST(IniFileTest, WritesKeepEveryOtherLineAndTheFileLineEndings) {
    TempDir dir;
    const std::string original =
        "; settings\r\n"
        "[One]\r\n"
        "keep=1\r\n"
        "Change = old ; note\r\n"
        "\r\n"
        "[Two]\r\n"
        "other=2";  // no line ending at the end
    IniFile ini(dir.Write("a.ini", original));
    // The section is matched ignoring case and its header stays as it was, but the key's line is
    // rewritten whole: it takes the caller's spelling and loses the padding and the note after the
    // value.
    ASSERT_TRUE(ini.SetString("one", "CHANGE", "new"));
    // A new key goes after the last non-blank line of its section, so the blank line before [Two]
    // stays where it was.
    ASSERT_TRUE(ini.SetString("One", "Added", "x"));
    // The last line has no ending, so it must be given a CR LF first; otherwise the new key would
    // run on from "other=2".
    ASSERT_TRUE(ini.SetString("Two", "Added", "y"));
    ASSERT_TRUE(ini.SetString("Three", "k", "z"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(TempDir::Read(dir / "a.ini"),
              "; settings\r\n"
              "[One]\r\n"
              "keep=1\r\n"
              "CHANGE=new\r\n"
              "Added=x\r\n"
              "\r\n"
              "[Two]\r\n"
              "other=2\r\n"
              "Added=y\r\n"
              "[Three]\r\n"
              "k=z\r\n");
}

TEST(IniFileTest, RefusesWritesThatWouldReadBackDifferently) {
    TempDir dir;
    IniFile ini(dir.Write("a.ini", "[S]\nk=v\n"));
    // Each refused text would change how the line is parsed: a line break starts another line, an
    // equals sign ends the key early, a leading bracket or semicolon makes a section or a comment,
    // and a closing bracket ends the section name early.
    EXPECT_FALSE(ini.SetString("S", "k", "two\nlines"));
    EXPECT_FALSE(ini.SetString("S", "k", "carriage\rreturn"));
    EXPECT_FALSE(ini.SetString("S", "a=b", "v"));
    EXPECT_FALSE(ini.SetString("S", "[x]", "v"));
    EXPECT_FALSE(ini.SetString("S", ";x", "v"));
    EXPECT_FALSE(ini.SetString("S", " ", "v"));
    EXPECT_FALSE(ini.SetString("S]", "k", "v"));
    EXPECT_FALSE(ini.SetString("S\n[T", "k", "v"));
    EXPECT_EQ(ini.Text(), "[S]\nk=v\n");
}

TEST(IniFileTest, SaveReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const std::string outside = dir.Write("outside.txt", "[S]\nk=outside\n");
    std::filesystem::create_symlink(outside, dir / "a.ini");
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.GetString("S", "k", ""), "outside");
    ASSERT_TRUE(ini.SetString("S", "k", "mine"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(TempDir::Read(outside), "[S]\nk=outside\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "a.ini"));
    EXPECT_EQ(TempDir::Read(dir / "a.ini"), "[S]\nk=mine\n");
}

TEST(IniFileTest, SaveKeepsThePermissionBitsAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.Write("a.ini", "[S]\nk=1\n");
    // Mode 0600 is narrower than a new file gets under the usual umask, so a replacement that
    // didn't carry the bits over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    IniFile ini(path);
    ASSERT_TRUE(ini.SetInt("S", "k", 2));
    ASSERT_TRUE(ini.Save());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(IniFileTest, FailedSaveReportsFalseAndTouchesNothing) {
    TempDir dir;
    // A folder in a regular file's place: works as root too.
    dir.Write("plain", "x");
    // The parent of this path is a regular file, so the path counts as absent and not as
    // unreadable, and only Save finds out that nothing can be made there.
    IniFile underFile(dir / "plain/a.ini");
    EXPECT_FALSE(underFile.Existed());
    EXPECT_FALSE(underFile.Unreadable());
    ASSERT_TRUE(underFile.SetInt("S", "k", 1));
    EXPECT_FALSE(underFile.Save());
    EXPECT_EQ(TempDir::Read(dir / "plain"), "x");

    // A file too large to read is never replaced by what little was understood of it.
    const std::string big = "[S]\nk=1\n" + std::string(qz::platform::kMaxIniFileBytes, ';');
    // The text is eight bytes over the limit, and k=1 stands at its very start. GetInt still gives
    // its default, which shows that no part of an oversized file is used.
    IniFile tooBig(dir.Write("big.ini", big));
    EXPECT_TRUE(tooBig.Unreadable());
    EXPECT_EQ(tooBig.GetInt("S", "k", 7), 7);
    ASSERT_TRUE(tooBig.SetInt("S", "k", 2));
    EXPECT_FALSE(tooBig.Save());
    EXPECT_EQ(TempDir::Read(dir / "big.ini"), big);
}

}  // namespace
