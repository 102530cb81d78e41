/*
 * Builds the list of image files to be stored in the probe for a chosen part, and checks them
 * against that part's flash before accepting them. Open has to run first, since it loads the part
 * list; ChoosePart then replaces CurrentTarget, which the range checks consult. A file passes from
 * AddDownloadFile through the BIN or HEX branch and CheckDownloadRange to AddFileEntry, which
 * stores a visible row and its data. rows_ and DownloadFileMap are paired by position, row i with
 * key i, so they must change together. Messages and the address prompt reach the window through
 * hooks.
 */
#include "gui/maintenance/update_file_model.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "chipdb/qz_mcu_dll.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/probe_globals.h"
#include "imagefile/hex2bin.h"
#include "imagefile/parts_overlap.h"
#include "targets/class_registry.h"
#include "targets/current_target.h"
#include "targets/dual/series_32203.h"
#include "targets/target_globals.h"

namespace qz::maintenance {

namespace text = update_file_text;

namespace {

// Far beyond the largest image the probe takes, even as HEX text: a larger file is refused before
// it is read into memory.
constexpr uintmax_t kMaxFileBytes = 64u * 1024u * 1024u;
// This bit separates the two addresses of one flash byte: 0x0C001000 with it and 0x08001000
// without it.
constexpr uint32_t kSecureAliasBit = 1u << 26;

std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// snprintf cuts longer results to 159 characters, so file paths are joined on outside this
// function.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

struct PageSpan {
    uint32_t first = 0;
    uint32_t end = 0;  // exclusive end of the last page touched
};

// The pages a range touches; the end is found from its last byte, so a range ending on a page
// boundary does not claim the next page.
PageSpan PagesOf(QZ32MCU& target, uint32_t address, uint32_t size) {
    PageSpan span;
    uint32_t firstSize = 0;
    span.first = target.GetPageInfo(address, firstSize);
    uint32_t lastSize = 0;
    // With pages of 0x1000, 0x1800 bytes at 0x08000800 have their last byte at 0x08001FFF, so the
    // end becomes 0x08002000. A size of 0 uses the address itself, because size - 1 would wrap.
    const uint32_t lastStart = target.GetPageInfo(size > 0 ? address + (size - 1) : address, lastSize);
    span.end = lastStart + lastSize;
    return span;
}

// Kind 0 is accepted for every part, kind 1 only after ChoosePart has set AcceptSecondFlashType
// for the series; other kinds are refused.
bool ValidKind(int32_t kind, int32_t acceptSecondFlashType) {
    return kind == 0 || (kind == 1 && acceptSecondFlashType != 0);
}

// The size comes from an earlier query. If the file cannot be opened or yields fewer bytes, the
// result is empty rather than partly filled.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path, uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(size);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) {
        return std::nullopt;
    }
    return data;
}

}  // namespace

UpdateFileModel::UpdateFileModel(UpdateFileHooks hooks) : hooks_(std::move(hooks)) {}

// Hooks are optional: with none set the text is dropped and the calling method goes on as usual.
void UpdateFileModel::Message(const std::string& message) const {
    if (hooks_.showMessage) {
        hooks_.showMessage(message);
    }
}

void UpdateFileModel::Output(const std::string& line) const {
    if (hooks_.showOutput) {
        hooks_.showOutput(line);
    }
}

