// The option-byte editor online against a simulated chip: a part of the chip table behind a
// simulated bulk probe, connected, recognised and replaced by the object of its series class as
// the connecting code does (its option bytes read, halted), with the series' own description.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/optionbytes/option_editor.h"
#include "tests/optionbytes/tree_helpers.h"
#include "tests/support/second_gen_sim_harness.h"

namespace qz::optionbytes::testing {

class EditorSimTest : public qz::targets::testing::SecondGenSimTest {
protected:
    // Safe to call again for another part.
    void Start(const std::string& partNo, const std::string& targetKeys = {}) {
        TearDown();
        StartSeries(partNo, targetKeys);
    }

    void TearDown() override {
        editor_.reset();
        SecondGenSimTest::TearDown();
    }

    // Opens the editor on the target's option image with the series' own description.
    bool OpenEditor() {
        editorMessages_.clear();
        editor_ = OptionEditor::Online(*target_, target_->OPTBytesImage,
                                       [this](const std::string& text) { editorMessages_.push_back(text); });
        // The build keeps the descriptions beside this test program, as beside the window program.
        editor_->SetProgramDirectory(std::filesystem::read_symlink("/proc/self/exe").parent_path());
        return editor_->Open();
    }

    // The chip's bytes as the target reads them now.
    std::vector<uint8_t> ChipBytes(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        EXPECT_TRUE(target_->Bus().ReadBlock(address, bytes.data(), length)) << std::hex << address;
        return bytes;
    }

    OptionTreeItem* Item(const std::string& label) { return FindItem(editor_->Tree(), label); }
    void TypeAndCommit(const std::string& label, const std::string& text) {
        testing::TypeAndCommit(editor_->Tree(), label, text);
    }
    void Apply() {
        std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records;
        editor_->Apply(records);
    }

    std::unique_ptr<OptionEditor> editor_;
    std::vector<std::string> editorMessages_;
};

}  // namespace qz::optionbytes::testing
