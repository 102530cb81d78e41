/*
 * Turns an XML description and the chip's bytes into a tree of registers, bit fields and OTP
 * lines, and carries edits back. Open runs Build, which fills model_ and tree_ side by side; tree
 * notifications then pass through Notified to handlers that find the edited field or line in the
 * model by the item's label. Register edits change the model's blocks and OTP edits change
 * otpImage_, so the chip is not written until Apply or Reset. The handlers do nothing until
 * initialised_ is set, which happens only after a complete Build. Offline, Apply hands the block
 * values to the caller's records instead of writing.
 */
#include "gui/optionbytes/option_editor.h"

#include <algorithm>
#include <cstdio>

#include "gui/optionbytes/bit_functions.h"
#include "targets/chip_change_report.h"
#include "targets/qz32mcu.h"

namespace qz::optionbytes {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kOpenFailed = "XML open failed!";
constexpr const char* kNoBlocks = "Cannot get the OPBytesBlocks node of XML file.";
constexpr const char* kNoArchitectureType = "Fail to get architecture type of XML file.";
constexpr const char* kOtpReadFailed = "Getting otp bytes failed.";
constexpr const char* kLockMessage = "Lock otp block";
constexpr const char* kOptionSetOk = "Setting option bytes successfully!";
constexpr const char* kOptionSetFailed = "Setting option bytes failed!";
constexpr const char* kOtpSetOk = "Setting otp bytes successfully!";
constexpr const char* kOtpSetFailed = "Setting otp bytes failed!";
constexpr const char* kLineEnd = "\r\n";
constexpr int32_t kSeriesWrittenTwiceFirst = 21;
// Reset lays these four bytes over the start of the option image for the two extra writes that
// series kSeriesWrittenTwiceFirst gets.
constexpr uint8_t kFirstWordBeforeReset[4] = {0x55, 0x80, 0x00, 0x00};

// The longest result is 21 characters plus the terminator, so 32 bytes cannot truncate it.
// OnValueChanged parses the part before '~' back into an address, so the format is more than
// display text.
std::string OtpRangeText(uint32_t first, uint32_t last) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%X~0x%X", static_cast<unsigned>(first), static_cast<unsigned>(last));
    return text;
}

// Each 32-bit word as eight upper-case hexadecimal digits from its most significant byte down.
std::string OtpDataText(const std::vector<uint8_t>& data) {
    std::string text;
    // Bytes 78 56 34 12 give "12345678". A tail shorter than four bytes gives no digits, so 6
    // bytes yield 8 characters, and word n starts at character n * 8.
    for (size_t word = 0; word + 4 <= data.size(); word += 4) {
        for (size_t i = 4; i-- > 0;) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", data[word + i]);
            text += byte;
        }
    }
    return text;
}

// These are the first words of the headers Build gives to register groups. The regions' "OTPBytes"
// header is deliberately not matched, because its items are edited through otpImage_ and not
// through bit fields.
bool IsFieldWord(const std::string& word) {
    return word == "OptionBytes" || word == "OTP";
}

// The failure text of an option-byte write, with a line on what the chip holds now when the
// write left it changed: `before` was read before the write, `wanted` is what was to be stored.
std::string OptionSetFailedText(QZ32MCU& target, const targets::OptionState& before,
                                const std::vector<uint8_t>& wanted) {
    // The chip's present state is read right here, so this function has to be called after the
    // write has failed, with `before` captured ahead of that write.
    const std::string note = targets::DescribeOptionChange(before, targets::PeekOptionState(target), wanted);
    return note.empty() ? std::string(kOptionSetFailed) : std::string(kOptionSetFailed) + kLineEnd + note;
}

// The chip's OTP block as it holds it now; empty when it cannot be read.
std::vector<uint8_t> ReadOtpBlock(QZ32MCU& target) {
    // A negative size counts as zero, and a zero size returns before any read is tried.
    std::vector<uint8_t> bytes(size_t(std::max(target.OneTPSize, 0)));
    if (bytes.empty() || !target.ReadOneTPBytes(bytes.data())) {
        bytes.clear();
    }
    return bytes;
}

