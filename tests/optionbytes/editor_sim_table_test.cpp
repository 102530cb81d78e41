// Each series' description against a simulated chip of every built series code: it loads without
// a message, its option blocks hold the chip's bytes at their addresses and fit the class's image,
// and the registers show what the chip holds.
#include <gtest/gtest.h>

#include "gui/optionbytes/bit_functions.h"
#include "tests/optionbytes/editor_sim_harness.h"

namespace qz::optionbytes::testing {
namespace {

// Parts of the chip table whose series classes are built, one per series code.
const char* const kParts[] = {
    "QZ3201C064",   "QZ3203V1024", "QZ3201C128B", "QZ3201R256D", "QZ3205C032",   "QZ3205R256",
    "QZ3215R512",   "QZ3231C128",  "QZ3235C064",  "QZ3237C128",  "QZ3237R256E",  "QZ3233R256",
    "QZ3233V1024F", "QZ3239R512",  "QZ32201C128", "QZ32301C064", "QZ32303C128",  "QZ3219Z7680",
    "QZ3255R256",   "QZ32305C064", "QZ3231SC128", "QZ3233SR512", "QZ3233SZ2048", "QZ32305LC032",
    "QZ32G02C064",  "QZ32G03C032", "QZ32G05C128", "QZ32G06R256",
};

class EditorSimTableTest : public EditorSimTest {};

TEST_F(EditorSimTableTest, EachSeriesDescriptionShowsWhatTheChipHolds) {
    for (const char* part : kParts) {
        SCOPED_TRACE(part);
        Start(part);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(OpenEditor());
        EXPECT_TRUE(editorMessages_.empty()) << editorMessages_.front();
        int32_t optionBytes = 0;
        for (const auto& [base, block] : editor_->Model().Blocks()) {
            if (block.type != kOptionBlockType) {
                continue;
            }
            optionBytes += block.length;
            // The block holds the chip's bytes at its address: the class reads it from there.
            const std::vector<uint8_t> chip = ChipBytes(base, uint32_t(block.length));
            EXPECT_EQ(*block.data, chip) << std::hex << base;
            for (const auto& [name, reg] : editor_->Model().Registers()) {
                const OptionTreeItem* item = Item(name);
                if (reg.blockAddress != base || !item) {
                    continue;
                }
                const uint32_t value = ExtractBits(LoadWordLE(chip, reg.Offset()), 0, reg.Width());
                EXPECT_EQ(item->Text(), FormatRegisterValue(value, reg.Width()).value_or("")) << name;
            }
        }
        EXPECT_GT(optionBytes, 0);
        EXPECT_LE(optionBytes, target_->OPTBytesSize);
    }
}

}  // namespace
}  // namespace qz::optionbytes::testing
