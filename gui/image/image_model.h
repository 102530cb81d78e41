// The image a document window shows, without the window: one contiguous buffer with its start
// address, or the parts of a HEX image laid out as 16-byte table rows. The list control of the
// view asks for cell texts (CellText); the Target commands read the members directly.
//
// User-interface thread only: a worker hands a finished image over through the UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/image_part.h"
#include "imagefile/loaded_image.h"

namespace qz::gui {

using imagefile::ImagePart;
using imagefile::LoadedImage;

inline constexpr uint32_t kHexRowBytes = 16;
inline constexpr uint32_t kGapRowColumn = 16;
// The placeholder buffer of a multi-part image until LoadFirstFlashPart replaces it.
inline constexpr uint32_t kPlaceholderStart = 0x08000000;
inline constexpr uint32_t kPlaceholderSize = 1024;

// One row of a multi-part table. Columns below `firstColumn` or at and past `firstColumn` +
// `count` show no byte; `filled` says exactly which columns hold data, so a row that two parts
// share shows both parts' bytes and "--" between them.
struct HexRow {
    uint32_t count = 0;        // bytes in the row's span
    uint32_t firstColumn = 0;  // 0 to 15; 16 in a gap row
    uint32_t address = 0;      // a multiple of 16
    std::array<uint8_t, kHexRowBytes> data{};
    uint16_t filled = 0;  // bit c: column c (0-based) holds a byte of some part

    bool IsGap() const { return firstColumn == kGapRowColumn && count == 0; }
    bool HasByte(uint32_t column) const { return column < kHexRowBytes && ((filled >> column) & 1u) != 0; }
};

class ImageModel {
public:
    ImageModel();
    virtual ~ImageModel();
    ImageModel(const ImageModel&) = delete;
    ImageModel& operator=(const ImageModel&) = delete;

    uint32_t ImageStart = 0;         // target address of ImageData[0]
    uint32_t ImageSize = 0;          // bytes in ImageData
    std::vector<uint8_t> ImageData;  // empty until SetImage
    std::string ImageTitle;          // the file's path, "Read Full Chip" or "Reading Range"
    uint32_t ReadRangeStart = 0;     // Read Range, both inclusive
    uint32_t ReadRangeEnd = 0;
    uint32_t ImageByteSum = 0;  // shown after opening
    uint32_t EntryPC = 0;       // Run App
    uint32_t InitialSP = 0;
    std::vector<HexRow> HexRows;  // rows of a multi-part table
    std::vector<ImagePart> ImageParts;
    bool MultiPart = false;  // the image is ImageParts (shown through HexRows)

    // Takes an image into this (new) view, then tells the display (ImageShown).
    void SetImage(const LoadedImage& image);
    // Appends one multi-part row: -1 merged into the last row, 1 a gap row went before it, else 0.
    int32_t AddRow(const HexRow& row);
    // EntryPC and InitialSP from the image, by the current target's core kind. Bytes missing from
    // a buffer shorter than 8 read as 0xFF.
    void UpdateEntryPoint();
    // LoadFirstFlashPart's step: the part becomes the single buffer (at least 8 bytes, 0xFF past
    // the part's bytes); the table keeps showing every part.
    void UseAsBuffer(const ImagePart& part);

    bool HasImage() const { return ImageSize != 0 && !ImageData.empty(); }
    // Rows of the table: HexRows of a multi-part image, else ceil(ImageSize / 16).
    size_t RowCount() const;
    // The text of a cell; column 0 is the address column, 1 to 16 the bytes.
    std::string CellText(size_t row, uint32_t column) const;

protected:
    // After SetImage: the display takes the new row count and caption.
    virtual void ImageShown() {}
};

// Whether `model` still exists (a view may close while a worker holds its pointer).
bool ImageModelAlive(const ImageModel* model);

}  // namespace qz::gui