// The failure text of an OTP write, with a line on what the block holds now when the write left
// it changed: `before` and `after` were read around the write, `wanted` is what was to be stored.
std::string OtpSetFailedText(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                             const std::vector<uint8_t>& wanted) {
    const std::string note = targets::DescribeOtpChange(before, after, wanted);
    return note.empty() ? std::string(kOtpSetFailed) : std::string(kOtpSetFailed) + kLineEnd + note;
}

// The first OPTBytesSize bytes of the target's option image: what a write is to store.
std::vector<uint8_t> OptionBytesToStore(const QZ32MCU& target) {
    // Bounded by both the declared size and the image's real length: a size of 16 with an image of
    // 12 bytes gives 12, and a negative size gives none.
    const size_t size = std::min(size_t(std::max(target.OPTBytesSize, 0)), target.OPTBytesImage.size());
    return std::vector<uint8_t>(target.OPTBytesImage.begin(), target.OPTBytesImage.begin() + ptrdiff_t(size));
}

}  // namespace

OptionEditor::OptionEditor(QZ32MCU& target, std::vector<uint8_t> image, bool offline, MessageFn message)
    : target_(&target),
      optionImage_(std::move(image)),
      offline_(offline),
      message_(std::move(message)),
      resetShown_(!offline),
      tree_(std::make_unique<OptionTree>()) {}

// The bytes are copied, so the caller's span need only live for this call; `target` is kept by
// pointer and must outlive the editor.
std::unique_ptr<OptionEditor> OptionEditor::Online(QZ32MCU& target, std::span<const uint8_t> bytes,
                                                   MessageFn message) {
    return std::unique_ptr<OptionEditor>(new OptionEditor(
        target, std::vector<uint8_t>(bytes.begin(), bytes.end()), false, std::move(message)));
}

// The image starts as zeros, and a negative size gives an empty one. Register values come later,
// from the reset texts that ReadOptionRegister puts into the model.
std::unique_ptr<OptionEditor> OptionEditor::Offline(QZ32MCU& target, int32_t imageSize, MessageFn message) {
    return std::unique_ptr<OptionEditor>(new OptionEditor(
        target, std::vector<uint8_t>(size_t(std::max(imageSize, 0)), 0), true, std::move(message)));
}

void OptionEditor::Show(const std::string& text) const {
    if (message_) {
        message_(text);
    }
}

// Returns 0 for every code, including those it ignores.
int32_t OptionEditor::Notified(TreeNotification code, OptionTreeItem* item) {
    switch (code) {
        case TreeNotification::CheckChanged:
            OnCheckChanged(item);
            break;
        case TreeNotification::ItemChanged:
            OnValueChanged(item);
            break;
        case TreeNotification::SelChanged:
            OnSelChanged(item);
            break;
        default:
            break;
    }
    return 0;
}

// An unknown series code is reported but does not stop the opening: the name returned is then the
// fallback description.
bool OptionEditor::Open() {
    bool known = true;
    const std::string name =
        DescriptionFileName(uint32_t(target_->SeriesCode), target_->PartNumber.View(), &known);
    if (!known) {
        Show(kNoDescriptionMessage);
    }
    return Open(FindDescriptionFile(name, programDir_));
}

bool OptionEditor::Open(const std::filesystem::path& description) {
    tree_->SetNotifyWindow(
        true, [this](TreeNotification code, OptionTreeItem* item) { return Notified(code, item); });
    // Cleared before Build so that notifications raised while the tree is being filled are not
    // taken for user edits, which would set the changed flags. After a failed Build it stays
    // false, which keeps the handlers idle and stops an offline Apply from handing anything over.
    initialised_ = false;
    if (!Build(description)) {
        return false;
    }
    tree_->SetColumnWidth(kLabelColumnWidth);
    tree_->ExpandAllItems();
    tree_->SetReadOnly(false);
    initialised_ = true;
    description_.clear();
    tip_ = kTipText;
    return true;
}

