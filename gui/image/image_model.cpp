/*
 * Holds an image as a contiguous buffer or as 16-byte table rows, and renders either form as cell
 * texts. SetImage cuts each part into rows and passes them to AddRow, which merges shared rows and
 * marks gaps; UseAsBuffer can later put one part into the buffer while the rows stay.
 * UpdateEntryPoint reads the buffer, so it has to follow each change of it. Constructor and
 * destructor keep a mutex-guarded set of existing models, which ImageModelAlive consults.
 */
#include "gui/image/image_model.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "imagefile/image_checksums.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

std::mutex g_liveLock;
// A function-local static is built on first use, so the set exists even for a model constructed
// during static initialisation.
std::set<const ImageModel*>& LiveModels() {
    static std::set<const ImageModel*> models;
    return models;
}

// Sets bits `first` to `first + count - 1`: first 4 and count 3 give 0x0070. It stops at column
// 16, the width of the mask.
uint16_t ColumnMask(uint32_t first, uint32_t count) {
    uint16_t mask = 0;
    for (uint32_t c = first; c < first + count && c < kHexRowBytes; ++c)
        mask = static_cast<uint16_t>(mask | (1u << c));
    return mask;
}

// Little-endian word at `offset`; bytes past the buffer read as 0xFF (an erased flash word).
uint32_t WordAt(const std::vector<uint8_t>& data, uint32_t size, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = offset + i;
        const uint8_t byte = at < size && at < data.size() ? data[at] : 0xFF;
        word |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return word;
}

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string Hex2(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

ImageModel::ImageModel() {
    std::lock_guard lock(g_liveLock);
    LiveModels().insert(this);
}

ImageModel::~ImageModel() {
    std::lock_guard lock(g_liveLock);
    LiveModels().erase(this);
}

bool ImageModelAlive(const ImageModel* model) {
    std::lock_guard lock(g_liveLock);
    // Only the pointer's value is looked up, never what it points to, so the pointer of a
    // destroyed model may be passed.
    return model != nullptr && LiveModels().count(model) != 0;
}

void ImageModel::SetImage(const LoadedImage& image) {
    ImageParts = image.parts;
    MultiPart = image.multi;
    ImageStart = image.start;
    ImageByteSum = 0;
    HexRows.clear();
    if (MultiPart) {
        ImageStart = kPlaceholderStart;
        ImageSize = kPlaceholderSize;
        ImageData.assign(kPlaceholderSize, 0xFF);
        for (const ImagePart& part : ImageParts) {
            // `p` is the part's offset in its first row. A part at 0x0800000A with 20 bytes has p
            // = 10 and span = 30, so 2 rows: 6 bytes from column 10, then 14 from column 0.
            const uint32_t p = part.start % kHexRowBytes;
            const uint64_t span = static_cast<uint64_t>(p) + part.size;
            // At least one row, so an empty part at an aligned address still appears in the table.
            const uint64_t rows = std::max<uint64_t>(1, (span + kHexRowBytes - 1) / kHexRowBytes);
            uint64_t taken = 0;
            for (uint64_t j = 0; j < rows; ++j) {
                HexRow row;
                row.firstColumn = j == 0 ? p : 0;
                const uint64_t room = kHexRowBytes - row.firstColumn;
                row.count = static_cast<uint32_t>(std::min<uint64_t>(room, part.size - taken));
                row.address = static_cast<uint32_t>(part.start - p + kHexRowBytes * j);
                if (part.data)
                    std::copy_n(part.data.get() + taken, row.count, row.data.begin() + row.firstColumn);
                row.filled = ColumnMask(row.firstColumn, row.count);
                taken += row.count;
                AddRow(row);
            }
            ImageByteSum += imagefile::ByteChecksum(part.data.get(), part.size, part.start);
        }
    } else {
        const size_t size = std::min<size_t>(image.size, image.data.size());
        ImageData.assign(image.data.begin(), image.data.begin() + static_cast<std::ptrdiff_t>(size));
        ImageSize = static_cast<uint32_t>(size);
        ImageByteSum = imagefile::ByteChecksum(ImageData.data(), ImageSize, ImageStart);
    }
    // An override of ImageShown runs before UpdateEntryPoint, so EntryPC and InitialSP do not yet
    // belong to this image there.
    ImageShown();
    UpdateEntryPoint();
}

int32_t ImageModel::AddRow(const HexRow& row) {
    int32_t result = 0;
    if (!HexRows.empty()) {
        HexRow& last = HexRows.back();
        // Two parts can meet inside one 16-byte row. If the first fills columns 0 to 3 and the
        // next 8 to 15, the merged row spans all 16 and `filled` leaves out 4 to 7.
        if (last.address == row.address && !last.IsGap() && !row.IsGap()) {
            HexRow merged;
            merged.address = row.address;
            merged.data.fill(0xFF);
            const uint32_t first = std::min(last.firstColumn, row.firstColumn);
            const uint32_t end = std::max(last.firstColumn + last.count, row.firstColumn + row.count);
            merged.firstColumn = first;
            merged.count = end - first;
            // The new row comes second, so its byte wins where both rows fill a column.
            for (const HexRow* source : {static_cast<const HexRow*>(&last), &row})
                for (uint32_t c = 0; c < kHexRowBytes; ++c)
                    if (source->HasByte(c))
                        merged.data[c] = source->data[c];
            merged.filled = static_cast<uint16_t>(last.filled | row.filled);
            last = merged;
            return -1;
        }
        // At least one row of address space missing between the two: a gap row.
        if (static_cast<uint64_t>(last.address) + kHexRowBytes < row.address) {
            // One gap row stands for the whole hole: after 0x08000010, a row at 0x08000040 is
            // preceded by a gap row at 0x08000020. A row at a lower address than the last gets
            // none.
            HexRow gap;
            gap.firstColumn = kGapRowColumn;
            gap.address = last.address + kHexRowBytes;
            HexRows.push_back(gap);
            result = 1;
        }
    }
    HexRows.push_back(row);
    return result;
}

void ImageModel::UpdateEntryPoint() {
    // InitialSP keeps its former value on this path. With CoreKind 0 or no current target, the
    // first two words are read as stack pointer and entry address, as in an Arm Cortex-M vector
    // table.
    if (CurrentTarget && CurrentTarget->CoreKind != 0) {
        EntryPC = ImageStart;  // a RISC-V image starts at its first byte
        return;
    }
    InitialSP = WordAt(ImageData, ImageSize, 0);
    EntryPC = WordAt(ImageData, ImageSize, 4);
}

void ImageModel::UseAsBuffer(const ImagePart& part) {
    ImageStart = part.start;
    // Eight bytes cover both words UpdateEntryPoint reads.
    ImageSize = std::max<uint32_t>(part.size, 8);
    ImageData.assign(ImageSize, 0xFF);
    if (part.data)
        std::copy_n(part.data.get(), part.size, ImageData.begin());
    UpdateEntryPoint();
}

size_t ImageModel::RowCount() const {
    if (MultiPart)
        return HexRows.size();
    // Rounds up, so 17 bytes take 2 rows.
    return (static_cast<size_t>(ImageSize) + kHexRowBytes - 1) / kHexRowBytes;
}

std::string ImageModel::CellText(size_t row, uint32_t column) const {
    if (column > kHexRowBytes || row >= RowCount())
        return {};
    if (MultiPart) {
        const HexRow& hexRow = HexRows[row];
        if (column == 0)
            return hexRow.IsGap() ? "       ---   " : Hex8(hexRow.address);
        return hexRow.HasByte(column - 1) ? Hex2(hexRow.data[column - 1]) : "--";
    }
    if (column == 0)
        return Hex8(static_cast<uint32_t>(ImageStart + kHexRowBytes * row));
    // Column 1 is the row's first byte, so row 2, column 1 is index 32. Cells past the end of a
    // partly filled last row show "FF", unlike the "--" of a multi-part row.
    const size_t index = kHexRowBytes * row + column - 1;
    return Hex2(index < ImageSize && index < ImageData.size() ? ImageData[index] : 0xFF);
}

}  // namespace qz::gui
