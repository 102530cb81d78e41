// The offline-image dialog without a window: the part number, the file list and every check that
// decides what goes into the probe's offline image. The window only shows this model's rows and
// texts and forwards its events; the model fills DownloadFileMap and OfflineOptionData and makes
// CurrentTarget an object of the chosen part (used for its memory map only).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagefile/image_part.h"

namespace qz::maintenance {

// Message-box texts of the dialog.
namespace update_file_text {
inline constexpr const char* kTooManyFiles = "Zorlib only supports a maximum of 8 Files.";
inline constexpr const char* kSelectPart = "Please select the MCU Part No. .";
inline constexpr const char* kDropSelectPart = "Please select MCU Part No.!";
inline constexpr const char* kPathInvalid = "The download file path is not valid.";
inline constexpr const char* kNotBinOrHex = "The download file is not a bin or hex file.";
inline constexpr const char* kFileEmpty = "File is empty.";
inline constexpr const char* kAddressMultipleOf4 = "The download address must be a multiply of 4.";
inline constexpr const char* kHexOpenFailed = "Fail to open this hex file.";
inline constexpr const char* kHexEmpty = "The hex file empty.";
inline constexpr const char* kAreasOverlap = "Error: Areas overlap.";
inline constexpr const char* kHexInvalid = "Hex file invalid, please check it by Output!";
inline constexpr const char* kAlignment = "The download address should conform to four-byte alignment!";
inline constexpr const char* kAddressInvalid =
    "The download address is not valid, maybe the file or the download address is too big.";
inline constexpr const char* kTooBig = "The  file is too big, it can not be offline-downloaded by Zorvek.";
inline constexpr const char* kRowConflict =
    "The download address or the file size has some conflict with some other files, please make sure "
    "all files and download address has no intersection.";
inline constexpr const char* kPageConflict =
    "The page of downloaded address needs have no intersection, please change the downloaded address.";
inline constexpr const char* kFilesDeleted =
    "Some files are invalid and deleted because the Part No. is chanaged, please check it by Output!";
inline constexpr const char* kConfirmUpdate =
    "Are you sure to update?,\r\n   Confirm to do this, please click \"Yes\";\r\n   Otherwise please "
    "click \"No\".";
}  // namespace update_file_text

// One row of the file list, as the dialog shows it.
struct UpdateFileRow {
    std::string index;    // "1", "2", ...
    std::string path;     // a HEX file of several parts: the path followed by "(part<i>)"
    std::string size;     // "0x" and lower-case hexadecimal
    std::string address;  // "0x" and eight upper-case hexadecimal digits
    uint32_t addressValue = 0;
    uint32_t sizeValue = 0;
};

// What the window does with it.
struct UpdateFileHooks {
    std::function<void(const std::string&)> showMessage;  // a message box
    std::function<void(const std::string&)> showOutput;   // a line in the output pane
    // The address dialog for a BIN file; nothing when cancelled.
    std::function<std::optional<uint32_t>()> askAddress;
};

// What Update asks the window to do.
enum class UpdateFileVerdict {
    CloseNow,  // close with OK, no question
    Confirm,   // ask update_file_text::kConfirmUpdate; Yes closes with OK
    Stay,      // keep the dialog open (a message was shown, or the part number was just taken)
};

class UpdateFileModel {
public:
    static constexpr int32_t kMaxFiles = 8;
    static constexpr int32_t kDefaultCapacity = 0xBFF80;
    static constexpr int32_t kLargeStorageCapacity = 0x200000;

    explicit UpdateFileModel(UpdateFileHooks hooks);

    // Opening: resets the members and both collections, fills the combo list from the
    // chip-parameter library and takes the capacity from the probe kind.
    void Open();

    // The combo box: typed text filters the list; picking an item takes its part number.
    void OnPartNoEditChange(const std::string& text);
    void OnPartNoSelChange(const std::string& itemText);

    // Add: true when the window should now ask for a file and pass it to AddDownloadFile.
    bool OnAddFile();
    void OnDropFile(const std::string& path);
    void AddDownloadFile(const std::string& path);

    // Configure OptionBytes: true when the window should open the option editor in offline mode
    // (with the current target's option-image size); OptionBytesConfigured after it closes.
    bool OnConfigOptionBytes();
    void OptionBytesConfigured();

    UpdateFileVerdict OnUpdateFile(bool specificPartNoChecked);
    void OnCancelUpdate();

    // Rows by their numbers in the list, in any order.
    void DeleteSelectedFiles(std::vector<int32_t> rows);

    // Empty when the range may be added; otherwise the message. `pendingBytes`: bytes of earlier
    // parts of the same HEX file, counted with the listed rows against the capacity.
    std::string CheckDownloadRange(uint32_t address, uint32_t size, uint64_t pendingBytes = 0) const;
    void AddFileEntry(const uint8_t* data, const std::string& path, uint32_t address, uint32_t size);
    void RecheckDownloadFiles();
    bool PrepareOfflineLayout();

    // ---- What the dialog shows ----
    const std::vector<UpdateFileRow>& Rows() const { return rows_; }
    const std::vector<std::string>& ComboItems() const { return comboItems_; }
    const std::vector<std::string>& PartNumberList() const { return partNumberList_; }
    const std::string& PartText() const { return partText_; }
    bool OptionBytesButtonShown() const { return optionBytesShown_; }

    // ---- Members ----
    int32_t PartChosen = 0;
    int32_t PartFlashBytes = 0;
    int32_t PartSeries = 0;
    int32_t PartSramBytes = 0;
    int32_t Capacity = kDefaultCapacity;
    int32_t LargeStorage = 0;
    int32_t AcceptSecondFlashType = 0;
    int32_t SecureAlias = 0;
    std::vector<qz::imagefile::ImagePart> HexParts;

private:
    void Message(const std::string& text) const;
    void Output(const std::string& text) const;
    // The listed part number equal to the combo text ignoring case, in the list's spelling.
    std::optional<std::string> ListedPart(const std::string& text) const;
    // Takes the combo text's part number unless it is the one already taken; false (nothing
    // changed) when the text names no listed part.
    bool TakeTypedPart(bool& changed);
    void ChoosePart(const std::string& partNo);
    uint32_t Plain(uint32_t address) const;
    void AddBinFile(const std::vector<uint8_t>& data, const std::string& path);
    bool ParseHexDownloadFile(const std::vector<uint8_t>& data, const std::string& path);
    bool AddHexParts(const std::string& path);

    UpdateFileHooks hooks_;
    std::vector<std::string> partNumberList_;
    std::vector<std::string> comboItems_;
    std::string partText_;
    std::string chosenPart_;  // the part number CurrentTarget was made for
    std::vector<UpdateFileRow> rows_;
    bool optionBytesShown_ = false;
};

}  // namespace qz::maintenance
