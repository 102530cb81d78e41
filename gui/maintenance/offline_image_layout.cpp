/*
 * Turns the chosen files, option records and part number into a complete plan of the offline
 * image. PlanOfflineImage takes the header, part-number fields and option words from the builders
 * before it, then derives positions and lengths by adding up their sizes. OfflineImageDoesNotFit
 * judges the finished plan, so it has to run before the plan's 32-bit positions are used. Nothing
 * is kept between calls.
 */
#include "gui/maintenance/offline_image_layout.h"

#include <algorithm>

namespace qz::maintenance {

namespace {

// Kept in bit 0 of an address, so the address proper has to be even for the mark to be told apart.
constexpr uint32_t kMoreFollows = 1;
constexpr int32_t kSecureOptionSeries = 21;

uint64_t Align16(uint64_t position) {
    return (position + 15) & ~uint64_t{15};
}

void PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(value >> (8 * i));
    }
}

std::vector<uint8_t> U32Field(uint32_t value) {
    std::vector<uint8_t> field(4);
    PutU32(field.data(), value);
    return field;
}

uint8_t SetBit(uint8_t byte, int bit, bool on) {
    return on ? uint8_t(byte | (1u << bit)) : uint8_t(byte & ~(1u << bit));
}

// Bit 7 of the first option record's second byte, on the series whose probe reads it.
bool SecureOptionFlag(const OfflineImageOptions& options,
                      const std::map<uint32_t, OfflineOptionRecord>& optionData) {
    if (optionData.empty() || options.SeriesCode != kSecureOptionSeries) {
        return false;
    }
    const auto& first = optionData.begin()->second.Data;
    return first.size() > 1 && (first[1] & 0x80) != 0;
}

}  // namespace

OfflineHeaderBytes BuildOfflineHeader(const OfflineImageOptions& options,
                                      const std::map<int32_t, DownloadFileEntry>& files,
                                      const std::map<uint32_t, OfflineOptionRecord>& optionData) {
    OfflineHeaderBytes header;
    // Starting from 0xFF leaves what no option touches at 1: bit 2 of byte 8, bits 1 to 7 of byte
    // 9, bytes 10 and 11, and the first eight bytes when there are no files.
    header.fill(0xFF);
    if (!files.empty()) {
        const DownloadFileEntry& first = files.begin()->second;
        PutU32(&header[0], first.Size);
        PutU32(&header[4], first.Address | (files.size() > 1 ? kMoreFollows : 0));
    }
    // Bits 0 and 1 are inverted: 1 means no read protection and no download limit. Default options
    // with one file and no option records give 0x87: bits 0 to 2, and bit 7 from ProgramSpeed 3.
    uint8_t flags = header[8];
    flags = SetBit(flags, 0, options.OfflineReadProtect == 0);
    flags = SetBit(flags, 1, options.OfflineDownloadLimitFlag == 0);
    flags = SetBit(flags, 3, (options.OffLineLoaderEraseOption & 1) != 0);
    flags = SetBit(flags, 4, !optionData.empty());
    flags = SetBit(flags, 5, SecureOptionFlag(options, optionData));
    flags = SetBit(flags, 6, (options.SpecificPartNo & 1) != 0);
    flags = SetBit(flags, 7, (options.ProgramSpeed & 1) != 0);
    header[8] = flags;
    header[9] = SetBit(header[9], 0, (options.ProgramSpeed & 2) != 0);
    PutU32(&header[12],
           options.OfflineDownloadLimitFlag != 0 ? uint32_t(options.OfflineDownloadLimitValue) : 0xFFFFFFFFu);
    return header;
}

std::vector<std::vector<uint8_t>> PartNoBlockFields(const std::vector<uint8_t>& identifierList,
                                                    const std::string& partNumber) {
    std::vector<std::vector<uint8_t>> fields;
    // The list is a count, then per text its length and characters: split it into those fields.
    size_t at = 0;
    auto takeU32 = [&](uint32_t& value) {
        if (at + 4 > identifierList.size()) {
            return false;
        }
        value = uint32_t(identifierList[at]) | uint32_t(identifierList[at + 1]) << 8 |
                uint32_t(identifierList[at + 2]) << 16 | uint32_t(identifierList[at + 3]) << 24;
        fields.emplace_back(identifierList.begin() + long(at), identifierList.begin() + long(at + 4));
        at += 4;
        return true;
    };
    uint32_t count = 0;
    if (takeU32(count)) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            // `at` never passes the end of the list, so the subtraction cannot wrap; a length
            // reaching beyond the list ends the split.
            if (!takeU32(length) || length > identifierList.size() - at) {
                break;
            }
            fields.emplace_back(identifierList.begin() + long(at),
                                identifierList.begin() + long(at + length));
            at += length;
        }
    }
    fields.push_back(U32Field(uint32_t(partNumber.size())));
    fields.emplace_back(partNumber.begin(), partNumber.end());
    return fields;
}

