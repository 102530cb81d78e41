/*
 * Checks how input is cut into command lines, both from a descriptor and from a command file.
 * ReadAll feeds text through a pipe to a LineReader and collects a status and a text for each line
 * up to the end of input. The command file tests write real files and look at the kept lines and
 * the refusal text. Throughout, a line that is too long or holds a NUL must come back as one
 * marked entry, so that no piece of it can run as a command.
 */
#include "cli/line_reader.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::cli::testing {
namespace {

// Reads every line of `input` through a pipe.
std::vector<std::pair<LineStatus, std::string>> ReadAll(const std::string& input) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Written from a second thread because a pipe holds a limited amount: input beyond that would
    // block the write until someone reads. Closing the write end is what lets the reader reach the
    // end of input.
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
    });
    LineReader reader(fds[0]);
    std::vector<std::pair<LineStatus, std::string>> lines;
    std::string line;
    // End stops the loop and is not recorded, so the result holds one entry per line of input.
    for (LineStatus status; (status = reader.Next(line)) != LineStatus::End;)
        lines.emplace_back(status, line);
    writer.join();
    ::close(fds[0]);
    return lines;
}

TEST(LineReader, SplitsLinesDropsCrAndKeepsALastLineWithoutEnd) {
    // The empty second line is reported as a line, and the last one counts although no line feed
    // follows it.
    const auto lines = ReadAll("one\r\n\ntwo three\nlast");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second, "one");
    EXPECT_EQ(lines[1].second, "");
    EXPECT_EQ(lines[2].second, "two three");
    EXPECT_EQ(lines[3].second, "last");
}

TEST(LineReader, RefusesALongLineWholeAndGoesOnAfterIt) {
    // 255 characters is the longest line accepted, and the CR does not count towards it. One more
    // makes it too long, and the " erase" behind the b's must vanish with the rest of that line.
    // The last line shows that an overlong line is also reported when the input ends without a
    // line feed.
    const std::string limit(255, 'a');
    const auto lines = ReadAll(limit + "\r\n" + std::string(256, 'b') + " erase\n" + std::string(5000, 'c') +
                               "\nnext\n" + std::string(300, 'd'));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::make_pair(LineStatus::Line, limit));
    EXPECT_EQ(lines[1].first, LineStatus::TooLong);
    EXPECT_EQ(lines[2].first, LineStatus::TooLong);
    EXPECT_EQ(lines[3], std::make_pair(LineStatus::Line, std::string("next")));
    EXPECT_EQ(lines[4].first, LineStatus::TooLong);
}

TEST(LineReader, NulInsideAShortLineRefusesItAsANulNotAsTooLong) {
    // The length 13 is given because the text holds a NUL, at which the constructor would
    // otherwise stop. When a line is both too long and holds a NUL, too long wins.
    const auto lines = ReadAll(std::string("mem\0 erase\nr\n", 13) + std::string(300, 'x') + '\0' + "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, LineStatus::HasNul);
    EXPECT_EQ(lines[0].second, "");
    EXPECT_EQ(lines[1].second, "r");
    EXPECT_EQ(lines[2].first, LineStatus::TooLong);
}

TEST(LineReader, WakeDescriptorInterruptsABlockedRead) {
    int input[2], wake[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(wake), 0);
    // The byte is waiting before Next is called, so the result does not depend on timing. The
    // input pipe stays open and empty, so without the wake descriptor Next would block for good.
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    LineReader reader(input[0], wake[0]);
    std::string line;
    EXPECT_EQ(reader.Next(line), LineStatus::Interrupted);
    for (int fd : {input[0], input[1], wake[0], wake[1]})
        ::close(fd);
}

TEST(CommandFile, OpenedByTheGivenNameKeepingNonEmptyLinesAndLongLineMarks) {
    TempDir dir;
    // Five lines go in and four come out: the empty one is dropped, the one of three blanks is
    // kept, and the long one stays as a mark in its place so that the runner can still report it.
    const std::string name = dir.Write("Run.CMD", "connect\r\n\n   \n" + std::string(400, 'x') + "\nq");
    const CommandFileContents file = ReadCommandFile(name);
    const std::vector<CommandFileLine>& lines = file.lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "connect");
    EXPECT_EQ(lines[1].text, "   ");
    EXPECT_EQ(lines[2].status, LineStatus::TooLong);
    EXPECT_EQ(lines[3].text, "q");
    EXPECT_EQ(file.refusal, "");
    EXPECT_TRUE(ReadCommandFile(dir / "run.cmd").lines.empty()) << "names are case-sensitive";
    EXPECT_EQ(ReadCommandFile(dir / "run.cmd").refusal,
              "Could not open the command file " + (dir / "run.cmd") + ": No such file or directory.\n");
    // An empty name gives no lines and no refusal text, unlike a name that cannot be opened.
    EXPECT_TRUE(ReadCommandFile("").lines.empty());
    EXPECT_EQ(ReadCommandFile("").refusal, "");
}

// Devices and pipes may never end; a file past the cap is refused whole, not cut.
TEST(CommandFile, OnlyRegularFilesUpToTheCapAreRead) {
    TempDir dir;
    const std::string fifo = dir / "fifo.cmd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir / "folder.cmd";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string name;
        std::string refusal;
    } refused[] = {
        {"/dev/zero", "The command file /dev/zero is not a regular file.\n"},
        {"/dev/urandom", "The command file /dev/urandom is not a regular file.\n"},
        {fifo, "The command file " + fifo + " is not a regular file.\n"},
        {folder, "The command file " + folder + " is not a regular file.\n"},
    };
    // Reading any of the first three would never end or would block, so a hang here means that the
    // kind of file was checked too late.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const CommandFileContents file = ReadCommandFile(c.name);
        EXPECT_TRUE(file.lines.empty());
        EXPECT_EQ(file.refusal, c.refusal);
    }
    // The file is 2 + 21 = 23 bytes long, so a cap of 23 just admits it and a cap of 22 refuses
    // it.
    const std::string name = dir.Write("big.cmd", "r\n" + std::string(20, 'x') + "\n");
    EXPECT_EQ(ReadCommandFile(name, nullptr, 23).lines.size(), 2u);
    const CommandFileContents big = ReadCommandFile(name, nullptr, 22);
    EXPECT_TRUE(big.lines.empty());
    EXPECT_EQ(big.refusal, "The command file " + name + " is larger than 22 bytes.\n");
}

}  // namespace
}  // namespace qz::cli::testing