// Returns false so that Build can leave with `return Fail(...)` from any depth of its loops. The
// tree and the model are emptied together because items are matched to model entries by label.
bool OptionEditor::Fail(const std::string& text) {
    // A malformed description builds nothing at all: no half tree to edit or write from.
    Show(text);
    tree_->DeleteAllItems();
    model_.Clear();
    return false;
}

// Fills the target's OTP buffer once: a buffer that already has content is kept. Build calls this
// before it forms BlockSources, which takes a pointer to the buffer only when it is not empty.
void OptionEditor::SupplyOtpBuffer() {
    QZ32MCU& target = *target_;
    if (offline_ || target.OneTPSize <= 0 || !target.OneTPBuffer.empty()) {
        return;
    }
    target.OneTPBuffer.assign(size_t(target.OneTPSize), 0xFF);
    target.ReadOneTPBytes(target.OneTPBuffer.data());
}

// The steps depend on each other: blocks are read first, the architecture is chosen from their
// contents, and the architecture then decides which register groups and OTP regions are used.
// State from an earlier opening is dropped at the start.
bool OptionEditor::Build(const std::filesystem::path& description) {
    tree_->DeleteAllItems();
    model_.Clear();
    otpImage_.clear();
    otpRead_ = false;
    descriptionFile_ = description;
    // Checked before LoadFile so that an oversized file is refused without being parsed.
    if (const auto error = DescriptionFileError(description)) {
        Show(*error);
        return false;
    }
    XMLDocument doc;
    if (doc.LoadFile(description.c_str()) != tinyxml2::XML_SUCCESS) {
        Show(kOpenFailed);
        return false;
    }
    SupplyOtpBuffer();
    QZ32MCU& target = *target_;
    const BlockSources sources{optionImage_, target.OneTPBuffer.empty() ? nullptr : &target.OneTPBuffer,
                               target.OneTPSize};
    // A bad length has already produced its own message through message_, so in that case the user
    // sees two.
    if (!ReadOPBytesBlocks(doc, model_, sources, message_)) {
        Show(kNoBlocks);
        return false;
    }
    // Needs the blocks filled above, since a variant's conditions refer to fields inside them.
    if (!ReadArchitectures(doc, model_, target.FlashKB)) {
        Show(kNoArchitectureType);
        return false;
    }
    const auto groups = RegisterGroups(doc, model_.GetArchitectureType());
    if (!groups) {
        return false;
    }
    const std::string partNumber(target.PartNumber.View());
    for (const XMLElement* group : *groups) {
        const std::optional<uint32_t> address = GroupAddress(group);
        if (!address) {
            return Fail(kOpenFailed);
        }
        const int32_t type = model_.GetBlockType(*address);
        // A hidden block gets no header and its registers are not read. If it is an option-type
        // block, the reset control is withdrawn as well.
        if (model_.IsBlockHiddenFor(*address, partNumber)) {
            model_.MarkBlockHidden(*address);
            if (type == kOptionBlockType) {
                resetShown_ = false;
            }
            continue;
        }
        // Offline, the first OTP-type group ends the walk, so groups placed after it are not read
        // either.
        if (offline_ && type == kOtpBlockType) {
            break;
        }
        // The first word of this text matters later: IsFieldWord compares it to decide that an
        // edit belongs to a bit field.
        OptionTreeItem* header = tree_->InsertPlain(
            (type == kOtpBlockType ? "OTP " : "OptionBytes ") + GroupAddressText(group), nullptr);
        header->SetTopLevelColour(kHeaderColour);
        for (const XMLElement* reg : ChildElements(group)) {
            if (!ReadOptionRegister(reg, *address, header)) {
                // placementError_ is set only when a register or field does not fit its place; for
                // a malformed element it is empty and the general text is shown.
                return Fail(placementError_.value_or(kOpenFailed));
            }
        }
    }
    if (offline_) {
        return true;
    }
    const std::vector<const XMLElement*> regions = OtpRegions(doc, model_.GetArchitectureType());
    // A description shared with parts that have no OTP block shows none for them.
    if (regions.empty() || target.OneTPSize <= 0) {
        return true;
    }
    // A separate copy from target.OneTPBuffer: edits and locks collect here and reach the target's
    // buffer only in Apply.
    otpImage_.assign(size_t(std::max(target.OneTPSize, 0)), 0);
    if (!target.ReadOneTPBytes(otpImage_.data())) {
        // Nothing may be written from an image that was never read.
        Show(kOtpReadFailed);
        otpImage_.clear();
        // Still a success, because the option registers above remain editable. otpRead_ stays
        // false, and Apply then skips the OTP write.
        return true;
    }
    otpRead_ = true;
    for (const XMLElement* region : regions) {
        const std::optional<uint32_t> address = GroupAddress(region);
        if (!address) {
            return Fail(kOpenFailed);
        }
        OptionTreeItem* header = tree_->InsertPlain("OTPBytes " + GroupAddressText(region), nullptr);
        header->SetTopLevelColour(kHeaderColour);
        // Must be set before the region's groups are read: ReadOtpGroup subtracts it from chip
        // addresses to get positions in otpImage_.
        otpBase_ = *address;
        for (const XMLElement* group : ChildElements(region)) {
            if (!ReadOtpGroup(group, header)) {
                return Fail(kOpenFailed);
            }
        }
    }
    return true;
}

