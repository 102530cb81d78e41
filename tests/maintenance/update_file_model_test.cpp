// The offline-image dialog's logic over real chip parameters: the part number from the combo's
// text, the range and page checks, BIN and HEX files, deleting rows, the re-check after a part
// change, the secure alias, the option bytes' capacity and Update.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/update_file_model.h"
#include "targets/target_globals.h"
#include "temp_dir.h"
#include "tests/maintenance/hex_parts_text.h"

namespace {

using namespace qz::maintenance;
using qz::test_support::HexText;
namespace text = update_file_text;

// Runs the dialog's logic without a window. The three hooks record messages and output lines in
// vectors and answer the address question from a queue. Typing sets the part text, OnAddFile takes
// the part, and AddDownloadFile then reads a file and checks its range. The results land both in
// the model's rows and in the globals DownloadFileMap, OfflineOptionData and CurrentTarget. Those
// globals outlive a test, so Open in SetUp and the cancel in TearDown keep one test's files out of
// the next.
class UpdateFileModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database is loaded before Open because the list of part numbers has as many entries
        // as its map; without it the tests would have no part to choose.
        ASSERT_EQ(QZ32MCU_DLL_Init(), 1);
        // With no probe detected the capacity is 0xBFF80 bytes, the figure the size tests below
        // count on. It must be set before Open, which derives the capacity from it.
        g_probeKind = kProbeKindUndetected;
        model.Open();
    }
    void TearDown() override {
        // Cancelling empties the rows and DownloadFileMap together. The target and the probe kind
        // are separate globals and are put back by hand.
        model.OnCancelUpdate();
        CurrentTarget.reset();
        g_probeKind = kProbeKindUndetected;
    }

    void Type(const std::string& partNo) { model.OnPartNoEditChange(partNo); }
    // Adds a BIN of `size` bytes at `address` the way the Add button does.
    bool AddBin(uint32_t address, uint32_t size, const std::string& name = "f.bin") {
        // Success is judged by the row count, since a refused file shows itself only as a message
        // and an unchanged list.
        const size_t before = model.Rows().size();
        if (!model.OnAddFile()) {
            return false;
        }
        // The answer is queued after OnAddFile has agreed, so a refusal there leaves no stale
        // address behind. It must still come before AddDownloadFile, which asks for it while it
        // runs.
        addresses.push_back(address);
        model.AddDownloadFile(dir.Write(name, std::string(size, '\x5A')));
        return model.Rows().size() > before;
    }
    std::string LastMessage() const { return messages.empty() ? "" : messages.back(); }

    qz::test_support::TempDir dir;
    std::vector<std::string> messages;
    std::vector<std::string> outputs;
    // An entry of nullopt plays a cancelled address question. An empty queue answers the same way,
    // so an unexpected question ends the add instead of hanging the test.
    std::deque<std::optional<uint32_t>> addresses;
    // Declared last because its hooks write to the containers above through `this`: members are
    // built in order and destroyed in reverse, so the containers exist for as long as the model
    // does.
    UpdateFileModel model{UpdateFileHooks{[this](const std::string& m) { messages.push_back(m); },
                                          [this](const std::string& line) { outputs.push_back(line); },
                                          [this]() -> std::optional<uint32_t> {
                                              if (addresses.empty()) {
                                                  return std::nullopt;
                                              }
                                              // `auto` makes a copy here; a reference to front()
                                              // would dangle after pop_front.
                                              auto next = addresses.front();
                                              addresses.pop_front();
                                              return next;
                                          }}};
};

TEST_F(UpdateFileModelTest, OpeningTakesTheCapacityFromTheProbeKindAndEmptiesTheSelection) {
    struct Case {
        int32_t kind;
        int32_t capacity;
        int32_t large;
    };
    for (const Case c : {Case{3, 0xBFF80, 0}, Case{8, 0xBFF80, 0}, Case{6, 0x200000, 1}}) {
        // Each round first dirties the file map, the option data and the specific-part flag, so
        // the empty results after Open prove that Open clears them and not that they were never
        // filled.
        DownloadFileMap[0].Size = 1;
        OfflineOptionData[0x1FFFF800].Length = 16;
        SpecificPartNo = 1;
        g_probeKind = c.kind;
        model.Open();
        EXPECT_EQ(model.Capacity, c.capacity) << c.kind;
        EXPECT_EQ(model.LargeStorage, c.large) << c.kind;
        EXPECT_EQ(SpecificPartNo, 0);
        EXPECT_TRUE(DownloadFileMap.empty());
        EXPECT_TRUE(OfflineOptionData.empty());
    }
    EXPECT_EQ(int32_t(model.PartNumberList().size()), QZ32MCU_GetMCUMapSize());
    // Right after Open no text filters the combo, so it offers the whole list.
    EXPECT_EQ(model.ComboItems(), model.PartNumberList());
}

