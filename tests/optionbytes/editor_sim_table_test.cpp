// Each series' description against a simulated chip of every built series code: it loads without
// a message, its option blocks hold the chip's bytes at their addresses and fit the class's image,
// and the registers show what the chip holds.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Zorlib.h"
#include "gui/optionbytes/bit_functions.h"
#include "tests/optionbytes/editor_sim_harness.h"

namespace qz::optionbytes::testing {
namespace {

// Parts of the chip table whose series classes are built, one per series code.
const char* const kParts[] = {
    "QZ3201C064",   "QZ3203V1024", "QZ3201C128B",  "QZ3201R256D", "QZ3205C032",   "QZ3205R256",
    "QZ3215R512",   "QZ3231C128",  "QZ3235C064",   "QZ3237C128",  "QZ3237R256E",  "QZ3233R256",
    "QZ3233V1024F", "QZ3239R512",  "QZ32201C128",  "QZ32301C064", "QZ32303C128",  "QZ3219Z7680",
    "QZ3255R256",   "QZ32305C064", "QZ3231SC128",  "QZ3233SR512", "QZ3233SZ2048", "QZ32305LC032",
    "QZ32G02C064",  "QZ32G03C032", "QZ32G05C128",  "QZ32G06R256", "QZ32101R256",  "QZ32101Q000",
    "QZ3271V1024",  "QZ3273R512",  "QZ32203Z4096",
};

// Image words the class fills without reading them from the chip (they stay 0xFF): there the
// editor shows the class's image, not the chip's register.
const std::map<std::string, std::set<uint32_t>> kWordsNotRead = {
    {"QZ3271V1024", {2, 11, 12}},
    {"QZ3273R512", {5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19}},
};

class EditorSimTableTest : public EditorSimTest {
protected:
    // The part's own description on its connected series object: no message, option blocks
    // holding the chip's bytes, registers showing what the chip holds.
    void CheckDescription(const std::string& part) {
        ASSERT_TRUE(OpenEditor());
        EXPECT_TRUE(editorMessages_.empty()) << editorMessages_.front();
        const auto notRead = kWordsNotRead.find(part);
        const auto readFromChip = [&](uint32_t imageOffset) {
            return notRead == kWordsNotRead.end() || notRead->second.count(imageOffset / 4) == 0;
        };
        int32_t optionBytes = 0;
        for (const auto& [base, block] : editor_->Model().Blocks()) {
            if (block.type != kOptionBlockType) {
                continue;
            }
            optionBytes += block.length;
            if (block.hiddenFlag != 0) {
                continue;  // not shown for this part
            }
            ASSERT_TRUE(block.imageOffset.has_value());
            // The block holds the chip's bytes at its address: the class reads it from there.
            const std::vector<uint8_t> chip = ChipBytes(base, uint32_t(block.length));
            for (uint32_t i = 0; i < uint32_t(block.length); ++i) {
                const uint32_t imageOffset = *block.imageOffset + i;
                const uint8_t expected =
                    readFromChip(imageOffset) ? chip[i] : target_->OPTBytesImage.at(imageOffset);
                EXPECT_EQ((*block.data)[i], expected) << std::hex << base << " + " << i;
            }
            for (const auto& [name, reg] : editor_->Model().Registers()) {
                const OptionTreeItem* item = Item(name);
                if (reg.blockAddress != base || !item || !readFromChip(*block.imageOffset + reg.Offset())) {
                    continue;
                }
                const uint32_t value = ExtractBits(LoadWordLE(chip, reg.Offset()), 0, reg.Width());
                EXPECT_EQ(item->Text(), FormatRegisterValue(value, reg.Width()).value_or("")) << name;
            }
        }
        EXPECT_GT(optionBytes, 0);
        EXPECT_LE(optionBytes, target_->OPTBytesSize);
    }

    // A RISC-V part behind a bulk probe on JTAG, connected and recognised by the programming
    // library, whose series object the test then takes over.
    void StartRiscv(const std::string& part, const std::string& idcode) {
        TearDown();
        qz::targets::testing::FreshTargetGlobals();
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(
            R"({"probes": [{"transport": "bulk", "serial": "F1", "target": {"part": ")" + part +
            R"(", "swj": false, "jtagChain": [{"riscvDtm": true, "idcode": ")" + idcode + R"("}]}}]})");
        ASSERT_EQ(Zorlib_Init(), 1);
        ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
        Zorlib_SetInterface(0);
        ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
        ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
        ASSERT_EQ(CurrentTarget->HaltCPU(), 1);
        target_ = std::move(CurrentTarget);
    }
};

TEST_F(EditorSimTableTest, EachSeriesDescriptionShowsWhatTheChipHolds) {
    for (const char* part : kParts) {
        SCOPED_TRACE(part);
        Start(part);
        if (HasFatalFailure()) {
            return;
        }
        CheckDescription(part);
    }
}

TEST_F(EditorSimTableTest, RiscvSeriesDescriptionsShowWhatTheChipHolds) {
    const std::pair<const char*, const char*> parts[] = {{"QZ32501C128", "0x1E100C5B"},
                                                         {"QZ32103R512", "0x1E200A6D"}};
    for (const auto& [part, idcode] : parts) {
        SCOPED_TRACE(part);
        StartRiscv(part, idcode);
        if (HasFatalFailure()) {
            return;
        }
        CheckDescription(part);
    }
}

}  // namespace
}  // namespace qz::optionbytes::testing