// When the value cannot be formatted, the user gets a message and the row is left blank, so no
// stale number stays visible.
void OptionEditor::ShowRegisterValue(OptionTreeItem* item, uint32_t value, uint32_t width) {
    const std::optional<std::string> text = FormatRegisterValue(value, width);
    if (!text) {
        Show(kWideFieldMessage);
    }
    item->SetText(text.value_or(""));
}

// Adds one register row with its bit-field rows and records them in the model. False makes Build
// discard everything; a field that is merely skipped does not.
bool OptionEditor::ReadOptionRegister(const XMLElement* element, uint32_t address, OptionTreeItem* header) {
    // Cleared on entry so that an error from an earlier register is not reported for this one.
    placementError_.reset();
    const std::optional<RegisterElement> read =
        ReadRegisterElement(element, address, model_.GetBlockOrder(address));
    if (!read) {
        return false;
    }
    const OptionRegister& reg = read->reg;
    // Placement is tested before any bits are read or set, because the offset and width taken from
    // the XML drive those accesses.
    placementError_ = RegisterPlacementError(descriptionFile_, reg, model_.GetBlockLength(address));
    if (placementError_) {
        return false;
    }
    uint32_t value = 0;
    // Offline there is no chip value, so the reset text is used, with an empty text read as 0. It
    // is also stored in the block, so that Apply hands over reset values for registers the user
    // never touches.
    if (offline_) {
        value = reg.resetText.empty() ? 0 : ReadHexWord(reg.resetText);
        model_.SetBlockBits(address, reg.Offset(), reg.Width(), value);
    } else {
        value = model_.GetBlockBitsOrAllOnes(address, reg.Offset(), 0, reg.Width());
    }
    OptionTreeItem* regItem = tree_->InsertStatic(reg.name, "", header);
    regItem->SetTopLevelColour(kStaticColour);
    ShowRegisterValue(regItem, value, reg.Width());
    for (const XMLElement* fieldElement : read->fields) {
        FieldElement parsed = ReadBitFieldElement(fieldElement, target_->FlashEnd);
        if (parsed.status == FieldStatus::Malformed) {
            return false;
        }
        // The field is left out with a message, while the rest of its register is still shown. A
        // field beyond the flash is left out silently.
        if (parsed.status == FieldStatus::OutOfWord) {
            Show(kWideFieldMessage);
            continue;
        }
        if (parsed.status == FieldStatus::BeyondFlash) {
            continue;
        }
        OptionBitField& field = parsed.field;
        placementError_ = FieldPlacementError(descriptionFile_, reg, field);
        if (placementError_) {
            return false;
        }
        // A register value of 0x1234 with offset 4 and width 8 gives 0x23.
        field.value = ExtractBits(value, field.Offset(), field.Width());
        // UpdateRegister finds the block, offset and width through this copy, so a field stored
        // without it could not be written back.
        field.reg = reg;
        OptionTreeItem* item = nullptr;
        // The width is tested first, so a one-bit field becomes a check box even in a derived
        // register. Wider derived fields are static text, since they follow another register and
        // are not typed in.
        if (field.Width() == 1) {
            item = tree_->InsertCheck(field.name, field.value != 0, regItem);
        } else if (reg.derived) {
            item = tree_->InsertStatic(field.name, HexByteText(field.value), regItem);
            item->SetTopLevelColour(kStaticColour);
        } else {
            item = tree_->InsertEdit(field.name, HexText(field.value), regItem);
        }
        item->SetAttributeText(field.rangeText);
        item->SetEnabled(!reg.readOnly);
        model_.StoreBitField(field);
    }
    // A register whose fields were all skipped disappears from the tree, but its record is still
    // stored in the model below.
    if (regItem->Children().empty()) {
        tree_->DeleteItem(regItem);
    }
    model_.StoreRegister(reg);
    return true;
}