TEST_F(UpdateFileModelTest, TypedTextFiltersTheListAndEmptyTextListsAll) {
    // Lower-case text finds upper-case part numbers, and it may match anywhere in the name:
    // "3201c" is found inside "QZ3201C064".
    Type("3201c");
    for (const std::string& item : model.ComboItems()) {
        EXPECT_NE(item.find("3201C"), std::string::npos) << item;
    }
    // The loop above would also pass on an empty list, so these two checks prove that something
    // matched and something was left out.
    EXPECT_FALSE(model.ComboItems().empty());
    EXPECT_LT(model.ComboItems().size(), model.PartNumberList().size());
    Type("");
    EXPECT_EQ(model.ComboItems(), model.PartNumberList());
}

TEST_F(UpdateFileModelTest, ChoosingAPartSetsItsMembersAndTarget) {
    struct Case {
        const char* typed;
        const char* partNo;
        int32_t flashBytes;
        int32_t series;
        int32_t sramBytes;
        uint32_t flashEnd;
        int32_t secureAlias;
        int32_t acceptSecond;
    };
    // The flash end is the last byte, 0x08000000 plus the size minus 1: 64 KB gives 0x0800FFFF.
    // QZ32101Q000 differs: its flash size equals the capacity of 0xBFF80, its flash end stays at
    // 0x08000000, and it has no secure alias although it shares series 21 with QZ32101R256.
    const Case cases[] = {
        {"qz3201c064", "QZ3201C064", 64 * 1024, 1, 20 * 1024, 0x0800FFFF, 0, 0},
        {"QZ3201R512", "QZ3201R512", 512 * 1024, 1, 64 * 1024, 0x0807FFFF, 0, 0},
        {"qz32101r256", "QZ32101R256", 256 * 1024, 21, 112 * 1024, 0x0803FFFF, 1, 0},
        {"QZ32101Q000", "QZ32101Q000", 0xBFF80, 21, 112 * 1024, 0x08000000, 0, 0},
        {"qz32201c128", "QZ32201C128", 128 * 1024, 22, 32 * 1024, 0x0801FFFF, 0, 1},
        // A series without a class of its own gets a plain target.
        {"qz32100c128", "QZ32100C128", 128 * 1024, 14, 32 * 1024, 0x0801FFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        model.Open();
        Type(c.typed);
        // Typing alone does not take the part; this call looks the text up, fills the Part members
        // and replaces CurrentTarget.
        ASSERT_TRUE(model.OnAddFile());
        EXPECT_EQ(model.PartChosen, 1);
        EXPECT_EQ(model.PartFlashBytes, c.flashBytes);
        EXPECT_EQ(model.PartSeries, c.series);
        EXPECT_EQ(model.PartSramBytes, c.sramBytes);
        EXPECT_EQ(model.SecureAlias, c.secureAlias);
        EXPECT_EQ(model.OptionBytesButtonShown(), c.secureAlias == 1);
        EXPECT_EQ(model.AcceptSecondFlashType, c.acceptSecond);
        // An assertion that ends the test, because the lines after it dereference the target.
        ASSERT_TRUE(CurrentTarget);
        EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), c.partNo);
        EXPECT_EQ(CurrentTarget->FlashEnd, c.flashEnd);
    }
    // CurrentTarget still holds the target of the last case, so the QZ32100C128 row has to stay at
    // the end of the table.
    EXPECT_EQ(typeid(*CurrentTarget), typeid(QZ32MCU));
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpdateFileModelTest, AnUnlistedPartNumberRefusesAndChangesNothing) {
    Type("QZ3201C064");
    // One file must be listed, since OnUpdateFile on an empty list returns CloseNow without
    // looking at the part text.
    ASSERT_TRUE(AddBin(0x08000000, 0x100));
    // Keeping the raw pointer lets the test see that the target object itself was not replaced,
    // even by an equal one.
    const QZ32MCU* target = CurrentTarget.get();
    // "QZ3201C06" is the beginning of a listed number and would still filter the combo, but a part
    // is taken only on a full match.
    for (const char* typed : {"", "QZ3201C06", "QZ9999X999"}) {
        SCOPED_TRACE(typed);
        Type(typed);
        messages.clear();
        EXPECT_FALSE(model.OnAddFile());
        EXPECT_EQ(LastMessage(), text::kSelectPart);
        EXPECT_FALSE(model.OnConfigOptionBytes());
        EXPECT_EQ(LastMessage(), text::kSelectPart);
        EXPECT_EQ(model.OnUpdateFile(false), UpdateFileVerdict::Stay);
        EXPECT_EQ(LastMessage(), text::kSelectPart);
        // A dropped file meets the same lookup but reports its own text, and it leaves the list at
        // one row.
        model.OnDropFile(dir.Write("d.bin", "abcd"));
        EXPECT_EQ(LastMessage(), text::kDropSelectPart);
        EXPECT_EQ(CurrentTarget.get(), target);
        EXPECT_EQ(model.Rows().size(), 1u);
    }
}

