// The option-byte editor online against a simulated chip: a part of the chip table behind a
// simulated bulk probe, connected and recognised through the real probe library, replaced by the
// object of its series class as the connecting code does, its option bytes read, halted.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QZDap.h"
#include "gui/optionbytes/option_editor.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"
#include "targets/class_registry.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"
#include "tests/support/fresh_target_globals.h"

namespace qz::optionbytes::testing {

class EditorSimTest : public ::testing::Test {
protected:
    void Start(const std::string& partNo) {
        TearDown();
        qz::targets::testing::FreshTargetGlobals();
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(
            R"({"probes": [{"transport": "bulk", "serial": "F1", "target": {"part": ")" + partNo +
            R"(", "startState": "swd"}}]})");
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
        std::vector<std::vector<char>> storage(QZDAP_SERIAL_SLOTS, std::vector<char>(QZDAP_SERIAL_SIZE, 0));
        std::vector<char*> serials;
        for (auto& serial : storage) {
            serials.push_back(serial.data());
        }
        ASSERT_EQ(HIDDev_GetDeviceNum(serials.data()), 1);
        ASSERT_EQ(QZ32MCU::SelectProbeByIndex("F1"), 1);
        SetMessageSink([this](const SimpleStr& text) { targetMessages_.emplace_back(text.View()); });
        auto plain = std::make_unique<QZ32MCU>();
        ASSERT_EQ(plain->ConnectProbe(), 1);
        ASSERT_EQ(plain->DebugInit(), 1);
        ASSERT_EQ(plain->RecognizeTarget(0), 1);
        ASSERT_EQ(plain->PartNumber.View(), partNo);
        const SimpleStr name = MCUClassName(plain->SeriesCode, plain->FlashKB);
        plain.reset();
        target_ = MCUClassRegistry::Instance().Create(name.GetText());
        ASSERT_TRUE(target_) << name.GetText();
        ASSERT_EQ(target_->InitTarget(), 1);
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        ASSERT_EQ(target_->HaltCPU(), 1);
        targetMessages_.clear();
    }

    void TearDown() override {
        editor_.reset();
        if (!sim_) {
            return;
        }
        if (target_) {
            target_->DisconnectProbe();
        }
        target_.reset();
        QZDAP_DLL_DeInit();
        SetMessageSink({});
        sim_.reset();
        qz::platform::SetSleepScale(1.0);
    }

    // Opens the editor on the target's option image with the series' own description.
    bool OpenEditor() {
        messages_.clear();
        editor_ = OptionEditor::Online(*target_, target_->OPTBytesImage,
                                       [this](const std::string& text) { messages_.push_back(text); });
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

    OptionTreeItem* Item(const std::string& label) {
        std::function<OptionTreeItem*(const OptionTreeItem&)> find =
            [&](const OptionTreeItem& parent) -> OptionTreeItem* {
            for (const auto& child : parent.Children()) {
                if (child->Label() == label) {
                    return child.get();
                }
                if (OptionTreeItem* found = find(*child)) {
                    return found;
                }
            }
            return nullptr;
        };
        return find(editor_->Tree().Root());
    }
    void TypeAndCommit(const std::string& label, const std::string& text) {
        OptionTreeItem* item = Item(label);
        ASSERT_NE(item, nullptr) << label;
        editor_->Tree().StartEditing(item);
        editor_->Tree().SetEditorText(item, text);
        editor_->Tree().CommitEdit(item);
    }
    void Apply() {
        std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records;
        editor_->Apply(records);
    }

    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
    std::unique_ptr<QZ32MCU> target_;
    std::unique_ptr<OptionEditor> editor_;
    std::vector<std::string> messages_;
    std::vector<std::string> targetMessages_;
};

}  // namespace qz::optionbytes::testing
