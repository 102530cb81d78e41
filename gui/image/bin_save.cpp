/*
 * Writes an image as one flat file, either the single buffer as it stands or the parts laid out by
 * address. For parts, MultiPartSaveSpan fixes the range and WriteSpan fills it piece by piece, and
 * both must skip the same special-address parts. The rest handles file names and the failure text.
 */
#include "gui/image/bin_save.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/fd_io.h"
#include "platform/replace_file.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

// 1 MiB, so memory use stays at one piece even when distant parts make the span gigabytes long.
constexpr uint64_t kPieceBytes = 1u << 20;

bool AtSpecialAddress(const ImagePart& part) {
    return CurrentTarget && CurrentTarget->IsSpecialAddress(part.start) != 0;
}

// Writes [span.start, span.end) piece by piece, each piece 0xFF where no part gives a byte.
bool WriteSpan(int fd, const ImageModel& image, const SaveSpan& span) {
    std::vector<uint8_t> piece;
    for (uint64_t at = span.start; at < span.end; at += kPieceBytes) {
        const uint64_t pieceEnd = std::min(span.end, at + kPieceBytes);
        piece.assign(static_cast<size_t>(pieceEnd - at), 0xFF);
        for (const ImagePart& part : image.ImageParts) {
            if (AtSpecialAddress(part) || !part.data)
                continue;
            const uint64_t from = std::max<uint64_t>(part.start, at);
            // Summed in 64 bits: a part at 0xFFFFFF00 of 0x100 bytes ends at 0x100000000, which
            // would wrap to 0 in 32.
            const uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(part.start) + part.size, pieceEnd);
            // False when the part lies outside this piece. A part crossing a piece boundary is
            // copied in sections, and where parts overlap the later one in the list wins.
            if (from < to)
                std::copy_n(part.data.get() + (from - part.start), to - from, piece.begin() + (from - at));
        }
        if (!platform::WriteAll(fd, piece.data(), piece.size()))
            return false;
    }
    return true;
}

}  // namespace

std::optional<SaveSpan> MultiPartSaveSpan(const ImageModel& image) {
    std::optional<SaveSpan> span;
    for (const ImagePart& part : image.ImageParts) {
        if (AtSpecialAddress(part))
            continue;
        const uint64_t start = part.start;
        const uint64_t end = start + part.size;
        // The first counted part seeds the span; starting from a default SaveSpan would pin the
        // lowest start at 0.
        if (!span)
            span = SaveSpan{start, end};
        span->start = std::min(span->start, start);
        span->end = std::max(span->end, end);
    }
    return span;
}

bool SaveImageAsBin(const ImageModel& image, const std::string& path) {
    if (image.MultiPart) {
        const std::optional<SaveSpan> span = MultiPartSaveSpan(image);
        if (!span)
            return false;
        return platform::ReplaceFileAtomically(path, [&](int fd) { return WriteSpan(fd, image, *span); });
    }
    const size_t size = std::min<size_t>(image.ImageSize, image.ImageData.size());
    return platform::ReplaceFileAtomically(
        path, [&](int fd) { return platform::WriteAll(fd, image.ImageData.data(), size); });
}

std::string SaveFailedText(const std::string& path) {
    return "Fail to save the file : " + path;
}

std::string ProposedBinName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot in a directory name or right after the slash is no extension: "/a.b/c" gives
    // "/a.b/c.bin" and "/a/.cfg" gives "/a/.cfg.bin", while "/a/fw.hex" gives "/a/fw.bin".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? path.substr(0, dot) : path) + ".bin";
}

bool IsHexName(const std::string& path) {
    if (path.size() < 3)
        return false;
    std::string tail = path.substr(path.size() - 3);
    for (char& c : tail)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tail == "HEX";
}

}  // namespace qz::gui