TEST_F(UpdateFileModelTest, AddAndDropAreRefusedAtEightRows) {
    Type("QZ3201R512");
    // Files 0x1000 apart lie two 2 KB pages from each other, so neither a row conflict nor a page
    // conflict can stop the list from reaching eight.
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(AddBin(0x08000000 + i * 0x1000, 0x100, "f" + std::to_string(i) + ".bin"))
            << LastMessage();
    }
    EXPECT_FALSE(model.OnAddFile());
    EXPECT_EQ(LastMessage(), text::kTooManyFiles);
    // The drop must produce the same text as the Add button, so the earlier message is cleared or
    // it would hide a silent drop.
    messages.clear();
    // A free, valid address is waiting, so the row limit is what keeps the ninth file out and not
    // a cancelled question.
    addresses.push_back(0x08010000);
    model.OnDropFile(dir.Write("g.bin", "abcd"));
    EXPECT_EQ(LastMessage(), text::kTooManyFiles);
    EXPECT_EQ(model.Rows().size(), 8u);
    EXPECT_EQ(DownloadFileMap.size(), 8u);
}

TEST_F(UpdateFileModelTest, RangeChecksOnASmallChip) {
    // 64 KB of 1 KB pages at 0x08000000; listed: 0x08000000..0x080003FF (one whole page).
    Type("QZ3201C064");
    ASSERT_TRUE(AddBin(0x08000000, 0x400));
    struct Case {
        uint32_t address;
        uint32_t size;
        const char* message;
    };
    // The check returns an empty text when the range fits, and it does not add anything, so each
    // case meets the same one-file list. At 0x0800FC00 a size of 0x400 ends at 0x0800FFFF, the
    // last flash byte, while 0x800 runs on to 0x080103FF. A start at 0x08000400 directly follows
    // the listed file and counts as a conflict; one word later, at 0x08000404, it passes.
    const Case cases[] = {
        {0x08000402, 0x10, text::kAlignment},
        {0x20000000, 0x10, text::kAddressInvalid},   // SRAM
        {0x07FFFC00, 0x10, text::kAddressInvalid},   // below the flash
        {0x0800FC00, 0x800, text::kAddressInvalid},  // beyond the flash end
        {0x08000400, 0x10, text::kRowConflict},      // touching the listed file
        {0x08000404, 0x10, ""},                      // inside the next page, not touching
        {0x0800FC00, 0x400, ""},                     // ending exactly at the flash end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.CheckDownloadRange(c.address, c.size), c.message) << std::hex << c.address;
    }
    // The listed file's pages end at its last byte's page.
    EXPECT_EQ(DownloadFileMap.at(0).FirstPage, 0x08000000u);
    // EndPage is exclusive: the last byte 0x080003FF lies in the first page, and the address just
    // behind that page is 0x08000400.
    EXPECT_EQ(DownloadFileMap.at(0).EndPage, 0x08000400u);
    // A file ending at the flash end gets that page's end.
    ASSERT_TRUE(AddBin(0x0800FC00, 0x400, "end.bin"));
    EXPECT_EQ(DownloadFileMap.at(1).EndPage, 0x08010000u);
}

