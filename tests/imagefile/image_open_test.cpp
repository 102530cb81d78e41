/*
 * Opens image files against a fake window: the kind is chosen from the path, the file is read
 * under a size cap, the matching reader runs, and the outcome shows in the hooks. FakeWindow
 * collects messages, output lines and address requests. OpenImageFile comes first and gives no
 * value on refusal; ReportImageOpened then takes the loaded image and adds the path and checksum
 * lines to the same output list.
 */
#include "imagefile/image_open.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace qz::imagefile {
namespace {

using test::DataPath;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Largest image size in bytes given to OpenImageFile. Its optional fourth argument is another
// limit, on the size of the file read.
constexpr uint64_t kLimit = 0x100000;

// Records what the file opening tells the window program.
struct FakeWindow {
    std::vector<std::string> messages;
    std::vector<std::string> output;
    // The answer to the address question; an empty value stands for a cancelled one.
    std::optional<uint32_t> binAddress = 0x08000000u;
    int addressAsked = 0;

    // The hooks hold a pointer to this FakeWindow, so it must stay alive and in place while they
    // are used. Each call builds new hooks onto the same lists, which lets the opening and the
    // report add to one sequence.
    ImageOpenHooks Hooks() {
        return {[this](const std::string& t) { messages.push_back(t); },
                [this](const std::string& t) { output.push_back(t); },
                [this]() {
                    ++addressAsked;
                    return binAddress;
                }};
    }
};

TEST(ImageFileTest, ReaderIsChosenByTheLastThreeCharacters) {
    // Upper and lower case count the same. The endings "ihx", "s19" and "rec" are not known ones
    // and fall back to Bin, as do paths with fewer than three characters, where there is no full
    // ending to compare.
    const struct {
        const char* path;
        ImageFileKind kind;
    } cases[] = {
        {"image.HEX", ImageFileKind::Hex}, {"image.hex", ImageFileKind::Hex},
        {"/a/b.Hex", ImageFileKind::Hex},  {"image.mot", ImageFileKind::Mot},
        {"image.MOT", ImageFileKind::Mot}, {"image.ihx", ImageFileKind::Bin},
        {"image.s19", ImageFileKind::Bin}, {"image.srec", ImageFileKind::Bin},
        {"image.bin", ImageFileKind::Bin}, {"ex", ImageFileKind::Bin},
        {"", ImageFileKind::Bin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageFileKindOf(c.path), c.kind) << c.path;
    }
}

TEST(ImageFileTest, WholeFileReadsAreCapped) {
    // The cap is inclusive: five bytes fit a cap of 5, while a cap of 4 gives NoBuffer and no
    // bytes at all, not the first four.
    const FileReadResult small = ReadWholeFile(DataPath("small.bin"), 5);
    EXPECT_EQ(small.status, FileReadStatus::Ok);
    EXPECT_THAT(small.bytes, ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55));

    const FileReadResult tooLarge = ReadWholeFile(DataPath("small.bin"), 4);
    EXPECT_EQ(tooLarge.status, FileReadStatus::NoBuffer);
    EXPECT_THAT(tooLarge.bytes, IsEmpty());

    EXPECT_EQ(ReadWholeFile(DataPath("missing.hex")).status, FileReadStatus::CannotOpen);
}

TEST(ImageFileTest, ReadProblemsNameTheFileAndTheCause) {
    const std::string missing = DataPath("missing.hex");
    EXPECT_EQ(FileReadProblem(missing, ReadWholeFile(missing)),
              "Could not read the file " + missing + ": No such file or directory.");
    EXPECT_EQ(FileReadProblem("/dev/zero", ReadWholeFile("/dev/zero")),
              "Could not read the file /dev/zero: not a regular file.");
    const std::string small = DataPath("small.bin");
    EXPECT_EQ(FileReadProblem(small, ReadWholeFile(small, 4)),
              "Could not read the file " + small + ": too large to hold.");
    EXPECT_EQ(FileReadProblem(small, ReadWholeFile(small)), "");
    // An empty file still has the status Ok, so the status alone does not reveal it; the problem
    // text does. For Ok with bytes that text is empty.
    EXPECT_EQ(FileReadProblem("e.bin", FileReadResult{FileReadStatus::Ok, {}}), "The file e.bin is empty.");
}

TEST(ImageFileTest, OnlyRegularFilesAreRead) {
    // A folder, an endless device and a FIFO without a writer, which must not block the opening.
    char folder[] = "/tmp/imagefile_test_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // literal.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/image.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path gives CannotOpen, with notRegular set to tell it from a missing file. Opening a
    // FIFO for reading normally waits for a writer, so a blocking open would hang the test here.
    for (const std::string& path : {std::string(folder), std::string("/dev/zero"), fifo}) {
        const FileReadResult result = ReadWholeFile(path, 1000);
        EXPECT_EQ(result.status, FileReadStatus::CannotOpen) << path;
        EXPECT_TRUE(result.notRegular) << path;
    }
    ::unlink(fifo.c_str());
    ::rmdir(folder);
}