// Adds one row per full 32-bit word: 8 bytes at 0x1FFF7000 give "0x1FFF7000~0x1FFF7003" and
// "0x1FFF7004~0x1FFF7007". `data` must cover those words, because substr throws when its start
// lies past the end of the text. Rows of a locked line are static, so no edit can come from them.
void OptionEditor::AddOtpWords(const OtpLineItem& line, const std::vector<uint8_t>& data, bool locked,
                               OptionTreeItem* parent) {
    const std::string text = OtpDataText(data);
    for (uint32_t word = 0; word < uint32_t(line.dataLength) / 4; ++word) {
        const uint32_t first = line.startAddress + word * 4;
        const std::string label = OtpRangeText(first, first + 3);
        const std::string value = "0x" + text.substr(size_t(word) * 8, 8);
        OptionTreeItem* item =
            locked ? tree_->InsertStatic(label, value, parent) : tree_->InsertEdit(label, value, parent);
        if (locked) {
            item->SetTopLevelColour(kStaticColour);
        }
    }
}

// Shows a group with its lines and stores both in the model. A malformed line fails the whole
// group, and Build then empties the tree.
bool OptionEditor::ReadOtpGroup(const XMLElement* element, OptionTreeItem* region) {
    const std::optional<OtpGroupElement> group = ReadOtpGroupElement(element);
    if (!group) {
        return false;
    }
    OptionTreeItem* groupItem =
        tree_->InsertStatic(group->group.name, group->startText + "~" + group->endText, region);
    groupItem->SetTopLevelColour(kStaticColour);
    for (const XMLElement* lineElement : group->lines) {
        std::optional<OtpLineItem> line = ReadOtpLineElement(lineElement, group->group, target_->OneTPSize);
        if (!line) {
            return false;
        }
        const std::vector<uint8_t> data =
            CopyBytesFrom(line->startAddress - otpBase_, otpImage_, uint32_t(line->dataLength));
        line->dataText = OtpDataText(data);
        if (line->Lockable()) {
            // The lock value lives in the group's lock area, apart from the line's data.
            // LockOtpLine computes the same place when it writes, so the two expressions have to
            // stay in step.
            const uint32_t lockPlace = group->group.lockAreaAddress + line->lockOffset - otpBase_;
            const std::vector<uint8_t> lock = CopyBytesFrom(lockPlace, otpImage_, line->LockBytes());
            const bool locked = LoadWordLE(lock, 0) == line->lockedValue;
            OptionTreeItem* check = tree_->InsertCheck(line->name, locked, groupItem);
            check->SetAttributeText(OtpRangeText(line->startAddress, line->endAddress));
            // The word rows go under the group, directly after the check box and not beneath it.
            // LockOtpLine relies on that order to find them.
            AddOtpWords(*line, data, locked, groupItem);
        } else {
            OptionTreeItem* plain = tree_->InsertStatic(line->name, line->dataLengthText, groupItem);
            plain->SetTopLevelColour(kStaticColour);
            AddOtpWords(*line, data, false, groupItem);
        }
        model_.StoreOtpLine(*line);
    }
    if (groupItem->Children().empty()) {
        tree_->DeleteItem(groupItem);
    }
    model_.StoreOtpGroup(group->group);
    return true;
}