TEST_F(UpdateFileModelTest, PagesAndCapacity) {
    // 1 MB of 2 KB pages.
    Type("QZ3203V1024");
    ASSERT_TRUE(AddBin(0x08000000, 0x100));
    // The listed file ends at 0x080000FF, so 0x08000200 does not touch it but shares its page,
    // 0x08000000 to 0x080007FF. The next check starts at the following page and passes.
    EXPECT_EQ(model.CheckDownloadRange(0x08000200, 0x10), text::kPageConflict);
    EXPECT_EQ(model.CheckDownloadRange(0x08000800, 0x10), "");
    // 0xC0000 bytes from 0x08010000 end below the 1 MB flash end, so the range is fine, but the
    // size alone exceeds the capacity of 0xBFF80.
    EXPECT_EQ(model.CheckDownloadRange(0x08010000, 0xC0000), text::kTooBig);
    // Exactly full: 0xBFE80 plus the listed 0x100 is 0xBFF80. One word more, as in the next check,
    // is refused with the address text and not with the size text.
    EXPECT_EQ(model.CheckDownloadRange(0x08010000, 0xBFE80), "");
    EXPECT_EQ(model.CheckDownloadRange(0x08010000, 0xBFE84), text::kAddressInvalid);  // with the listed file
    // The third argument counts bytes already claimed by earlier parts of the same file: 0x80 +
    // 0xBFE80 + 0x100 is 0xC0000, which is over the capacity.
    EXPECT_EQ(model.CheckDownloadRange(0x08010000, 0x80, 0xBFE80),
              text::kAddressInvalid);  // with earlier parts
}