void UpdateFileModel::Open() {
    PartChosen = 0;
    PartFlashBytes = 0;
    PartSeries = 0;
    AcceptSecondFlashType = 0;
    rows_.clear();
    FreeDownloadData(kFreeAllDownloadData);
    optionBytesShown_ = false;

    const int32_t count = QZ32MCU_GetMCUMapSize();
    std::vector<const char*> texts(size_t(std::max(count, 0)), nullptr);
    const int32_t written = texts.empty() ? 0 : QZ32MCU_GetPartNoList(texts.data());
    partNumberList_.clear();
    // Bounded by both counts, so a larger number returned by the library cannot lead past the end
    // of the vector. Null entries become empty names.
    for (int32_t i = 0; i < std::min(written, count); ++i) {
        partNumberList_.emplace_back(texts[size_t(i)] ? texts[size_t(i)] : "");
    }
    comboItems_ = partNumberList_;
    partText_.clear();
    // ListedPart never returns an empty name, so after this the next TakeTypedPart runs ChoosePart
    // even for the part that was chosen before.
    chosenPart_.clear();

    Capacity = kDefaultCapacity;
    SecureAlias = 0;
    SpecificPartNo = 0;
    LargeStorage = 0;
    if (g_probeKind == kProbeKindLargeStorage) {
        Capacity = kLargeStorageCapacity;
        LargeStorage = 1;
    }
}

// Typing narrows the offered list and withdraws the choice, but leaves the target alone until
// TakeTypedPart or OnPartNoSelChange runs. Empty text is found in every name, so clearing the
// field offers the full list again.
void UpdateFileModel::OnPartNoEditChange(const std::string& typed) {
    partText_ = typed;
    comboItems_.clear();
    const std::string wanted = Upper(typed);
    for (const std::string& partNo : partNumberList_) {
        if (partNo.find(wanted) != std::string::npos) {
            comboItems_.push_back(partNo);
        }
    }
    PartChosen = 0;
}

void UpdateFileModel::OnPartNoSelChange(const std::string& itemText) {
    partText_ = itemText;
    if (const auto partNo = ListedPart(itemText)) {
        ChoosePart(*partNo);
    }
}

// Returns the name as the list spells it, so ChoosePart and chosenPart_ see one spelling whatever
// case was typed.
std::optional<std::string> UpdateFileModel::ListedPart(const std::string& typed) const {
    const std::string wanted = Upper(typed);
    for (const std::string& partNo : partNumberList_) {
        if (Upper(partNo) == wanted && !wanted.empty()) {
            return partNo;
        }
    }
    return std::nullopt;
}

// False means that the text is no listed part. The changed flag tells whether ChoosePart ran,
// which drops the option bytes and may delete files; OnUpdateFile stops on it.
bool UpdateFileModel::TakeTypedPart(bool& changed) {
    changed = false;
    const auto partNo = ListedPart(partText_);
    if (!partNo) {
        return false;
    }
    if (*partNo == chosenPart_ && CurrentTarget) {
        PartChosen = 1;  // the same part typed again: nothing to redo
        return true;
    }
    ChoosePart(*partNo);
    changed = true;
    return true;
}

// Drops the old option data, reads the new part's sizes, builds its target, sets the series rules
// and then tests the files already listed. That test has to come last, because it uses the new
// target together with SecureAlias and AcceptSecondFlashType.
void UpdateFileModel::ChoosePart(const std::string& partNo) {
    FreeDownloadData(kFreeOptionData);
    ReplaceCurrentTarget(nullptr);
    // The getters below name no part; they answer for the one selected by this call.
    if (QZ32MCU_InitParaByPartNo(partNo.c_str()) != 0) {
        PartFlashBytes = int32_t(QZ32MCU_GetFlashSize() * 1024u);
        PartSeries = QZ32MCU_GetMCUSeries();
        PartSramBytes = int32_t(QZ32MCU_GetSRAMSize()) * 1024;
        PartChosen = 1;
        chosenPart_ = partNo;
    }

    std::unique_ptr<QZ32MCU> target =
        MCUClassRegistry::Instance().CreateForPart(PartSeries, uint32_t(PartFlashBytes) / 1024u);
    if (!target) {
        target = std::make_unique<QZ32MCU>();  // a series without a class of its own
    }
    target->LoadChipParameters();
    // FlashEnd is the last flash byte, not the one after it: 512 KB from 0x08000000 end at
    // 0x0807FFFF. Without flash it falls back to FlashBase.
    target->FlashEnd =
        target->FlashKB < 1 ? target->FlashBase : target->FlashBase + target->FlashKB * 1024u - 1u;
    ReplaceCurrentTarget(std::move(target));

    AcceptSecondFlashType = 0;
    // Worked out before a zero size is replaced below; afterwards a series 21 part without flash
    // would count as secure too.
    const bool secure = PartSeries == 21 && PartFlashBytes != 0;
    optionBytesShown_ = secure;
    SecureAlias = secure ? 1 : 0;
    // OnDropFile refuses a part whose PartFlashBytes is 0, so a series 21 part without flash takes
    // the probe's capacity as its size.
    if (PartSeries == 21 && PartFlashBytes == 0) {
        PartFlashBytes = Capacity;
    }
    if (PartSeries == 22 || PartSeries == 29 || PartSeries == 36) {
        AcceptSecondFlashType = 1;
    }
    // These two series skip ResetFlashRegions; PrepareOfflineLayout sets their layout before a
    // file is picked or dropped.
    if (PartSeries == 34 || PartSeries == 35) {
        AcceptSecondFlashType = 1;
    } else {
        CurrentTarget->ResetFlashRegions();
    }
    RecheckDownloadFiles();
}

