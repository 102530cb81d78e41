/*
 * Walks an offline image front to back and rebuilds it as one structure: a 16-byte header, chained
 * file records, a part number block, optional option words, then the file data. A running position
 * carries the walk, so a section's place depends on the length of those before it. Both stores
 * share the descriptive layout and differ in its base and in where and how the file data is read.
 * A failed flash read or a count over its limit ends the decode with no result.
 */
#include "sim/testing/offline_image_decoder.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <algorithm>

namespace qz::sim::testing {

namespace {

constexpr uint32_t kWholeImageBase = 0x08040000;
constexpr uint32_t kMetaBase = 0x0807E000;
constexpr uint32_t kPartNoBlockBytes = 0x100;
constexpr uint32_t kMostFiles = 64;
constexpr uint32_t kMostOptionWords = 4096;
constexpr uint32_t kMostIdentifiers = 64;
constexpr uint32_t kCipherPiece = 0x2000;
constexpr uint32_t kMostFileBytes = 0x400000;

// Rounds up to a multiple of 16 and leaves such a multiple alone: 0x18 gives 0x20, and 0x20 stays.
uint32_t Align16(uint32_t value) {
    return (value + 15) & ~15u;
}

// Little-endian read with no bounds check: the caller must know that four bytes exist at `at`.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

class FlashReader {
public:
    explicit FlashReader(const ProbeVendorModel& probe) : probe_(probe) {}
    std::optional<std::vector<uint8_t>> Bytes(uint32_t address, uint32_t count) const {
        return probe_.ReadMemory(address, count);
    }
    std::optional<uint32_t> Word(uint32_t address) const {
        const auto bytes = Bytes(address, 4);
        if (!bytes) {
            return std::nullopt;
        }
        return U32(*bytes, 0);
    }

private:
    // Borrowed, so the probe must outlive the reader.
    const ProbeVendorModel& probe_;
};

// The identifier list (when the header says one may be there) and the part number.
bool DecodePartNoBlock(const std::vector<uint8_t>& block, bool specific, DecodedOfflineImage& image) {
    // With one identifier of 3 characters, the count is at 0, the identifier's length at 4, its
    // text at 8, the part number's length at 11 and its text at 15. Without a list, the part
    // number's length is at 0 and its text at 4.
    auto parseFrom = [&](size_t at, std::vector<std::string>& ids, std::string& part, bool withList) {
        // Drops identifiers left by an attempt that failed halfway, so a second parse starts
        // empty.
        ids.clear();
        if (withList) {
            const uint32_t count = U32(block, at);
            at += 4;
            if (count == 0 || count > kMostIdentifiers) {
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) {
                if (at + 4 > block.size()) {
                    return false;
                }
                const uint32_t length = U32(block, at);
                at += 4;
                if (length > 8 || at + length > block.size()) {
                    return false;
                }
                ids.emplace_back(block.begin() + long(at), block.begin() + long(at + length));
                at += length;
            }
        }
        if (at + 4 > block.size()) {
            return false;
        }
        const uint32_t length = U32(block, at);
        at += 4;
        // The check above keeps `at` within the block, so this subtraction cannot wrap, however
        // large the length.
        if (length > block.size() - at) {
            return false;
        }
        part.assign(block.begin() + long(at), block.begin() + long(at + length));
        return true;
    };
    // The flag alone does not prove a list: a block that fails to parse as one is read again from
    // its start as a bare part number.
    if (specific && parseFrom(0, image.identifiers, image.partNumber, true)) {
        return true;
    }
    return parseFrom(0, image.identifiers, image.partNumber, false);
}

std::vector<uint8_t> Decipher(const std::vector<uint8_t>& cipher, const AesBlock& key, const AesBlock& iv) {
    aes128_ctx context;
    aes128_set_decrypt_key(&context, key.data());
    std::vector<uint8_t> plain(cipher.size());
    for (size_t offset = 0; offset < cipher.size(); offset += kCipherPiece) {
        const size_t length = std::min<size_t>(kCipherPiece, cipher.size() - offset);
        // cbc_decrypt updates the vector in place, so each piece needs a fresh copy. A cipher text
        // of 0x2010 bytes makes pieces of 0x2000 and 0x10, both starting from `iv`. Its total size
        // must be a multiple of 16, as CBC works on whole blocks.
        AesBlock vector = iv;
        cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE,
                    vector.data(), length, plain.data() + offset, cipher.data() + offset);
    }
    return plain;
}

}  // namespace