// `field` is a copy: its value is changed here and stored back. `fieldItem` must be a direct child
// of its register's row, because the row to refresh is taken from Parent().
void OptionEditor::UpdateRegister(OptionTreeItem* fieldItem, OptionBitField field, uint32_t value) {
    optionChanged_ = true;
    const OptionRegister& reg = field.reg;
    // Masking with 31 keeps the shift inside the 32-bit word whatever type is returned; a type of
    // -1 would set bit 31.
    changedBlockTypes_ |= 1u << (model_.GetBlockType(reg.blockAddress) & 31);
    field.value = value;
    model_.StoreBitField(field);
    // The whole register is read, changed and written back so that neighbouring fields keep their
    // bits: 0xAA with value 1 put at offset 4, width 2, becomes 0x9A.
    uint32_t regValue = model_.GetBlockBitsOrAllOnes(reg.blockAddress, reg.Offset(), 0, reg.Width());
    InsertBits(&regValue, field.Offset(), field.Width(), value);
    model_.SetBlockBits(reg.blockAddress, reg.Offset(), reg.Width(), regValue);
    OptionTreeItem* regItem = fieldItem->Parent();
    ShowRegisterValue(regItem, regValue, reg.Width());
    // A derived register right after it follows the complement over this register's width.
    OptionTreeItem* sibling = regItem->NextSibling();
    if (!sibling) {
        return;
    }
    // The lookup uses the register row's label as a field name, so the complement is followed only
    // when the derived register has a field named like the register itself.
    std::optional<OptionBitField> derivedField = model_.FindBitField(sibling->Label());
    if (!derivedField || !derivedField->reg.derived) {
        return;
    }
    // For an 8-bit register holding 0xA5 the complement is 0x5A. The source register's width is
    // used throughout, for the inversion, the store and the display.
    uint32_t complement = regValue;
    InvertLowBits(&complement, reg.Width());
    const OptionRegister& derived = derivedField->reg;
    model_.SetBlockBits(derived.blockAddress, derived.Offset(), reg.Width(), complement);
    ShowRegisterValue(sibling, complement, reg.Width());
    derivedField->value = ExtractBits(complement, derivedField->Offset(), derivedField->Width());
    model_.StoreBitField(*derivedField);
    // A static child repeats the text of its row; a check box child has no such text to refresh.
    if (!sibling->Children().empty() && sibling->Children().front()->Kind() == ItemKind::Static) {
        sibling->Children().front()->SetText(sibling->Text());
    }
}