// Without SecureAlias the bit is an ordinary part of the address and is kept.
uint32_t UpdateFileModel::Plain(uint32_t address) const {
    return SecureAlias != 0 ? address & ~kSecureAliasBit : address;
}

// Callers take the typed part first, because a newly chosen part brings a new target that does not
// have this layout yet. Other series are left as they are, and the result is true either way.
bool UpdateFileModel::PrepareOfflineLayout() {
    if (CurrentTarget && (CurrentTarget->SeriesCode == 34 || CurrentTarget->SeriesCode == 35)) {
        // The target can be a plain QZ32MCU when the registry has no class for the series; the
        // cast then gives null and the layout step is skipped.
        if (auto* dualCore = dynamic_cast<QZ32MCU_32203*>(CurrentTarget.get())) {
            const uint32_t kb = dualCore->FlashKB;
            const int32_t code = kb == 4096 ? 3 : kb == 2048 ? 1 : 0;
            dualCore->RebuildLayout(1, code, 31);
        }
    }
    return true;
}

// Decides whether a file may be picked now; reading and adding it is the work of AddDownloadFile.
bool UpdateFileModel::OnAddFile() {
    if (int32_t(rows_.size()) >= kMaxFiles) {
        Message(text::kTooManyFiles);
        return false;
    }
    bool changed = false;
    if (!TakeTypedPart(changed)) {
        Message(text::kSelectPart);
        return false;
    }
    return PrepareOfflineLayout();
}

void UpdateFileModel::OnDropFile(const std::string& path) {
    if (!ListedPart(partText_)) {
        Message(text::kDropSelectPart);
        return;
    }
    if (int32_t(rows_.size()) >= kMaxFiles) {
        Message(text::kTooManyFiles);
        return;
    }
    bool changed = false;
    TakeTypedPart(changed);
    if (PartFlashBytes == 0) {
        Message(text::kDropSelectPart);
        return;
    }
    PrepareOfflineLayout();
    AddDownloadFile(path);
}

void UpdateFileModel::AddDownloadFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    if (path.empty() || !std::filesystem::exists(file, error)) {
        Message(text::kPathInvalid);
        return;
    }
    // Shorter paths are kept away from substr, where size() - 4 would wrap and make it throw.
    // Upper lets .bin and .BIN both pass.
    const std::string extension = path.size() >= 4 ? Upper(path.substr(path.size() - 4)) : "";
    const bool isBin = extension == ".BIN";
    if (!isBin && extension != ".HEX") {
        Message(text::kNotBinOrHex);
        return;
    }
    const uintmax_t size = std::filesystem::file_size(file, error);
    // On an error file_size returns the largest value of its type, so the error is tested here as
    // well; otherwise such a file would be reported as too big.
    if (error || size < 1) {
        Message(text::kFileEmpty);
        return;
    }
    if (size > kMaxFileBytes) {
        Message(text::kTooBig);
        return;
    }
    const auto data = ReadWholeFile(file, size);
    if (!data) {
        Message(text::kFileEmpty);
        return;
    }
    if (isBin) {
        AddBinFile(*data, path);
    } else if (ParseHexDownloadFile(*data, path)) {
        AddHexParts(path);
    }
}