TEST_F(UpdateFileModelTest, BinAddressesAndFileRefusals) {
    Type("QZ3201C064");
    ASSERT_TRUE(model.OnAddFile());
    struct Case {
        std::string path;
        std::vector<std::optional<uint32_t>> answers;
        std::vector<std::string> messages;
        bool added;
    };
    // The upper-case extension shows that the file type is recognised regardless of case.
    const std::string bin = dir.Write("a.BIN", std::string(0x20, '\1'));
    // A bad address is reported and asked for again until a multiple of 4 or a cancel arrives.
    // With 0x08000002 and 0x08000006 both answers are refused, then the empty queue cancels,
    // giving two messages and no row. A cancel itself is silent. The one successful case comes
    // last because the list is not emptied between cases.
    const Case cases[] = {
        {dir / "missing.bin", {}, {text::kPathInvalid}, false},
        {dir.Write("a.txt", "x"), {}, {text::kNotBinOrHex}, false},
        {dir.Write("e.bin", ""), {}, {text::kFileEmpty}, false},
        {bin, {std::nullopt}, {}, false},
        {bin, {0x08000002, 0x08000006}, {text::kAddressMultipleOf4, text::kAddressMultipleOf4}, false},
        {bin, {0x08000002, std::nullopt}, {text::kAddressMultipleOf4}, false},
        {bin, {0x08000002, 0x08000800}, {text::kAddressMultipleOf4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        messages.clear();
        // Replaces the queue, so answers a refused file never asked for do not reach the next
        // case.
        addresses.assign(c.answers.begin(), c.answers.end());
        model.AddDownloadFile(c.path);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(model.Rows().size(), c.added ? 1u : 0u);
    }
    const UpdateFileRow& row = model.Rows().at(0);
    EXPECT_EQ(row.index, "1");
    EXPECT_EQ(row.path, bin);
    // Sizes are shown without leading zeros, whereas addresses are padded to eight digits.
    EXPECT_EQ(row.size, "0x20");
    EXPECT_EQ(row.address, "0x08000800");
    EXPECT_EQ(DownloadFileMap.at(0).Data, std::vector<uint8_t>(0x20, 1));
}

TEST_F(UpdateFileModelTest, HexFilesBecomeRowsPerPart) {
    Type("QZ3201R512");  // 2 KB pages
    ASSERT_TRUE(model.OnAddFile());
    // Three parts, the first two in one page.
    const std::string hex =
        dir.Write("p.hex", HexText({{0x08000000, 0x20}, {0x08000100, 0x30}, {0x08002000, 0x11}}));
    model.AddDownloadFile(hex);
    ASSERT_EQ(model.Rows().size(), 3u) << LastMessage();
    // The suffix counts parts from 0, while the row index shown to the user starts at 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.Rows()[size_t(i)].path, hex + "(part" + std::to_string(i) + ")");
    }
    EXPECT_EQ(model.Rows()[2].size, "0x11");
    EXPECT_EQ(model.Rows()[2].address, "0x08002000");
    // Each part has its own entry whose data starts at that part's first byte; index 0x10 is the
    // last of the 0x11 bytes of the third part.
    EXPECT_EQ(DownloadFileMap.at(1).Data.at(0), 0x00);
    EXPECT_EQ(DownloadFileMap.at(2).Data.at(0x10), 0x10);
    // The address queue is empty here, so a question would have cancelled the add. HEX files take
    // their addresses from their records.
    EXPECT_TRUE(messages.empty());

    // A single part keeps the plain path.
    const std::string one = dir.Write("one.hex", HexText({{0x08010000, 0x40}}));
    model.AddDownloadFile(one);
    EXPECT_EQ(model.Rows().back().path, one);
}

TEST_F(UpdateFileModelTest, HexRefusals) {
    Type("QZ3203V1024");
    ASSERT_TRUE(model.OnAddFile());
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        size_t outputLines;
    };
    // A file with one part reports that part's own reason. With several parts the message is the
    // general one, and the reason goes to the output as a line for the failing part. In big.hex
    // the two parts add up to 0xC0000 bytes, over 0xBFF80, so the second is the one that fails.
    const Case cases[] = {
        {"bad.hex", ":zz\n", text::kHexOpenFailed, 0},
        {"eof.hex", ":00000001FF\n", text::kHexOpenFailed, 0},  // the reader takes no data as a failure
        {"single.hex", HexText({{0x20000000, 0x10}}), text::kAddressInvalid, 0},
        {"outside.hex", HexText({{0x08000000, 0x10}, {0x20000000, 0x10}}), text::kHexInvalid, 1},
        // Each part fits alone; together they exceed the capacity.
        {"big.hex", HexText({{0x08000000, 0x60000}, {0x08080000, 0x60000}}), text::kHexInvalid, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        outputs.clear();
        model.AddDownloadFile(dir.Write(c.name, c.text));
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(outputs.size(), c.outputLines);
        // One bad part refuses the whole file: the first part of outside.hex fits, yet it is not
        // kept.
        EXPECT_TRUE(model.Rows().empty());
        EXPECT_TRUE(DownloadFileMap.empty());
    }
    // These are the lines of big.hex, the last case. Part1 is the second part, counted from 0.
    EXPECT_EQ(outputs.at(0),
              std::string("Part1:[address: 0x08080000, size: 0x60000] ") + text::kAddressInvalid);
}

TEST_F(UpdateFileModelTest, AHexFileTakingTheListBeyondEightRowsIsRefused) {
    Type("QZ3203V1024");
    // Six rows leave room for two more, so the three-part file would make nine and the two-part
    // file exactly eight.
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(AddBin(0x08000000 + i * 0x1000, 0x10, "f" + std::to_string(i) + ".bin"));
    }
    ASSERT_TRUE(model.OnAddFile());
    model.AddDownloadFile(dir.Write("p.hex", HexText({{0x08010000, 4}, {0x08020000, 4}, {0x08030000, 4}})));
    EXPECT_EQ(LastMessage(), text::kTooManyFiles);
    // Nothing of the refused file was added, not even the two parts that had room.
    EXPECT_EQ(model.Rows().size(), 6u);
    model.AddDownloadFile(dir.Write("q.hex", HexText({{0x08010000, 4}, {0x08020000, 4}})));
    EXPECT_EQ(model.Rows().size(), 8u);
}