// Records the lock in otpImage_ and makes the line's words uneditable at once, before anything is
// written to the chip.
void OptionEditor::LockOtpLine(OptionTreeItem* item, const OtpLineItem& line) {
    otpChanged_ = true;
    // Into the editor's OTP image only: the target's buffer receives it at OK.
    const uint32_t place = line.group.lockAreaAddress + line.lockOffset - otpBase_;
    // Only LockBytes() bytes are stored, so locks of other lines next to this one in the lock area
    // are left as they are.
    StoreWordLE(otpImage_, place, line.lockedValue, line.LockBytes());
    Show(kLockMessage);
    OptionTreeItem* word = item->NextSibling();
    // Counts the same dataLength / 4 rows that AddOtpWords inserted: 16 bytes cover the four rows
    // after the check box. Going further would freeze the rows of the next line.
    for (int32_t i = 0; i < line.dataLength / 4 && word; ++i, word = word->NextSibling()) {
        word->SetReadOnly(true);
    }
}

// The header above the item decides the route: a register field goes to UpdateRegister, an OTP
// line to LockOtpLine.
void OptionEditor::OnCheckChanged(OptionTreeItem* item) {
    if (!initialised_ || !item) {
        return;
    }
    tree_->SelectLastVisible();
    const std::string word = item->GrandparentWord();
    if (IsFieldWord(word)) {
        if (const std::optional<OptionBitField> field = model_.FindBitField(item->Label())) {
            UpdateRegister(item, *field, item->Checked() ? 1 : 0);
        }
    } else if (word == "OTPBytes") {
        const std::optional<OtpLineItem> line = model_.FindOtpLine(item->Label());
        if (!line) {
            return;
        }
        if (!item->Checked()) {
            // A lock once shown cannot be cleared: ticking again takes the locking path.
            tree_->SetCheck(item, true);
            return;
        }
        LockOtpLine(item, *line);
    }
    tree_->SetSelectedItem(item);
}

void OptionEditor::OnValueChanged(OptionTreeItem* item) {
    if (!initialised_ || !item || item->Kind() != ItemKind::Edit) {
        return;
    }
    const std::optional<uint32_t> number = ParseHexEditText(item->Text());
    tree_->SelectLastVisible();
    // Text that does not parse as a number changes neither the model nor otpImage_.
    if (!number) {
        return;
    }
    if (IsFieldWord(item->GrandparentWord())) {
        if (const std::optional<OptionBitField> field = model_.FindBitField(item->Label())) {
            // Digits beyond the field are cut off: 0x1FF typed into an 8-bit field is stored as
            // 0xFF. The edit is then set to the stored value, so the user sees what was kept.
            const uint32_t value = ExtractBits(*number, 0, field->Width());
            UpdateRegister(item, *field, value);
            tree_->SetEditNumber(item, value);
        }
    } else {
        // An OTP word row has no model entry of its own, so its address comes from its label:
        // "0x1FFF7010~0x1FFF7013" with base 0x1FFF7000 writes at position 0x10.
        const uint32_t address = ReadHexWord(item->Label().substr(0, item->Label().find('~')));
        StoreWordLE(otpImage_, uint32_t(address - otpBase_), *number);
        otpChanged_ = true;
    }
    tree_->SetSelectedItem(item);
}

// Headers and the rows directly below them show their own label. Deeper rows show the field's
// description or the line's data, and fall back to the label when the model has no entry for it,
// as with OTP word rows.
void OptionEditor::OnSelChanged(OptionTreeItem* item) {
    if (!initialised_ || !item) {
        return;
    }
    if (item->IsTopLevel() || (item->Parent() && item->Parent()->IsTopLevel())) {
        description_ = item->Label();
        return;
    }
    const std::string word = item->GrandparentWord();
    if (IsFieldWord(word)) {
        const std::optional<OptionBitField> field = model_.FindBitField(item->Label());
        description_ = field ? field->description : item->Label();
    } else if (word == "OTPBytes") {
        const std::optional<OtpLineItem> line = model_.FindOtpLine(item->Label());
        description_ = line ? line->dataText : item->Label();
    }
}