// A raw image carries no address, so the user is asked for one. A misaligned answer gets one more
// try; cancelling either prompt, or a second misaligned answer, adds nothing.
void UpdateFileModel::AddBinFile(const std::vector<uint8_t>& data, const std::string& path) {
    if (!hooks_.askAddress) {
        return;
    }
    std::optional<uint32_t> address = hooks_.askAddress();
    if (!address) {
        return;
    }
    if (*address % 4 != 0) {
        Message(text::kAddressMultipleOf4);
        address = hooks_.askAddress();
        if (!address) {
            return;
        }
        if (*address % 4 != 0) {
            Message(text::kAddressMultipleOf4);
            return;
        }
    }
    // Fits in 32 bits because AddDownloadFile refuses files above 64 MB.
    const auto size = uint32_t(data.size());
    const std::string refusal = CheckDownloadRange(*address, size);
    if (!refusal.empty()) {
        Message(refusal);
        return;
    }
    AddFileEntry(data.data(), path, *address, size);
}

// Leaves the parsed parts in HexParts for AddHexParts, which may run only after true: a file
// refused for overlapping areas still leaves its parts there.
bool UpdateFileModel::ParseHexDownloadFile(const std::vector<uint8_t>& data, const std::string&) {
    qz::imagefile::Hex2Bin reader([this](const std::string& line) { Message(line); });
    if (reader.LoadHexFile(reinterpret_cast<const char*>(data.data()), data.size()) != 0) {
        Message(text::kHexOpenFailed);
        return false;
    }
    HexParts = reader.GetParts();
    if (HexParts.empty()) {
        Message(text::kHexEmpty);
        return false;
    }
    if (qz::imagefile::PartsOverlap(HexParts)) {
        Message(text::kAreasOverlap);
        return false;
    }
    return true;
}

// The parts are checked first and added afterwards, so a refused file leaves no rows behind.
// During the checks none of them is a row yet, so they are compared only with earlier files, and
// two parts of one file may share a page.
bool UpdateFileModel::AddHexParts(const std::string& path) {
    const size_t count = HexParts.size();
    // Every part becomes a row: the file is refused whole when they would not all fit.
    if (rows_.size() + count > size_t(kMaxFiles)) {
        Message(text::kTooManyFiles);
        return false;
    }
    bool invalid = false;
    uint64_t pending = 0;
    for (size_t i = 0; i < count; ++i) {
        const qz::imagefile::ImagePart& part = HexParts[i];
        if (part.size == 0) {
            continue;
        }
        const std::string refusal = CheckDownloadRange(part.start, part.size, pending);
        // Earlier parts count towards the capacity although they are not in rows_ yet: after a
        // first part of 0x8000 bytes, the second is checked with 0x8000 pending.
        pending += part.size;
        if (refusal.empty()) {
            continue;
        }
        // A single part gets its reason as a message. With several parts each refused one goes to
        // the output, and one message follows after all have been looked at.
        if (count < 2) {
            Message(refusal);
            return false;
        }
        Output(Format("Part%d:[address: 0x%08X, size: 0x%x] ", int(i), unsigned(part.start),
                      unsigned(part.size)) +
               refusal);
        invalid = true;
    }
    if (invalid) {
        Message(text::kHexInvalid);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const qz::imagefile::ImagePart& part = HexParts[i];
        const std::string rowPath = count == 1 ? path : path + Format("(part%d)", int(i));
        AddFileEntry(part.data.get(), rowPath, part.start, part.size);
    }
    return true;
}