TEST_F(UpdateFileModelTest, DeletingRowsRenumbersRowsAndEntries) {
    Type("QZ3201R512");
    ASSERT_TRUE(AddBin(0x08000000, 0x10, "a.bin"));
    ASSERT_TRUE(AddBin(0x08001000, 0x20, "b.bin"));
    ASSERT_TRUE(AddBin(0x08002000, 0x30, "c.bin"));
    ASSERT_TRUE(AddBin(0x08003000, 0x40, "d.bin"));
    // The numbers refer to the list as it was before the call. Removing row 0 first and then
    // taking 2 literally would delete d.bin; the expected rows are b.bin and d.bin. Row 9 does not
    // exist and is ignored.
    model.DeleteSelectedFiles({0, 2, 9});
    ASSERT_EQ(model.Rows().size(), 2u);
    EXPECT_EQ(model.Rows()[0].index, "1");
    EXPECT_EQ(model.Rows()[1].index, "2");
    EXPECT_EQ(model.Rows()[1].address, "0x08003000");
    ASSERT_EQ(DownloadFileMap.size(), 2u);
    // The map is keyed by position, so b.bin moves from key 1 to key 0 and d.bin from 3 to 1. Keys
    // with gaps would make at() throw here.
    EXPECT_EQ(DownloadFileMap.at(0).Size, 0x20u);
    EXPECT_EQ(DownloadFileMap.at(1).Address, 0x08003000u);
}

TEST_F(UpdateFileModelTest, ChangingThePartRechecksTheFiles) {
    Type("QZ3201R512");
    ASSERT_TRUE(AddBin(0x08000000, 0x10, "a.bin"));
    ASSERT_TRUE(AddBin(0x08020000, 0x10, "b.bin"));
    // Listed after the file that will be dropped, so the test sees that the check goes on past a
    // removal and that the later entry moves up.
    ASSERT_TRUE(AddBin(0x08008000, 0x10, "c.bin"));
    OfflineOptionData[0x1FFFF800].Length = 16;
    messages.clear();
    model.OnPartNoSelChange("QZ3201C064");  // 64 KB
    // The line counts files from 1 and uses the numbering from before the removal. 0x08020000 lies
    // beyond 0x0800FFFF, the end of a 64 KB flash.
    EXPECT_EQ(outputs, std::vector<std::string>{std::string("File 2: [address: 0x08020000, size: 0x10]: ") +
                                                text::kAddressInvalid});
    // The user gets one message for the whole re-check, while the details go to the output.
    EXPECT_EQ(messages, std::vector<std::string>{text::kFilesDeleted});
    ASSERT_EQ(model.Rows().size(), 2u);
    EXPECT_EQ(model.Rows()[1].address, "0x08008000");
    EXPECT_EQ(DownloadFileMap.at(1).Address, 0x08008000u);
    // Option bytes belong to the part they were made for, so a change of part drops them.
    EXPECT_TRUE(OfflineOptionData.empty());
    EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), "QZ3201C064");
}

TEST_F(UpdateFileModelTest, SecureAliasAddressesAreComparedWithoutBit26) {
    Type("QZ32101R256");
    ASSERT_TRUE(AddBin(0x0C000000, 0x100, "s.bin")) << LastMessage();
    // The row and the entry keep the address as entered, 0x0C000000; the page bounds used for
    // comparing have bit 26 cleared, which gives 0x08000000.
    EXPECT_EQ(model.Rows()[0].address, "0x0C000000");
    EXPECT_EQ(DownloadFileMap.at(0).Address, 0x0C000000u);
    EXPECT_EQ(DownloadFileMap.at(0).FirstPage, 0x08000000u);
    EXPECT_EQ(model.CheckDownloadRange(0x08000000, 0x10), text::kRowConflict);
    // Without bit 26 this is 0x08000200, which is clear of the listed 0x100 bytes but in the same
    // page.
    EXPECT_EQ(model.CheckDownloadRange(0x0C000200, 0x10), text::kPageConflict);
    // Ends at 0x0C03FFFF, which is the flash end 0x0803FFFF in the alias, so the upper limit is
    // also compared without the bit.
    EXPECT_EQ(model.CheckDownloadRange(0x0C03FF00, 0x100), "");

    // An aliased file over a listed plain file at the same place.
    ASSERT_TRUE(AddBin(0x08010000, 0x100, "p.bin"));
    EXPECT_EQ(model.CheckDownloadRange(0x0C010000, 0x100), text::kRowConflict);

    // Choosing the same part again must keep both files; it also shows that listed files are not
    // reported as conflicts with themselves.
    model.OnPartNoSelChange("QZ32101R256");
    EXPECT_EQ(model.Rows().size(), 2u);
    EXPECT_TRUE(outputs.empty());
    model.OnPartNoSelChange("QZ3201R512");
    ASSERT_EQ(model.Rows().size(), 1u);  // the aliased file is outside a chip without the alias
    EXPECT_EQ(model.Rows()[0].address, "0x08010000");
    EXPECT_EQ(LastMessage(), text::kFilesDeleted);
}

