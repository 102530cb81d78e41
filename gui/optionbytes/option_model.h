// The option-byte editor's model: the blocks of a description with their copies of the chip's
// bytes, the registers and bit fields laid over them, and the OTP groups and lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/maintenance/offline_selection.h"

class QZ32MCU;

namespace qz::optionbytes {

inline constexpr int32_t kOptionBlockType = 0;
inline constexpr int32_t kOtpBlockType = 1;
inline constexpr uint8_t kNoArchitecture = 255;

struct OptionBlock {
    uint32_t baseAddress = 0;
    int32_t order = 0;  // blocks stored before it: its place in the document
    int32_t length = 0;
    int32_t type = kOptionBlockType;
    std::vector<std::string> hidden;  // part numbers the block is not shown for
    int32_t hiddenFlag = 0;           // set when its group was skipped for the current part
    std::optional<std::vector<uint8_t>> data;
    // Where in the option image the current data came from (none for OTP-type blocks).
    std::optional<uint32_t> imageOffset;
};

struct OptionRegister {
    std::string name;
    uint32_t blockAddress = 0;
    std::string offsetText;  // hexadecimal, as written
    std::string widthText;
    std::string resetText;
    bool readOnly = false;
    int32_t blockOrder = 0;
    bool derived = false;
    std::string markerText;

    uint32_t Offset() const;
    uint32_t Width() const;
};

struct OptionBitField {
    std::string name;
    std::string rangeText;
    std::string description;
    std::string offsetText;  // decimal
    std::string widthText;
    uint32_t value = 0;
    OptionRegister reg;

    uint32_t Offset() const;
    uint32_t Width() const;
};

struct OtpGroup {
    std::string name;
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;
    uint32_t lockAreaAddress = 0;
    uint32_t spare1 = 0;
    uint32_t spare2 = 0;
    std::string spareText;
};

struct OtpLineItem {
    std::string name;
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;
    std::string lockableText;
    int32_t dataLength = 0;
    std::string dataLengthText;  // as written
    uint32_t lockOffset = 0;
    uint32_t lockWidthBits = 0;
    uint32_t lockedValue = 0;
    std::string dataText;
    OtpGroup group;

    bool Lockable() const { return lockableText == "0x1"; }
    // Bytes of the lock field: lock width / 8, at most 4.
    uint32_t LockBytes() const;
};

class OptionBytesModel {
public:
    void StoreBlock(const OptionBlock& block);
    void StoreBitField(const OptionBitField& field) { fields_[field.name] = field; }
    void StoreOtpLine(const OtpLineItem& line) { otpLines_[line.name] = line; }
    void StoreOtpGroup(const OtpGroup& group) { otpGroups_[group.name] = group; }
    // Read-only registers are never stored, so reset values skip them.
    void StoreRegister(const OptionRegister& reg);

    std::optional<OptionBitField> FindBitField(const std::string& name) const;
    std::optional<OtpLineItem> FindOtpLine(const std::string& name) const;
    const OptionBlock* FindBlock(uint32_t base) const;

    int32_t GetBlockType(uint32_t base) const;
    int32_t GetBlockOrder(uint32_t base) const;
    // The block's length in bytes; none without a block at `base`.
    std::optional<int32_t> GetBlockLength(uint32_t base) const;
    void MarkBlockHidden(uint32_t base);
    bool IsBlockHiddenFor(uint32_t base, const std::string& partNumber) const;
    bool HasHiddenOptionBlock() const;

    // The `width` bits at `shift` of the little-endian word at `byteOffset` of a block's data;
    // none when no block with data has the base or the offset lies past its end.
    std::optional<uint32_t> GetBlockBits(uint32_t base, uint32_t byteOffset, uint32_t shift,
                                         uint32_t width) const;
    // The same, 0xFFFFFFFF standing for a missing block.
    uint32_t GetBlockBitsOrAllOnes(uint32_t base, uint32_t byteOffset, uint32_t shift, uint32_t width) const;
    // Replaces the low `width` bits of that word; false (nothing written) where GetBlockBits has none.
    bool SetBlockBits(uint32_t base, uint32_t byteOffset, uint32_t width, uint32_t value);

    // Writes each stored register's reset value into `image` where its block's bytes came from.
    void ApplyResetValues(std::span<uint8_t> image) const;
    // Copies the shown blocks into the target's option image (packed in document order) and OTP
    // buffer; bit (1 << type) of the result for each kind of shown block. Only the block types
    // whose bit is set in `types` are copied and reported.
    uint32_t CopyBlocksToTarget(QZ32MCU& target, uint32_t types = 0xFFFFFFFFu) const;
    // Hands every option-type block (hidden ones included) to the offline image, replacing the
    // records of the same base.
    void StoreOfflineOptionBytes(std::map<uint32_t, qz::maintenance::OfflineOptionRecord>& records) const;

    void SetArchitectureType(uint8_t type) { architecture_ = type; }
    uint8_t GetArchitectureType() const { return architecture_; }

    const std::map<uint32_t, OptionBlock>& Blocks() const { return blocks_; }
    const std::map<std::string, OptionRegister>& Registers() const { return registers_; }
    const std::map<std::string, OptionBitField>& BitFields() const { return fields_; }
    const std::map<std::string, OtpLineItem>& OtpLines() const { return otpLines_; }
    const std::map<std::string, OtpGroup>& OtpGroups() const { return otpGroups_; }
    void Clear();

private:
    std::map<std::string, OptionBitField> fields_;
    std::map<std::string, OtpLineItem> otpLines_;
    std::map<uint32_t, OptionBlock> blocks_;
    std::map<std::string, OptionRegister> registers_;
    std::map<std::string, OtpGroup> otpGroups_;
    uint8_t architecture_ = kNoArchitecture;
};

// Numbers as the description writes them: leading blanks and a sign, then digits of the base
// ("0x" allowed for hexadecimal) up to the first other character; empty or none reads as 0.
// Signed readings saturate at the int64 range.
int64_t ReadSignedNumber(const std::string& text, int base);
// The hexadecimal reading as a 32-bit word (a negative text wraps, as an unsigned reading does).
uint32_t ReadHexWord(const std::string& text);

}  // namespace qz::optionbytes