// Returns an empty string when the range may be added, otherwise the text to show. The tests run
// from alignment over the target's range and the capacity to conflicts with listed files, and the
// first failure ends them.
std::string UpdateFileModel::CheckDownloadRange(uint32_t address, uint32_t size,
                                                uint64_t pendingBytes) const {
    if (address % 4 != 0) {
        return text::kAlignment;
    }
    if (!CurrentTarget) {
        return text::kAddressInvalid;
    }
    const uint32_t plain = Plain(address);
    const int32_t kind = CurrentTarget->GetRangeKind(plain, size);
    if (!ValidKind(kind, AcceptSecondFlashType)) {
        return text::kAddressInvalid;
    }
    if (int64_t(size) > int64_t(Capacity)) {
        return text::kTooBig;
    }
    const PageSpan pages = PagesOf(*CurrentTarget, plain, size);

    uint64_t sum = 0;
    for (const UpdateFileRow& row : rows_) {
        // Sums in 64 bits keep a range at the top of the 32-bit space from wrapping. With a row of
        // 0x1000 bytes at 0x08000000, a new file at 0x08001000 is still refused.
        const uint64_t rowAddress = Plain(row.addressValue);
        // Touching ranges count as a conflict.
        if (uint64_t(plain) + size >= rowAddress && plain <= rowAddress + row.sizeValue) {
            return text::kRowConflict;
        }
        sum += row.sizeValue;
    }
    for (const auto& [key, entry] : DownloadFileMap) {
        // Files may not share a page even when their bytes lie apart: with pages of 0x1000, a file
        // ending at 0x08000400 blocks one that starts at 0x08000800. Both ends are exclusive, so
        // neighbouring pages do not conflict.
        if (pages.end > entry.FirstPage && pages.first < entry.EndPage) {
            return text::kPageConflict;
        }
    }
    sum += pendingBytes;
    // Option bytes can push Capacity below 0, and the cast would turn that into a huge limit,
    // hence the max. With a capacity of 0x100000 and rows of 0xC0000 in total, a new file of
    // 0x50000 makes 0x110000 and is refused.
    if (sum > 0 && uint64_t(size) + sum > uint64_t(std::max(Capacity, 0))) {
        return text::kAddressInvalid;
    }
    return {};
}

void UpdateFileModel::AddFileEntry(const uint8_t* data, const std::string& path, uint32_t address,
                                   uint32_t size) {
    DownloadFileEntry entry;
    entry.Address = address;
    entry.Size = size;
    if (CurrentTarget) {
        // Pages are taken from the plain address so that both aliases of a page compare equal,
        // while entry.Address keeps the address as it was given.
        const PageSpan pages = PagesOf(*CurrentTarget, Plain(address), size);
        entry.FirstPage = pages.first;
        entry.EndPage = pages.end;
    }
    entry.Data.assign(data, data + size);

    UpdateFileRow row;
    row.index = std::to_string(rows_.size() + 1);
    row.path = path;
    row.size = Format("0x%x", unsigned(size));
    row.address = Format("0x%08X", unsigned(address));
    row.addressValue = address;
    row.sizeValue = size;
    rows_.push_back(std::move(row));

    // The map's size is a free key because the keys run 0, 1, 2 without gaps; DeleteSelectedFiles
    // restores that after a removal.
    const auto key = int32_t(DownloadFileMap.size());
    DownloadFileMap[key] = std::move(entry);
}

void UpdateFileModel::RecheckDownloadFiles() {
    if (!CurrentTarget) {
        return;
    }
    // Collected first and deleted after the loop, since DeleteSelectedFiles erases from and
    // rebuilds the map that is being walked.
    std::vector<int32_t> invalidRows;
    for (const auto& [key, entry] : DownloadFileMap) {
        const int32_t kind = CurrentTarget->GetRangeKind(Plain(entry.Address), entry.Size);
        if (ValidKind(kind, AcceptSecondFlashType)) {
            continue;
        }
        Output(Format("File %d: [address: 0x%08X, size: 0x%x]: ", int(key) + 1, unsigned(entry.Address),
                      unsigned(entry.Size)) +
               text::kAddressInvalid);
        invalidRows.push_back(key);
    }
    if (!invalidRows.empty()) {
        DeleteSelectedFiles(std::move(invalidRows));
        Message(text::kFilesDeleted);
    }
}