TEST_F(UpdateFileModelTest, OptionBytesReduceTheCapacity) {
    // Builds fresh records for each call because OptionBytesConfigured changes them in place. The
    // caller varies the second data byte of the record at 0x40022800.
    auto configure = [](uint8_t second) {
        OfflineOptionData.clear();
        OfflineOptionRecord first;
        first.BaseAddress = 0x40022800;
        first.Length = 8;
        first.Data = {0xA5, second, 0, 0, 0, 0, 0, 0};
        OfflineOptionData[0x40022800] = first;
        OfflineOptionRecord other;
        other.BaseAddress = 0x50022800;
        other.Length = 4;
        other.Data = {1, 2, 3, 4};
        OfflineOptionData[0x50022800] = other;
    };
    Type("QZ32101R256");
    ASSERT_TRUE(model.OnConfigOptionBytes());
    configure(0x80);
    model.OptionBytesConfigured();
    configure(0x81);
    model.OptionBytesConfigured();
    // The record stays under its old key while its BaseAddress moves to 0x50022800, so code that
    // uses the records must not assume that key and base address agree.
    EXPECT_EQ(OfflineOptionData.at(0x40022800).BaseAddress, 0x50022800u);
    EXPECT_EQ(OfflineOptionData.at(0x40022800).Data.at(1), 0x81);
    EXPECT_EQ(OfflineOptionData.at(0x50022800).BaseAddress, 0x50022800u);
    // OptionBytesConfigured has run twice by now, yet the capacity is 24 below the full value:
    // reductions do not add up from call to call.
    EXPECT_EQ(model.Capacity, 0xBFF80 - 24);

    // With no option bytes left, the full capacity comes back.
    OfflineOptionData.clear();
    model.OptionBytesConfigured();
    EXPECT_EQ(model.Capacity, 0xBFF80);

    g_probeKind = kProbeKindLargeStorage;
    // Open has to run again, because the probe kind is turned into a capacity there. It also
    // empties the selection, so the part is typed and taken once more.
    model.Open();
    Type("QZ32101R256");
    ASSERT_TRUE(model.OnConfigOptionBytes());
    configure(0);
    model.OptionBytesConfigured();
    // With large storage the option bytes take nothing from the capacity.
    EXPECT_EQ(model.Capacity, 0x200000);
    EXPECT_EQ(OfflineOptionData.at(0x40022800).BaseAddress, 0x40022800u);
}

TEST_F(UpdateFileModelTest, UpdateFollowsTheListAndThePartText) {
    // With no files there is nothing to confirm, so the dialog closes at once. The part text is
    // not checked and the argument does not reach SpecificPartNo.
    EXPECT_EQ(model.OnUpdateFile(true), UpdateFileVerdict::CloseNow);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(SpecificPartNo, 0);

    Type("QZ3201R512");
    ASSERT_TRUE(AddBin(0x08000000, 0x10));
    OfflineOptionData[0x1FFFF800].Length = 16;
    Type("qz3201r512");  // the same part typed again keeps the option bytes
    // The argument is stored in SpecificPartNo when the update goes on to Confirm: true gives 1
    // here, and false gives 0 further down.
    EXPECT_EQ(model.OnUpdateFile(true), UpdateFileVerdict::Confirm);
    EXPECT_EQ(SpecificPartNo, 1);
    EXPECT_EQ(OfflineOptionData.size(), 1u);

    Type("QZ3201C064");  // another part: taken and shown before anything is written
    // The file at 0x08000000 also fits the smaller chip, so Stay comes from the new part alone.
    // The second call finds text and target in agreement and confirms.
    EXPECT_EQ(model.OnUpdateFile(false), UpdateFileVerdict::Stay);
    EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), "QZ3201C064");
    EXPECT_EQ(model.OnUpdateFile(false), UpdateFileVerdict::Confirm);
    EXPECT_EQ(SpecificPartNo, 0);

    model.OnCancelUpdate();
    EXPECT_TRUE(DownloadFileMap.empty());
    EXPECT_TRUE(model.Rows().empty());
}

}  // namespace