TEST(ImageOpenTest, HexFileListsItsPartsThenPathAndChecksum) {
    FakeWindow window;
    const std::string path = DataPath("linear_gap.hex");
    const std::optional<LoadedImage> image = OpenImageFile(path, window.Hooks(), kLimit);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->multi);
    EXPECT_EQ(image->start, 0x08000000u);
    EXPECT_EQ(image->parts.size(), 2u);
    // OpenImageFile has already written the part lines; this call adds the path and the checksum
    // after them.
    ReportImageOpened(path, *image, window.Hooks());
    // Bytes 0x00..0x1F and 0x20..0x2F sum to 0x1F0 + 0x278.
    EXPECT_THAT(window.output, ElementsAre("part0: address = 0x08000000,size = 0x20",
                                           "part1: address = 0x08000030,size = 0x10",
                                           "Path of file opened : " + path, "Checksum value is 0x00000468"));
    EXPECT_THAT(window.messages, IsEmpty());
    EXPECT_EQ(window.addressAsked, 0);
}

TEST(ImageOpenTest, OverlappingHexPartsAreRefusedAfterTheirLines) {
    FakeWindow window;
    // part0 covers 0..3 and part1 covers 0..1. Their lines come out before the overlap refuses the
    // image, and no general opening failure is added.
    EXPECT_FALSE(OpenImageFile(DataPath("overlap.hex"), window.Hooks(), kLimit));
    EXPECT_THAT(window.output, ElementsAre("part0: address = 0x00000000,size = 0x4",
                                           "part1: address = 0x00000000,size = 0x2"));
    EXPECT_THAT(window.messages, ElementsAre("Error: Areas overlap."));
}

TEST(ImageOpenTest, RefusedHexShowsTheReaderTextThenTheOpeningFailure) {
    FakeWindow window;
    const std::string path = DataPath("bad_checksum_line3.hex");
    EXPECT_FALSE(OpenImageFile(path, window.Hooks(), kLimit));
    // The reader's text names the cause and comes before the general one. The path goes to the
    // output, not to the messages.
    EXPECT_THAT(window.messages, ElementsAre("Error: In line 3 ,found checksum 0x00 ,expecting 0xFA",
                                             "Fail to open this hex file."));
    EXPECT_THAT(window.output, ElementsAre("Fail to open the file : " + path));
}

TEST(ImageOpenTest, MotFileGivesASingleImage) {
    FakeWindow window;
    const std::string path = DataPath("s2_s3.mot");
    const std::optional<LoadedImage> image = OpenImageFile(path, window.Hooks(), kLimit);
    ASSERT_TRUE(image);
    // With multi false the image is described by start, size and data rather than by a list of
    // parts.
    EXPECT_FALSE(image->multi);
    EXPECT_EQ(image->start, 0x080000u);
    EXPECT_EQ(image->size, 4u);
    EXPECT_THAT(image->data, ElementsAre(0x10, 0x20, 0x30, 0x40));
    EXPECT_THAT(window.messages, IsEmpty());
}

TEST(ImageOpenTest, RefusedMotShowsTheOpeningFailure) {
    // The first pass fails because the file holds no data, the second because a 4-byte image
    // exceeds the limit of 3. Both show the same text.
    for (const uint64_t limit : {kLimit, uint64_t{3}}) {
        FakeWindow window;
        const std::string path = DataPath(limit == kLimit ? "header_only.mot" : "s2_s3.mot");
        EXPECT_FALSE(OpenImageFile(path, window.Hooks(), limit));
        EXPECT_THAT(window.messages, ElementsAre("Fail to open this mot file."));
        EXPECT_THAT(window.output, ElementsAre("Fail to open the file : " + path));
    }
}

TEST(ImageOpenTest, BinFileIsPlacedAtTheAskedAddressAndShowsItsByteSum) {
    FakeWindow window;
    const std::string path = DataPath("small.bin");
    const std::optional<LoadedImage> image = OpenImageFile(path, window.Hooks(), kLimit);
    ASSERT_TRUE(image);
    EXPECT_EQ(window.addressAsked, 1);
    EXPECT_FALSE(image->multi);
    EXPECT_EQ(image->start, 0x08000000u);
    EXPECT_EQ(image->size, 5u);
    ReportImageOpened(path, *image, window.Hooks());
    // 0x11 + 0x22 + 0x33 + 0x44 + 0x55 is 0xFF.
    EXPECT_THAT(window.output, ElementsAre("Path of file opened : " + path, "Checksum value is 0x000000FF"));
}

TEST(ImageOpenTest, CancelledAddressAndUnreadableFilesAreSilent) {
    FakeWindow cancelled;
    cancelled.binAddress.reset();
    EXPECT_FALSE(OpenImageFile(DataPath("small.bin"), cancelled.Hooks(), kLimit));
    EXPECT_EQ(cancelled.addressAsked, 1);

    FakeWindow missing;
    EXPECT_FALSE(OpenImageFile(DataPath("missing.bin"), missing.Hooks(), kLimit));
    // The file is read before the address is asked for, so a missing one raises no question.
    EXPECT_EQ(missing.addressAsked, 0);

    FakeWindow tooLarge;
    // The 16 caps the file, not the image: the hex text is longer than that, while the image
    // itself would pass kLimit.
    EXPECT_FALSE(OpenImageFile(DataPath("linear_gap.hex"), tooLarge.Hooks(), kLimit, 16));

    for (const FakeWindow* window : {&cancelled, &missing, &tooLarge}) {
        EXPECT_THAT(window->messages, IsEmpty());
        EXPECT_THAT(window->output, IsEmpty());
    }
}

}  // namespace
}  // namespace qz::imagefile
