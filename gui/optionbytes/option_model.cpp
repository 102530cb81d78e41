/*
 * Keeps a description's blocks, registers, bit fields and OTP entries in maps keyed by base
 * address or name, and turns the description's number texts into bits of the blocks' bytes. Each
 * block holds its own copy of the bytes, so GetBlockBits and SetBlockBits work on that copy until
 * CopyBlocksToTarget or StoreOfflineOptionBytes hands it on. ApplyResetValues instead writes into
 * an image the caller passes and leaves the copies as they were. Registers find their place
 * through their block, so the blocks must be stored before reset values are applied.
 */
#include "gui/optionbytes/option_model.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "gui/optionbytes/bit_functions.h"
#include "imagefile/image_text.h"
#include "targets/qz32mcu.h"

namespace qz::optionbytes {

namespace {

// The digit's value in `base` (10 or 16), or `base` itself for any other character.
int DigitValue(char c, int base) {
    const int value = qz::imagefile::HexDigitValue(c);
    // The upper bound also refuses 'a' to 'f' in base 10, so "1f" reads as 1 there.
    return value >= 0 && value < base ? value : base;
}

}  // namespace

int64_t ReadSignedNumber(const std::string& text, int base) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Only a lower-case prefix is skipped: "0X10" stops at the X and reads as 0.
    if (base == 16 && text.compare(i, 2, "0x") == 0) {
        i += 2;
    }
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (; i < text.size() && DigitValue(text[i], base) < base; ++i) {
        // The limit is tested by division before multiplying, so the product cannot overflow. Once
        // the magnitude reaches kLimit, further digits keep it there.
        const uint64_t digit = uint64_t(DigitValue(text[i], base));
        magnitude =
            magnitude > (kLimit - digit) / uint64_t(base) ? kLimit : magnitude * uint64_t(base) + digit;
    }
    // A saturated negative is -(2^63 - 1), which the negation can always represent.
    return negative ? -int64_t(magnitude) : int64_t(magnitude);
}

uint32_t ReadHexWord(const std::string& text) {
    // The cast keeps the low 32 bits: "-1" gives 0xFFFFFFFF and "0x123456789" gives 0x23456789.
    return static_cast<uint32_t>(ReadSignedNumber(text, 16));
}

uint32_t OptionRegister::Offset() const {
    return ReadHexWord(offsetText);
}

uint32_t OptionRegister::Width() const {
    return ReadHexWord(widthText);
}

uint32_t OptionBitField::Offset() const {
    // Bit-field numbers are decimal, unlike those of a register: "10" means 10 here but 16 there.
    return static_cast<uint32_t>(ReadSignedNumber(offsetText, 10));
}

uint32_t OptionBitField::Width() const {
    return static_cast<uint32_t>(ReadSignedNumber(widthText, 10));
}

uint32_t OtpLineItem::LockBytes() const {
    // Odd bits are dropped: 12 bits give 1 byte, fewer than 8 give none, and 64 are capped at 4.
    return std::min<uint32_t>(lockWidthBits / 8, 4);
}

void OptionBytesModel::StoreBlock(const OptionBlock& block) {
    auto found = blocks_.find(block.baseAddress);
    if (found == blocks_.end()) {
        OptionBlock stored = block;
        // The count before insertion replaces the caller's order, so orders run 0, 1, 2 without
        // gaps; CopyBlocksToTarget relies on that.
        stored.order = int32_t(blocks_.size());
        blocks_.emplace(block.baseAddress, std::move(stored));
        return;
    }
    // A repeated base changes only the length and the bytes (and where those came from).
    found->second.length = block.length;
    found->second.data = block.data;
    found->second.imageOffset = block.imageOffset;
}

void OptionBytesModel::StoreRegister(const OptionRegister& reg) {
    auto found = registers_.find(reg.name);
    // The read-only test applies to new names only; a name already present is replaced whatever
    // its flag.
    if (found != registers_.end()) {
        found->second = reg;
    } else if (!reg.readOnly) {
        registers_.emplace(reg.name, reg);
    }
}