std::vector<OfflineOptionWord> OfflineOptionWords(const std::map<uint32_t, OfflineOptionRecord>& optionData) {
    std::vector<OfflineOptionWord> words;
    for (const auto& [base, record] : optionData) {
        for (uint32_t offset = 0; offset < record.Length; offset += 4) {
            OfflineOptionWord word;
            word.address = record.BaseAddress + offset;
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t at = offset + i;
                // A record of Length 6 gives two words, the second holding bytes 4 and 5 and then
                // 0xFF twice. Data shorter than Length is filled the same way.
                word.data[i] = at < record.Length && at < record.Data.size() ? record.Data[at] : 0xFF;
            }
            words.push_back(word);
        }
    }
    // Marked only once the list is whole, since the chain runs on across records. The bound leaves
    // the last word unmarked and does not wrap on an empty list.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        words[i].address |= kMoreFollows;
    }
    return words;
}

OfflineImagePlan PlanOfflineImage(OfflineLayout layout, const OfflineImageOptions& options,
                                  const std::map<int32_t, DownloadFileEntry>& files,
                                  const std::map<uint32_t, OfflineOptionRecord>& optionData,
                                  const std::vector<uint8_t>& identifierList, const std::string& partNumber) {
    OfflineImagePlan plan;
    plan.layout = layout;
    plan.base = layout == OfflineLayout::WholeImageInFlash ? kOfflineImageBase : kOfflineMetaBase;
    plan.header = BuildOfflineHeader(options, files, optionData);

    size_t index = 0;
    for (const auto& [key, file] : files) {
        // The first file is described in the header and gets no record. The increment makes
        // `index` a one-based place: of three files, the second (2 < 3) is marked as followed, the
        // third is not.
        if (index++ == 0) {
            continue;
        }
        std::array<uint8_t, kOfflineRecordBytes> record{};
        PutU32(&record[0], file.Size);
        PutU32(&record[4], file.Address | (index < files.size() ? kMoreFollows : 0));
        plan.records.push_back(record);
    }

    // With three files and two option words, the part-number block lies at offset 0x20, the option
    // words at 0x120, the descriptive part ends at 0x130, and layout A's first data goes to
    // 0x08040130.
    const uint64_t afterRecords = kOfflineHeaderBytes + uint64_t{kOfflineRecordBytes} * plan.records.size();
    const uint64_t partNoOffset = Align16(afterRecords);
    plan.partNoPosition = plan.base + uint32_t(partNoOffset);
    plan.partNoFields = PartNoBlockFields(identifierList, partNumber);
    for (const auto& field : plan.partNoFields) {
        plan.partNoContentBytes += field.size();
    }

    const uint64_t optionOffset = partNoOffset + kOfflinePartNoBlockBytes;
    plan.optionPosition = plan.base + uint32_t(optionOffset);
    plan.optionWords = OfflineOptionWords(optionData);
    plan.descriptiveLength = optionOffset + uint64_t{kOfflineOptionWordBytes} * plan.optionWords.size();

    // A: the data follows the option words in flash; B: it starts at storage address 0.
    uint64_t position =
        layout == OfflineLayout::WholeImageInFlash ? plan.base + Align16(plan.descriptiveLength) : 0;
    for (const auto& [key, file] : files) {
        plan.filePositions.push_back(uint32_t(position));
        // The rounding leaves room for enciphered data, which grows to whole 16-byte blocks.
        // Summing in 64 bits keeps an oversized total visible to the fit check.
        position = Align16(position + file.Size);
    }
    if (layout == OfflineLayout::WholeImageInFlash) {
        plan.imageLength = position - plan.base;
    } else {
        plan.fileDataLength = position;
    }
    return plan;
}

std::optional<std::string> OfflineImageDoesNotFit(const OfflineImagePlan& plan, uint32_t probeFlashEnd,
                                                  int32_t probeKind,
                                                  const std::map<uint32_t, OfflineOptionRecord>& optionData) {
    if (plan.partNoContentBytes > kOfflinePartNoBlockBytes) {
        return kOfflineImageTooBig;
    }
    if (plan.layout == OfflineLayout::WholeImageInFlash) {
        // The image's end is exclusive and probeFlashEnd inclusive, hence the + 1: a flash end of
        // 0x0807FFFF allows exactly 0x40000 bytes from the base.
        if (plan.base + plan.imageLength > uint64_t{probeFlashEnd} + 1) {
            return kOfflineImageTooBig;
        }
        return std::nullopt;
    }
    if (plan.base + plan.descriptiveLength > kOfflineMetaLimit) {
        return kOfflineImageTooBig;
    }
    // Signed, so that large option records push the limit below zero and refuse the image instead
    // of wrapping to a huge allowance. One 16-byte record lowers 0xBFF80 to 0xBFF60.
    int64_t storage = kLargeOfflineStorage;
    if (probeKind != 6) {
        storage = kOfflineStorage;
        for (const auto& [base, record] : optionData) {
            storage -= 2 * int64_t{record.Length};
        }
    }
    if (int64_t(plan.fileDataLength) > storage) {
        return kOfflineImageTooBig;
    }
    return std::nullopt;
}

}  // namespace qz::maintenance