// Online, writes only the areas whose changed flag is set and reports the results in one message.
void OptionEditor::Apply(std::map<uint32_t, qz::maintenance::OfflineOptionRecord>& offlineRecords) {
    // Comes before the flags are tested, so that a value still being typed can count as a change.
    tree_->CommitOpenEdit();
    if (offline_) {
        // After a failed opening the blocks hold no description's values: nothing is handed over.
        if (initialised_) {
            model_.StoreOfflineOptionBytes(offlineRecords);
        }
        return;
    }
    QZ32MCU& target = *target_;
    std::string text;
    if (optionChanged_) {
        // OTP-type blocks are written only when one of their own fields changed.
        const uint32_t types = (1u << kOptionBlockType) | (changedBlockTypes_ & (1u << kOtpBlockType));
        // The returned mask tells which block types were copied, and only those are written below.
        const uint32_t mask = model_.CopyBlocksToTarget(target, types);
        int32_t otpWritten = 0;
        if (mask & (1u << kOtpBlockType)) {
            otpWritten = target.WriteOneTPBytes();
        }
        if (mask & (1u << kOptionBlockType)) {
            // Both values have to be taken before WriteOPTBytes, since a failure text compares the
            // chip's state from before the write with its state after it.
            const std::vector<uint8_t> wanted = OptionBytesToStore(target);
            const targets::OptionState before = targets::PeekOptionState(target);
            text += (target.WriteOPTBytes() ? std::string(kOptionSetOk)
                                            : OptionSetFailedText(target, before, wanted)) +
                    kLineEnd;
        }
        // The OTP blocks were written first, but their result line follows the option-byte line.
        if (mask & (1u << kOtpBlockType)) {
            text += otpWritten ? "Setting other bytes successfully!\r\n" : "Setting other bytes failed!\r\n";
        }
    }
    // otpRead_ keeps an image that did not come from the chip from being written.
    if (otpChanged_ && otpRead_) {
        // Read now rather than taken from the opening: the chip may have changed since.
        const std::vector<uint8_t> before = ReadOtpBlock(target);
        // Limited to the smaller of the image and the declared OTP size. The whole image is handed
        // over, not just the edited words, so unchanged words go back with the values read at the
        // opening.
        const std::span<const uint8_t> wanted = std::span<const uint8_t>(otpImage_).first(
            std::min(otpImage_.size(), size_t(std::max(target.OneTPSize, 0))));
        CopyBytesAt(target.OneTPBuffer, 0, wanted);
        text += target.WriteOneTPBytes()
                    ? std::string(kOtpSetOk)
                    : OtpSetFailedText(before, ReadOtpBlock(target),
                                       std::vector<uint8_t>(wanted.begin(), wanted.end()));
    }
    // With nothing changed there is no message at all.
    if (optionChanged_ || otpChanged_) {
        Show(text);
    }
}

// Puts the reset values into the editor's option image and writes it at once, without waiting for
// Apply.
bool OptionEditor::Reset() {
    QZ32MCU& target = *target_;
    model_.ApplyResetValues(optionImage_);
    // Taken ahead of every write here, including the two extra ones, so a failure text measures
    // the change against the state before the reset began.
    const targets::OptionState before = targets::PeekOptionState(target);
    CopyBytesAt(target.OPTBytesImage, 0, optionImage_);
    target.OPTBytesImageValid = true;
    // This series gets two writes with the first four bytes replaced. The real image is then
    // restored for the final write, which alone decides the result shown.
    if (target.SeriesCode == kSeriesWrittenTwiceFirst) {
        CopyBytesAt(target.OPTBytesImage, 0, kFirstWordBeforeReset);
        target.WriteOPTBytes();
        target.WriteOPTBytes();
        CopyBytesAt(target.OPTBytesImage, 0, optionImage_);
        target.OPTBytesImageValid = true;
    }
    if (target.WriteOPTBytes()) {
        Show(kOptionSetOk);
        return true;
    }
    Show(OptionSetFailedText(target, before, optionImage_));
    return false;
}

}  // namespace qz::optionbytes