std::optional<OptionBitField> OptionBytesModel::FindBitField(const std::string& name) const {
    auto found = fields_.find(name);
    return found == fields_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<OtpLineItem> OptionBytesModel::FindOtpLine(const std::string& name) const {
    auto found = otpLines_.find(name);
    return found == otpLines_.end() ? std::nullopt : std::optional(found->second);
}

const OptionBlock* OptionBytesModel::FindBlock(uint32_t base) const {
    auto found = blocks_.find(base);
    return found == blocks_.end() ? nullptr : &found->second;
}

int32_t OptionBytesModel::GetBlockType(uint32_t base) const {
    const OptionBlock* block = FindBlock(base);
    // An unknown base gives 0, which is also kOptionBlockType; FindBlock tells the two apart.
    return block ? block->type : 0;
}

std::optional<int32_t> OptionBytesModel::GetBlockLength(uint32_t base) const {
    const OptionBlock* block = FindBlock(base);
    return block ? std::optional<int32_t>(block->length) : std::nullopt;
}

int32_t OptionBytesModel::GetBlockOrder(uint32_t base) const {
    const OptionBlock* block = FindBlock(base);
    return block ? block->order : 0;
}

void OptionBytesModel::MarkBlockHidden(uint32_t base) {
    auto found = blocks_.find(base);
    if (found != blocks_.end()) {
        found->second.hiddenFlag = 1;
    }
}

bool OptionBytesModel::IsBlockHiddenFor(uint32_t base, const std::string& partNumber) const {
    const OptionBlock* block = FindBlock(base);
    return block && std::find(block->hidden.begin(), block->hidden.end(), partNumber) != block->hidden.end();
}

bool OptionBytesModel::HasHiddenOptionBlock() const {
    return std::any_of(blocks_.begin(), blocks_.end(), [](const auto& entry) {
        return entry.second.hiddenFlag != 0 && entry.second.type == kOptionBlockType;
    });
}

std::optional<uint32_t> OptionBytesModel::GetBlockBits(uint32_t base, uint32_t byteOffset, uint32_t shift,
                                                       uint32_t width) const {
    const OptionBlock* block = FindBlock(base);
    if (!block || !block->data || byteOffset > block->data->size()) {
        return std::nullopt;
    }
    return ExtractBits(LoadWordLE(*block->data, byteOffset), shift, width);
}

uint32_t OptionBytesModel::GetBlockBitsOrAllOnes(uint32_t base, uint32_t byteOffset, uint32_t shift,
                                                 uint32_t width) const {
    // A 32-bit field of all ones gives the same result as a missing block, so use GetBlockBits
    // where the difference matters.
    return GetBlockBits(base, byteOffset, shift, width).value_or(0xFFFFFFFFu);
}

bool OptionBytesModel::SetBlockBits(uint32_t base, uint32_t byteOffset, uint32_t width, uint32_t value) {
    auto found = blocks_.find(base);
    if (found == blocks_.end() || !found->second.data || byteOffset > found->second.data->size()) {
        return false;
    }
    std::vector<uint8_t>& bytes = *found->second.data;
    // The whole word is read, changed and written back so that the bits above `width` survive.
    uint32_t word = LoadWordLE(bytes, byteOffset);
    InsertBits(&word, 0, width, value);
    StoreWordLE(bytes, byteOffset, word);
    return true;
}

void OptionBytesModel::ApplyResetValues(std::span<uint8_t> image) const {
    for (const auto& [name, reg] : registers_) {
        const OptionBlock* block = FindBlock(reg.blockAddress);
        // A register without reset text, or whose block has no place in the option image, leaves
        // the image as it is.
        if (reg.resetText.empty() || !block || !block->imageOffset) {
            continue;
        }
        // The sum is taken in 64 bits so that a large offset cannot wrap round to the start of the
        // image.
        const uint64_t place = uint64_t(*block->imageOffset) + reg.Offset();
        uint32_t word = LoadWordLE(image, place);
        InsertBits(&word, 0, reg.Width(), ReadHexWord(reg.resetText));
        StoreWordLE(image, place, word);
    }
}

uint32_t OptionBytesModel::CopyBlocksToTarget(QZ32MCU& target, uint32_t types) const {
    uint32_t mask = 0;
    uint32_t offset = 0;
    const int32_t count = int32_t(blocks_.size());
    for (int32_t i = 0; i < count; ++i) {
        // The map runs by address, so the outer loop picks blocks by order: 0x2000 stored first is
        // copied before 0x1000 stored second.
        for (const auto& [base, block] : blocks_) {
            // Masking with 31 keeps the shift defined for any type value.
            if (block.hiddenFlag != 0 || block.order != i || (types & (1u << (block.type & 31))) == 0) {
                continue;
            }
            const std::span<const uint8_t> bytes =
                block.data ? std::span<const uint8_t>(*block.data) : std::span<const uint8_t>();
            if (block.type == kOptionBlockType) {
                CopyBytesAt(target.OPTBytesImage, offset, bytes);
                // The offset moves by the block's length, not by the bytes copied, so a block
                // without data still keeps its room. Shown option blocks of lengths 16 and 8 put
                // the next one at 24; hidden ones take no room.
                offset += uint32_t(std::max(block.length, 0));
            } else if (block.data) {
                CopyBytesAt(target.OneTPBuffer, 0, bytes);
            }
            mask |= 1u << (block.type & 31);
        }
    }
    return mask;
}

void OptionBytesModel::StoreOfflineOptionBytes(
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord>& records) const {
    for (const auto& [base, block] : blocks_) {
        if (block.type != kOptionBlockType) {
            continue;
        }
        qz::maintenance::OfflineOptionRecord record;
        record.BaseAddress = base;
        record.Order = block.order;
        record.Length = uint32_t(std::max(block.length, 0));
        // A block without data is handed over as `Length` zeros.
        record.Data = block.data.value_or(std::vector<uint8_t>(record.Length, 0));
        records[base] = std::move(record);
    }
}

void OptionBytesModel::Clear() {
    *this = OptionBytesModel();
}

}  // namespace qz::optionbytes