void UpdateFileModel::DeleteSelectedFiles(std::vector<int32_t> rows) {
    // Goes from the highest row down, so an erase does not shift rows still to be removed.
    // Duplicates are taken out, as a repeated number would remove the row that has just moved up.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int32_t row : rows) {
        if (row < 0 || size_t(row) >= rows_.size()) {
            continue;
        }
        rows_.erase(rows_.begin() + row);
        DownloadFileMap.erase(row);
    }
    // The remaining rows become entries 0, 1, 2, ... again, each keeping its own data.
    std::map<int32_t, DownloadFileEntry> renumbered;
    for (size_t i = 0; i < rows_.size(); ++i) {
        // The index text still holds the old number. After rows 1 and 3 of 0 to 3 are removed, the
        // texts 1 and 3 remain; they lead to keys 0 and 2, which become 0 and 1.
        const int32_t oldKey = std::stoi(rows_[i].index) - 1;
        const auto found = DownloadFileMap.find(oldKey);
        if (found != DownloadFileMap.end()) {
            renumbered[int32_t(i)] = std::move(found->second);
        }
        rows_[i].index = std::to_string(i + 1);
    }
    DownloadFileMap = std::move(renumbered);
}

bool UpdateFileModel::OnConfigOptionBytes() {
    bool changed = false;
    if (!TakeTypedPart(changed)) {
        Message(text::kSelectPart);
        return false;
    }
    return true;
}

void UpdateFileModel::OptionBytesConfigured() {
    int64_t sum = 0;
    if (!OfflineOptionData.empty()) {
        for (const auto& [key, record] : OfflineOptionData) {
            // Each record takes twice its Length from the capacity: lengths of 0x20 and 0x10 cost
            // 0x60 bytes.
            sum += 2 * int64_t(record.Length);
        }
        auto& [key, first] = *OfflineOptionData.begin();
        const bool secureFlag = first.Data.size() >= 2 && (first.Data[1] & 0x80) != 0;
        // Applies to the first record only, for series 21 with the top bit of its second data byte
        // set: a record under key 0x40022000 gets the base address 0x50022000.
        if (PartSeries == 21 && secureFlag && (first.BaseAddress & (1u << 30)) != 0) {
            // From the description's address, so configuring again does not move it twice.
            first.BaseAddress = key + 0x10000000u;
        }
    }
    // Starts from the default each time, so configuring again does not subtract the option bytes
    // twice. Large storage ignores their share.
    Capacity = int32_t(kDefaultCapacity - sum);
    if (LargeStorage != 0) {
        Capacity = kLargeStorageCapacity;
    }
}

// Writes nothing itself. With no rows there is nothing to confirm, so the typed part is not even
// looked at.
UpdateFileVerdict UpdateFileModel::OnUpdateFile(bool specificPartNoChecked) {
    if (rows_.empty()) {
        return UpdateFileVerdict::CloseNow;
    }
    bool changed = false;
    if (!TakeTypedPart(changed)) {
        Message(text::kSelectPart);
        return UpdateFileVerdict::Stay;
    }
    if (changed) {
        // A newly typed part re-checked the files and dropped the option bytes: let the user see
        // the result before anything is written.
        return UpdateFileVerdict::Stay;
    }
    SpecificPartNo = specificPartNoChecked ? 1 : 0;
    PrepareOfflineLayout();
    return UpdateFileVerdict::Confirm;
}

// The rows go together with the download data, because the two are matched by position.
void UpdateFileModel::OnCancelUpdate() {
    FreeDownloadData(kFreeAllDownloadData);
    rows_.clear();
}

}  // namespace qz::maintenance
