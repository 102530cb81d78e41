// The option-byte editor's logic without a window: builds the option tree from a series'
// description, answers the tree's notifications, and applies (OK), resets or hands over the option
// bytes. Online it edits a copy of a connected target's option image and OTP; offline it starts
// from the description's reset values and hands the blocks to the offline image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/maintenance/offline_selection.h"
#include "gui/optionbytes/description_reader.h"
#include "gui/optionbytes/option_model.h"
#include "gui/optionbytes/option_tree.h"

class QZ32MCU;

namespace qz::optionbytes {

inline constexpr const char* kTipText =
    "Tips: please refer to the chip User Manual to modify the option bytes.";
inline constexpr int32_t kLabelColumnWidth = 180;

class OptionEditor {
public:
    // Online: edits a copy of `bytes` (the target's option image as read) on a connected, halted
    // target. Offline: an image of `imageSize` zeros that the description's reset values fill.
    static std::unique_ptr<OptionEditor> Online(QZ32MCU& target, std::span<const uint8_t> bytes,
                                                MessageFn message);
    static std::unique_ptr<OptionEditor> Offline(QZ32MCU& target, int32_t imageSize, MessageFn message);
    // The tree's notifications reach this object: it stays where it was made.
    OptionEditor(const OptionEditor&) = delete;
    OptionEditor& operator=(const OptionEditor&) = delete;

    // Where descriptions are looked for besides the current directory.
    void SetProgramDirectory(std::filesystem::path dir) { programDir_ = std::move(dir); }

    // Builds the tree; false after a failure (its message shown), the editor then ignores edits.
    bool Open();
    // Builds from a given description file (Open uses the series' own).
    bool Open(const std::filesystem::path& description);

    // OK: commits an open edit, then writes (online) or hands over (offline). The dialog closes.
    void Apply(std::map<uint32_t, qz::maintenance::OfflineOptionRecord>& offlineRecords);
    // Reset: writes the reset values; true when the dialog closes (the write succeeded).
    bool Reset();

    // The notification handlers the tree reaches through its notify function.
    void OnCheckChanged(OptionTreeItem* item);
    void OnValueChanged(OptionTreeItem* item);
    void OnSelChanged(OptionTreeItem* item);

    OptionTree& Tree() { return *tree_; }
    const OptionBytesModel& Model() const { return model_; }
    bool Initialised() const { return initialised_; }
    bool Offline() const { return offline_; }
    bool ResetShown() const { return resetShown_; }
    const std::string& DescriptionText() const { return description_; }
    const std::string& TipText() const { return tip_; }
    const std::vector<uint8_t>& OptionImage() const { return optionImage_; }
    const std::vector<uint8_t>& OtpImage() const { return otpImage_; }
    bool OptionBytesChanged() const { return optionChanged_; }
    bool OtpChanged() const { return otpChanged_; }

private:
    OptionEditor(QZ32MCU& target, std::vector<uint8_t> image, bool offline, MessageFn message);

    bool Build(const std::filesystem::path& description);
    bool Fail(const std::string& text);
    bool ReadOptionRegister(const tinyxml2::XMLElement* element, uint32_t address, OptionTreeItem* header);
    bool ReadOtpGroup(const tinyxml2::XMLElement* element, OptionTreeItem* region);
    void AddOtpWords(const OtpLineItem& line, const std::vector<uint8_t>& data, bool locked,
                     OptionTreeItem* parent);
    void SupplyOtpBuffer();
    void UpdateRegister(OptionTreeItem* fieldItem, OptionBitField field, uint32_t value);
    void LockOtpLine(OptionTreeItem* item, const OtpLineItem& line);
    void ShowRegisterValue(OptionTreeItem* item, uint32_t value, uint32_t width);
    void Show(const std::string& text) const;
    void ResetDescription(OptionTreeItem* item);
    int32_t Notified(TreeNotification code, OptionTreeItem* item);

    QZ32MCU* target_;
    std::vector<uint8_t> optionImage_;
    std::vector<uint8_t> otpImage_;
    bool otpRead_ = false;
    uint32_t otpBase_ = 0;
    bool offline_;
    MessageFn message_;
    bool resetShown_ = true;
    std::filesystem::path programDir_;
    OptionBytesModel model_;
    std::unique_ptr<OptionTree> tree_;
    bool initialised_ = false;
    bool optionChanged_ = false;
    uint32_t changedBlockTypes_ = 0;
    bool otpChanged_ = false;
    std::string description_;
    std::string tip_;
    std::filesystem::path descriptionFile_;      // the description being read, for its errors
    std::optional<std::string> placementError_;  // why the last register read was refused
};

}  // namespace qz::optionbytes