std::optional<DecodedOfflineImage> DecodeOfflineImage(const ProbeVendorModel& probe, OfflineImageStore store,
                                                      const AesBlock& key, const AesBlock& iv) {
    const FlashReader flash(probe);
    const uint32_t base = store == OfflineImageStore::Flash ? kWholeImageBase : kMetaBase;
    const auto header = flash.Bytes(base, 16);
    if (!header) {
        return std::nullopt;
    }
    DecodedOfflineImage image;
    std::copy(header->begin(), header->end(), image.header.begin());
    const uint8_t flags = image.header[8];
    image.readProtect = (flags & 0x01) == 0;
    image.limitSet = (flags & 0x02) == 0;
    image.pageErase = (flags & 0x08) != 0;
    image.hasOptions = (flags & 0x10) != 0;
    image.secureOptions = (flags & 0x20) != 0;
    image.specificPartNo = (flags & 0x40) != 0;
    // Bit 7 of byte 8 is the low bit and bit 0 of byte 9 the high one, so 0x80 and 0x01 give 3.
    image.programSpeed = uint32_t(flags >> 7) | uint32_t(image.header[9] & 1) << 1;
    image.downloadLimit = U32(*header, 12);

    // File 0 in the header, the others in records behind it while "more follows" is set.
    std::vector<std::pair<uint32_t, uint32_t>> files{{U32(*header, 4), U32(*header, 0)}};
    uint32_t position = base + 16;
    // Each pair is address, then size. The mark stays in bit 0 of the address until the data is
    // read, and the limit ends a chain whose mark never clears.
    while ((files.back().first & 1) != 0) {
        if (files.size() >= kMostFiles) {
            return std::nullopt;
        }
        const auto size = flash.Word(position);
        const auto address = flash.Word(position + 4);
        if (!size || !address) {
            return std::nullopt;
        }
        files.emplace_back(*address, *size);
        position += 8;
    }

    // With one extra file in flash the records end at 0x08040018, so the block starts at
    // 0x08040020.
    image.partNoPosition = Align16(position);
    const auto block = flash.Bytes(image.partNoPosition, kPartNoBlockBytes);
    if (!block || !DecodePartNoBlock(*block, image.specificPartNo, image)) {
        return std::nullopt;
    }
    position = image.partNoPosition + kPartNoBlockBytes;
    if (image.hasOptions) {
        // Runs at least once: the header flag announces the first word, and bit 0 of each word's
        // address the next.
        for (bool more = true; more;) {
            if (image.optionWords.size() >= kMostOptionWords) {
                return std::nullopt;
            }
            const auto word = flash.Bytes(position, 8);
            if (!word) {
                return std::nullopt;
            }
            const uint32_t address = U32(*word, 0);
            more = (address & 1) != 0;
            DecodedOptionWord decoded;
            decoded.address = address & ~1u;
            std::copy(word->begin() + 4, word->end(), decoded.bytes.begin());
            image.optionWords.push_back(decoded);
            position += 8;
        }
    }

    position = store == OfflineImageStore::Flash ? Align16(position) : 0;
    for (const auto& [address, size] : files) {
        // Checked before the data is read. With at most 64 files, the cap also keeps `position`
        // from wrapping.
        if (size > kMostFileBytes) {
            return std::nullopt;
        }
        DecodedOfflineFile file;
        file.address = address & ~1u;
        file.size = size;
        file.position = position;
        if (store == OfflineImageStore::Flash) {
            auto data = flash.Bytes(position, size);
            if (!data) {
                return std::nullopt;
            }
            file.data = std::move(*data);
        } else {
            auto plain = Decipher(probe.ReadStorage(position, Align16(size)), key, iv);
            // Cuts the cipher padding: a file of 20 bytes is read as 32 and keeps its first 20.
            plain.resize(size);
            file.data = std::move(plain);
        }
        image.files.push_back(std::move(file));
        position = Align16(position + size);
    }
    return image;
}

}  // namespace qz::sim::testing
