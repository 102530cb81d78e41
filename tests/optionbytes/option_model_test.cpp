// The model's records and their operations: repeated bases, block bit access at the block's
// edges, reset values placed where the bytes came from, copy-back and the offline hand-over.
#include "gui/optionbytes/option_model.h"

#include <gtest/gtest.h>

#include "targets/qz32mcu.h"

namespace qz::optionbytes {
namespace {

OptionBlock MakeBlock(uint32_t base, std::vector<uint8_t> data, int32_t type = kOptionBlockType,
                      std::optional<uint32_t> imageOffset = std::nullopt) {
    OptionBlock block;
    block.baseAddress = base;
    // Taken before the vector is moved into the block below; afterwards its size could no longer
    // be relied on.
    block.length = int32_t(data.size());
    block.type = type;
    block.data = std::move(data);
    block.imageOffset = imageOffset;
    return block;
}

// Offset, width and reset value stay texts, as a description supplies them. The model converts
// them, so the tests cover that conversion as well.
OptionRegister MakeRegister(const std::string& name, uint32_t block, const std::string& offset,
                            const std::string& width, const std::string& reset) {
    OptionRegister reg;
    reg.name = name;
    reg.blockAddress = block;
    reg.offsetText = offset;
    reg.widthText = width;
    reg.resetText = reset;
    return reg;
}

TEST(OptionModel, ARepeatedBaseChangesOnlyLengthAndData) {
    OptionBytesModel model;
    OptionBlock first = MakeBlock(0x100, {1, 2, 3, 4}, kOtpBlockType, 0);
    first.hidden = {"A"};
    model.StoreBlock(first);
    model.StoreBlock(MakeBlock(0x200, {9}));
    // The same base again updates the existing record: length, data and image offset are replaced,
    // while type, order and the hidden list stay from the first. A new record would have taken
    // order 2 and the option type.
    model.StoreBlock(MakeBlock(0x100, {5, 6}, kOptionBlockType, 8));
    const OptionBlock* block = model.FindBlock(0x100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->length, 2);
    EXPECT_EQ(*block->data, (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(block->imageOffset, 8u);
    EXPECT_EQ(block->type, kOtpBlockType);
    EXPECT_EQ(block->order, 0);
    EXPECT_EQ(block->hidden, std::vector<std::string>{"A"});
    EXPECT_EQ(model.GetBlockOrder(0x200), 1);
    EXPECT_TRUE(model.IsBlockHiddenFor(0x100, "A"));
    EXPECT_FALSE(model.IsBlockHiddenFor(0x200, "A"));
    // An unknown base counts as not hidden.
    EXPECT_FALSE(model.IsBlockHiddenFor(0x300, "A"));
}

TEST(OptionModel, BlockBitsReachOnlyTheBlocksBytes) {
    OptionBytesModel model;
    std::vector<uint8_t> bytes(16, 0);
    bytes[14] = 0x34;
    bytes[15] = 0x12;
    model.StoreBlock(MakeBlock(0x1FFFF800, bytes));
    EXPECT_EQ(model.GetBlockBits(0x1FFFF800, 14, 0, 16), 0x1234u);
    // The bits start inside the first byte and cross into the second: 0x1234 shifted right by 4
    // and cut to 8 bits is 0x23.
    EXPECT_EQ(model.GetBlockBits(0x1FFFF800, 14, 4, 8), 0x23u);
    EXPECT_EQ(model.GetBlockBits(0x1FFFF800, 16, 0, 32), 0u);  // at the end: nothing left to read
    // Offset 16 equals the block's size and reads as 0; one byte further is an error with no
    // value. Callers must keep the two apart.
    EXPECT_EQ(model.GetBlockBits(0x1FFFF800, 17, 0, 32), std::nullopt);
    // This address lies inside the block, but blocks are found by their exact base, so the lookup
    // fails. The variant below turns that failure into all ones.
    EXPECT_EQ(model.GetBlockBits(0x1FFFF804, 0, 0, 32), std::nullopt);
    EXPECT_EQ(model.GetBlockBitsOrAllOnes(0x1FFFF804, 0, 0, 32), 0xFFFFFFFFu);

    // The value is cut to the 16-bit width, so ABCD is stored as CD AB in the last two bytes and
    // the upper half is dropped.
    EXPECT_TRUE(model.SetBlockBits(0x1FFFF800, 14, 16, 0xFFFFABCD));
    std::vector<uint8_t> expected = bytes;
    expected[14] = 0xCD;
    expected[15] = 0xAB;
    EXPECT_EQ(*model.FindBlock(0x1FFFF800)->data, expected);
    // Four bits of 0xFF change the low half of the byte only, giving 0x0F.
    EXPECT_TRUE(model.SetBlockBits(0x1FFFF800, 0, 4, 0xFF));
    EXPECT_EQ((*model.FindBlock(0x1FFFF800)->data)[0], 0x0F);
    EXPECT_FALSE(model.SetBlockBits(0x1FFFF800, 17, 8, 0));
    EXPECT_FALSE(model.SetBlockBits(0x1FFFF900, 0, 8, 0));

    OptionBlock empty = MakeBlock(0x40022808, {}, kOtpBlockType);
    // A block may be known by length alone, before its bytes have been read. Reads then give no
    // value and writes are refused, whatever the length says.
    empty.data.reset();
    empty.length = 16;
    model.StoreBlock(empty);
    EXPECT_EQ(model.GetBlockBits(0x40022808, 0, 0, 32), std::nullopt);
    EXPECT_FALSE(model.SetBlockBits(0x40022808, 0, 32, 1));
}

// RA goes to A's latest offset, 8, as EF BE. RB goes to 4 + 2 = 6, where 0x1A5 is cut to A5. The
// other registers write nothing: their block has no image offset, their block is unknown, they
// have no reset value, or they are read-only.
TEST(OptionModel, ResetValuesLandWhereTheirBlocksBytesCameFrom) {
    OptionBytesModel model;
    // Document order: A at image 0, an OTP-type block that takes no image bytes, B at image 4; A
    // again later, its data now from image 8.
    model.StoreBlock(MakeBlock(0xA00, {0, 0, 0, 0}, kOptionBlockType, 0));
    model.StoreBlock(MakeBlock(0xC00, {0, 0, 0, 0}, kOtpBlockType));
    model.StoreBlock(MakeBlock(0xB00, {0, 0, 0, 0}, kOptionBlockType, 4));
    model.StoreBlock(MakeBlock(0xA00, {0, 0, 0, 0}, kOptionBlockType, 8));
    model.StoreRegister(MakeRegister("RA", 0xA00, "0x0", "0x10", "0xBEEF"));
    model.StoreRegister(MakeRegister("RB", 0xB00, "0x2", "0x8", "0x1A5"));
    model.StoreRegister(MakeRegister("RC", 0xC00, "0x0", "0x20", "0x11111111"));
    model.StoreRegister(MakeRegister("RNONE", 0xD00, "0x0", "0x20", "0x22222222"));
    model.StoreRegister(MakeRegister("RNORESET", 0xB00, "0x0", "0x8", ""));
    OptionRegister readOnly = MakeRegister("RO", 0xB00, "0x0", "0x8", "0x77");
    readOnly.readOnly = true;
    model.StoreRegister(readOnly);
    // The filler makes stray writes visible, including one just after RA's two bytes.
    std::vector<uint8_t> image(11, 0xEE);
    model.ApplyResetValues(image);
    EXPECT_EQ(image,
              (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xA5, 0xEE, 0xEF, 0xBE, 0xEE}));
}

TEST(OptionModel, CopyBackPacksShownBlocksInDocumentOrder) {
    OptionBytesModel model;
    // Stored before the block with the lower address, so document order and address order differ.
    model.StoreBlock(MakeBlock(0x2000, std::vector<uint8_t>(16, 0xAA)));  // A, hidden below
    model.StoreBlock(MakeBlock(0x1000, {1, 2, 3, 4, 5, 6, 7, 8}));        // B
    model.StoreBlock(MakeBlock(0x3000, {9, 9}, kOtpBlockType));
    model.MarkBlockHidden(0x2000);
    QZ32MCU target;
    target.OPTBytesImage.assign(10, 0xEE);
    target.OneTPBuffer.assign(4, 0xFF);
    // Types are counted as bits: both types copied give 3, the option type alone gives 1. B starts
    // at image byte 0 because the hidden block is skipped without leaving a gap of 16, and bytes
    // beyond the copied data keep their old values.
    EXPECT_EQ(model.CopyBlocksToTarget(target), 3u);
    EXPECT_EQ(target.OPTBytesImage, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE}));
    EXPECT_EQ(target.OneTPBuffer, (std::vector<uint8_t>{9, 9, 0xFF, 0xFF}));
    // Refilled so that an OTP copy slipping past the type mask below would show.
    target.OneTPBuffer.assign(4, 0xFF);
    EXPECT_EQ(model.CopyBlocksToTarget(target, 1u << kOptionBlockType), 1u);
    EXPECT_EQ(target.OneTPBuffer, std::vector<uint8_t>(4, 0xFF));
}

TEST(OptionModel, OfflineHandOverTakesEveryOptionBlockAndReplacesSameBaseRecords) {
    OptionBytesModel model;
    model.StoreBlock(MakeBlock(0x2000, {1, 2}));
    model.StoreBlock(MakeBlock(0x1000, {3, 4, 5, 6}));
    model.StoreBlock(MakeBlock(0x3000, {7}, kOtpBlockType));
    model.MarkBlockHidden(0x2000);
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records;
    // This record shares a base with a block and must be replaced completely, its order 5 becoming
    // 0. The one at 0x9000 has no block and must survive.
    records[0x2000] = {0x2000, 5, 1, {0xEE}};
    records[0x9000] = {0x9000, 0, 1, {0x99}};
    model.StoreOfflineOptionBytes(records);
    // Two option blocks, the hidden one included, plus the unrelated record. The OTP block adds
    // none.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0x2000].Data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(records[0x2000].Order, 0);
    EXPECT_EQ(records[0x1000].Data, (std::vector<uint8_t>{3, 4, 5, 6}));
    EXPECT_EQ(records[0x1000].Order, 1);
    EXPECT_EQ(records[0x1000].Length, 4u);
    EXPECT_EQ(records[0x9000].Data, std::vector<uint8_t>{0x99});
}

TEST(OptionModel, NumbersReadAsTheDescriptionWritesThem) {
    struct Case {
        const char* text;
        int base;
        int64_t expected;
    };
    // Reading stops at the first character that does not fit, so 12abc is 12 and a bare 0x is 0.
    // Leading blanks, signs and the prefix are accepted, and a value too large is held at
    // INT64_MAX.
    for (const Case c : {Case{"0x1F", 16, 0x1F}, Case{"  1f", 16, 0x1F}, Case{"-4", 16, -4},
                         Case{"12abc", 10, 12}, Case{"", 10, 0}, Case{"0x", 16, 0}, Case{"+7", 10, 7},
                         Case{"99999999999999999999999", 10, INT64_MAX}, Case{"-0x10", 16, -16}}) {
        EXPECT_EQ(ReadSignedNumber(c.text, c.base), c.expected) << c.text;
    }
    // The signed result is cut to 32 bits, so -1 becomes all ones.
    EXPECT_EQ(ReadHexWord("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadHexWord("0x1FFFF800"), 0x1FFFF800u);
}

}  // namespace
}  // namespace qz::optionbytes
