/*
 * Turns an XML description of option bytes into blocks, registers, bit fields and OTP regions.
 * DescriptionFileName and FindDescriptionFile choose the file; ReadOPBytesBlocks stores the blocks
 * in the model, and ReadArchitectures needs them there to pick a variant. That variant steers
 * RegisterGroups and OtpRegions, whose elements the Read...Element functions take apart, mostly by
 * the position of the children and not by their names. The element pointers handed out belong to
 * the XMLDocument, which must stay alive and unchanged while they are used.
 */
#include "gui/optionbytes/description_reader.h"

#include <cstdio>
#include <system_error>

#include "gui/optionbytes/bit_functions.h"

namespace qz::optionbytes {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

struct SeriesFile {
    uint32_t code;
    const char* file;
};

// Several codes share one file, and the first match ends the search. Each code stands here once,
// so the order of the entries has no effect: 8, 9 and 10 all give QZ32S06.xml.
constexpr SeriesFile kSeriesFiles[] = {
    {0, "QZ32S01.xml"},  {1, "QZ32S01.xml"},  {2, "QZ32S01.xml"},  {3, "QZ32S01.xml"},  {4, "QZ32S02.xml"},
    {6, "QZ32S02.xml"},  {5, "QZ32S03.xml"},  {7, "QZ32S04.xml"},  {8, "QZ32S06.xml"},  {9, "QZ32S06.xml"},
    {10, "QZ32S06.xml"}, {11, "QZ32S07.xml"}, {12, "QZ32S08.xml"}, {31, "QZ32S08.xml"}, {13, "QZ32S09.xml"},
    {16, "QZ32S09.xml"}, {15, "QZ32S12.xml"}, {18, "QZ32S13.xml"}, {19, "QZ32S13.xml"}, {32, "QZ32S13.xml"},
    {33, "QZ32S13.xml"}, {20, "QZ32S14.xml"}, {21, "QZ32S15.xml"}, {22, "QZ32S24.xml"}, {23, "QZ32S16.xml"},
    {24, "QZ32S18.xml"}, {25, "QZ32S25.xml"}, {26, "QZ32S17.xml"}, {27, "QZ32S05.xml"}, {28, "QZ32S19.xml"},
    {29, "QZ32S20.xml"}, {30, "QZ32S21.xml"}, {34, "QZ32S23.xml"}, {35, "QZ32S23.xml"}, {36, "QZ32S22.xml"},
};
// Kept out of the table because the code alone does not settle the file; the part number decides.
constexpr uint32_t kTwoFileSeries = 44;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// A missing or empty type means an option block. Other text than "OTP" carries on the type of the
// block before, which is why the caller passes that in: after an OTP block, an unknown type is OTP
// again.
int32_t BlockType(const std::string& text, int32_t previous) {
    if (text.empty()) {
        return kOptionBlockType;
    }
    return text == "OTP" ? kOtpBlockType : previous;
}

// Subtracts instead of adding offset and length, so a huge length cannot overflow the sum. With
// size 16 and offset 8, a length of 8 fits and 9 does not.
bool FitsIn(int64_t offset, int64_t length, int64_t size) {
    return length >= 0 && offset >= 0 && length <= size - offset;
}

// Null gives null, so calls can be nested without a test in between, as OtpRegions does.
const XMLElement* NextElement(const XMLElement* element) {
    return element ? element->NextSiblingElement() : nullptr;
}

bool Named(const XMLElement* element, const char* name) {
    return element && std::string_view(element->Value() ? element->Value() : "") == name;
}

// Only the low byte of the type counts, the same cut ReadArchitectures makes when it sets the
// variant, so the two agree. An element without a type does not match, not even for architecture
// 0.
bool CarriesArchitecture(const XMLElement* element, uint8_t architecture) {
    const std::string type = AttributeText(element, "type");
    return !type.empty() && uint8_t(ReadHexWord(type) & 0xFF) == architecture;
}

// Looks only at top-level elements and leaves out the first one; the earliest match wins.
const XMLElement* ArchitectureElement(const XMLDocument& doc, uint8_t architecture) {
    for (const XMLElement* e = NextElement(doc.FirstChildElement()); e; e = e->NextSiblingElement()) {
        if (CarriesArchitecture(e, architecture)) {
            return e;
        }
    }
    return nullptr;
}

std::string FlashEndText(uint32_t flashEnd) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(flashEnd));
    return text;
}

}  // namespace

// An unknown code still gets a file name, the fallback. Only the known flag tells the difference,
// and a caller may pass null when it does not care.
std::string DescriptionFileName(uint32_t seriesCode, std::string_view partNumber, bool* known) {
    if (known) {
        *known = true;
    }
    for (const SeriesFile& entry : kSeriesFiles) {
        if (entry.code == seriesCode) {
            return entry.file;
        }
    }
    if (seriesCode == kTwoFileSeries) {
        // A part number without "QZ32S10" in it, an empty one included, gets QZ32S11.xml.
        return partNumber.find("QZ32S10") != std::string_view::npos ? "QZ32S10.xml" : "QZ32S11.xml";
    }
    if (known) {
        *known = false;
    }
    return kFallbackDescription;
}

// Tries the description folder under the current directory, then the one beside the program. If
// neither has the file, the first path is returned all the same, so a result is no proof that the
// file exists. The error_code overloads turn file system errors into "not found" where the others
// would throw.
std::filesystem::path FindDescriptionFile(const std::string& fileName, const std::filesystem::path& exeDir) {
    const std::filesystem::path inCurrent = std::filesystem::path(kDescriptionFolder) / fileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(inCurrent, error) || exeDir.empty()) {
        return inCurrent;
    }
    const std::filesystem::path besideProgram = exeDir / kDescriptionFolder / fileName;
    return std::filesystem::is_regular_file(besideProgram, error) ? besideProgram : inCurrent;
}

std::string ElementText(const XMLElement* element) {
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

// A missing attribute and an empty one look alike to the caller; BlockType and CarriesArchitecture
// build on that.
std::string AttributeText(const XMLElement* element, const char* name) {
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? text : "";
}

// A description has several elements side by side at the top and not one root, so the siblings of
// the first element are searched.
const XMLElement* FindTopLevel(const XMLDocument& doc, const char* name) {
    for (const XMLElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (Named(e, name)) {
            return e;
        }
    }
    return nullptr;
}

// Comments and loose text are left out, so the fixed positions used by the readers below count
// elements only.
std::vector<const XMLElement*> ChildElements(const XMLElement* element) {
    std::vector<const XMLElement*> children;
    for (const XMLElement* c = element ? element->FirstChildElement() : nullptr; c;
         c = c->NextSiblingElement()) {
        children.push_back(c);
    }
    return children;
}

// An entry is cut behind its first blank and keeps that blank: "A B,C" gives "A " and "C". An
// entry of blanks alone ends the list, so "A, ,B" gives just "A".
std::vector<std::string> ParseHiddenList(const std::string& text) {
    std::vector<std::string> list;
    const std::string all = Trim(text);
    size_t start = 0;
    // After a trailing comma start equals the size; that pass finds nothing to add and ends the
    // loop.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) {
            comma = all.size();
        }
        if (comma > start) {  // runs of commas count as one
            std::string entry = Trim(all.substr(start, comma - start));
            if (entry.empty()) {
                break;
            }
            const size_t blank = entry.find(' ');
            if (blank != std::string::npos) {
                entry.resize(blank + 1);
            }
            list.push_back(entry);
        }
        start = comma + 1;
    }
    return list;
}

// Option blocks lie one behind the other in the option image: lengths of 16 and 8 take bytes 0 to
// 15 and 16 to 23. The result is false when the list is missing or empty, without a message, and
// when a length does not fit. Blocks ahead of a bad one are already in the model by then, so after
// false its content is incomplete.
bool ReadOPBytesBlocks(const XMLDocument& doc, OptionBytesModel& model, const BlockSources& sources,
                       const MessageFn& message) {
    const XMLElement* list = FindTopLevel(doc, "OPBytesBlocks");
    if (!list || !list->FirstChildElement()) {
        return false;
    }
    const int64_t imageSize = int64_t(sources.optionImage.size());
    const bool otpBuffer = sources.otpBuffer != nullptr;
    // The smaller of the stated size and the real buffer size, so a length checked against it
    // cannot run past the buffer.
    const int64_t otpSize =
        std::min<int64_t>(sources.otpSize, otpBuffer ? int64_t(sources.otpBuffer->size()) : 0);
    int64_t offset = 0;
    int32_t type = kOptionBlockType;
    for (const XMLElement* child = list->FirstChildElement(); child; child = child->NextSiblingElement()) {
        OptionBlock block;
        block.baseAddress = ReadHexWord(AttributeText(child, "baseAddress"));
        const int64_t length = ReadSignedNumber(AttributeText(child, "length"), 10);
        type = BlockType(AttributeText(child, "type"), type);
        block.type = type;
        block.hidden = ParseHiddenList(AttributeText(child, "hidden"));
        const bool takesBytes = type == kOptionBlockType || otpBuffer;
        // This must be settled before the copies below, which form iterators from offset and
        // length without a check. An OTP block without a buffer needs only a length that is not
        // negative; it is stored without data and takes no bytes.
        const bool fits = type == kOptionBlockType ? FitsIn(offset, length, imageSize)
                                                   : length >= 0 && (!otpBuffer || length <= otpSize);
        if (!fits) {
            if (message) {
                message(kLengthInvalidMessage);
            }
            return false;
        }
        block.length = int32_t(length);
        if (type == kOptionBlockType) {
            block.data.emplace(sources.optionImage.begin() + offset,
                               sources.optionImage.begin() + offset + length);
            block.imageOffset = uint32_t(offset);
        } else if (otpBuffer) {
            block.data.emplace(sources.otpBuffer->begin(), sources.otpBuffer->begin() + length);
        }
        if (takesBytes) {
            offset += length;
        }
        model.StoreBlock(block);
    }
    return true;
}

// Takes the first variant, in document order, whose conditions all hold. True with kNoArchitecture
// still set means there is no list or nothing matched. False means that the bits of an FB_MODE
// condition could not be had from the model's blocks, so ReadOPBytesBlocks has to run first.
bool ReadArchitectures(const XMLDocument& doc, OptionBytesModel& model, uint32_t flashKB) {
    model.SetArchitectureType(kNoArchitecture);
    const XMLElement* list = FindTopLevel(doc, "Architectures");
    if (!list) {
        return true;
    }
    for (const XMLElement* variant = list->FirstChildElement(); variant;
         variant = variant->NextSiblingElement()) {
        bool any = false;
        bool all = true;
        for (const XMLElement* c = variant->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const std::string key = AttributeText(c, "key");
            const uint32_t wanted = ReadHexWord(AttributeText(c, "value"));
            // Stays empty for a key other than the two below, and an empty value makes the variant
            // fail.
            std::optional<uint32_t> actual;
            if (key == "FB_MODE") {
                actual = model.GetBlockBits(
                    ReadHexWord(AttributeText(c, "baseAddress")), ReadHexWord(AttributeText(c, "byteOffset")),
                    ReadHexWord(AttributeText(c, "bitOffset")), ReadHexWord(AttributeText(c, "bitWidth")));
                if (!actual) {
                    return false;
                }
            } else if (key == "FlashSize") {
                actual = flashKB;
            }
            any = true;
            all = all && actual && *actual == wanted;
        }
        // The first flag keeps a variant without conditions from matching, since "all" starts out
        // true.
        if (any && all) {
            model.SetArchitectureType(uint8_t(ReadHexWord(AttributeText(variant, "type")) & 0xFF));
            return true;
        }
    }
    return true;
}

// Without a variant the groups are top-level elements, from the second on; with one they are the
// children of the element that carries it. No value means that no element carries the variant,
// while an empty list means that there are simply no groups. The walk stops at OTPBytesBlocks,
// because the elements behind it are for OtpRegions.
std::optional<std::vector<const XMLElement*>> RegisterGroups(const XMLDocument& doc, uint8_t architecture) {
    const XMLElement* first = nullptr;
    if (architecture == kNoArchitecture) {
        first = NextElement(doc.FirstChildElement());
    } else {
        const XMLElement* carrier = ArchitectureElement(doc, architecture);
        if (!carrier) {
            return std::nullopt;
        }
        first = carrier->FirstChildElement();
    }
    std::vector<const XMLElement*> groups;
    for (const XMLElement* e = first; e && !Named(e, "OTPBytesBlocks"); e = e->NextSiblingElement()) {
        // Without a variant, the variant list and the variants' own elements are no groups.
        if (architecture == kNoArchitecture &&
            (Named(e, "Architectures") || !AttributeText(e, "type").empty())) {
            continue;
        }
        groups.push_back(e);
    }
    return groups;
}

std::vector<const XMLElement*> OtpRegions(const XMLDocument& doc, uint8_t architecture) {
    const XMLElement* marker = FindTopLevel(doc, "OTPBytesBlocks");
    // A marker without children means no OTP regions, whichever variant is set.
    if (!marker || !marker->FirstChildElement()) {
        return {};
    }
    const XMLElement* first = NextElement(marker);
    if (architecture != kNoArchitecture) {
        // Goes two elements past the variant's own: in the order variant, marker, region, reading
        // starts at the region. If no element carries the variant, the nested calls give null and
        // the result is empty.
        first = NextElement(NextElement(ArchitectureElement(doc, architecture)));
    }
    std::vector<const XMLElement*> regions;
    for (const XMLElement* e = first; e; e = e->NextSiblingElement()) {
        regions.push_back(e);
    }
    return regions;
}

// Takes the first attribute whatever its name, so the order of attributes in the description
// matters.
std::optional<uint32_t> GroupAddress(const XMLElement* group) {
    const XMLAttribute* first = group ? group->FirstAttribute() : nullptr;
    if (!first) {
        return std::nullopt;
    }
    return ReadHexWord(first->Value() ? first->Value() : "");
}

std::string GroupAddressText(const XMLElement* group) {
    const XMLAttribute* first = group ? group->FirstAttribute() : nullptr;
    return first && first->Value() ? first->Value() : "";
}

// Expects five fixed children, an optional "reset", then the marker and the element that holds the
// bit fields. The fields are returned as elements, still to be read by ReadBitFieldElement.
std::optional<RegisterElement> ReadRegisterElement(const XMLElement* element, uint32_t blockAddress,
                                                   int32_t blockOrder) {
    const std::vector<const XMLElement*> c = ChildElements(element);
    constexpr size_t kFixed = 5;  // name, spare, offset, width, access
    if (c.size() < kFixed + 2) {
        return std::nullopt;
    }
    RegisterElement result;
    OptionRegister& reg = result.reg;
    reg.name = ElementText(c[0]);
    reg.blockAddress = blockAddress;
    reg.offsetText = ElementText(c[2]);
    reg.widthText = ElementText(c[3]);
    reg.readOnly = Named(c[4], "access") && ElementText(c[4]) == "read";
    reg.blockOrder = blockOrder;
    size_t next = kFixed;
    if (Named(c[next], "reset")) {
        reg.resetText = ElementText(c[next]);
        ++next;
    }
    // Counted again because a reset uses up one place: seven children are enough without it, but
    // with it eight are needed.
    if (c.size() < next + 2) {
        return std::nullopt;
    }
    reg.markerText = ElementText(c[next]);
    // Other text than "FFFF", an empty one included, marks the register as derived.
    reg.derived = reg.markerText != "FFFF";
    result.fields = ChildElements(c[next + 1]);
    return result;
}

// With fewer than five children the result comes back as constructed. Otherwise the status tells
// the caller whether the field is usable, and the texts read so far are filled in either way.
FieldElement ReadBitFieldElement(const XMLElement* element, uint32_t flashEnd) {
    FieldElement result;
    const std::vector<const XMLElement*> c = ChildElements(element);
    if (c.size() < 5) {
        return result;
    }
    OptionBitField& field = result.field;
    field.name = ElementText(c[0]);
    field.rangeText = ElementText(c[1]);
    field.description = ElementText(c[2]);
    field.offsetText = ElementText(c[3]);
    field.widthText = ElementText(c[4]);
    const size_t tilde = field.rangeText.rfind('~');
    if (tilde != std::string::npos) {
        // Only the start of the range decides, and a start equal to flashEnd already counts as
        // beyond. This is tested before offset and width, so BeyondFlash wins over OutOfWord.
        if (ReadHexWord(field.rangeText.substr(0, tilde)) >= flashEnd) {
            result.status = FieldStatus::BeyondFlash;
            return result;
        }
        // A range left open is closed with the end of flash: with flashEnd 0x0801FFFF,
        // "0x08000000~" becomes "0x08000000~0x0801FFFF".
        if (tilde + 1 == field.rangeText.size()) {
            field.rangeText += FlashEndText(flashEnd);
        }
    }
    const int64_t offset = ReadSignedNumber(field.offsetText, 10);
    const int64_t width = ReadSignedNumber(field.widthText, 10);
    // Compared without adding: a number too large for its type saturates, and a sum would overflow.
    constexpr int64_t kWordBits = 32;
    // At offset 30 a width of 2 is kept and 3 is out of the word. Width 0 passes here;
    // FieldPlacementError reports it.
    result.status = offset < 0 || width < 0 || offset > kWordBits || width > kWordBits - offset
                        ? FieldStatus::OutOfWord
                        : FieldStatus::Kept;
    return result;
}

namespace {

std::string XmlError(const std::filesystem::path& file, const std::string& what) {
    return "XML error: " + file.filename().string() + ": " + what;
}

}  // namespace

// A size that cannot be read, as for a missing file, gives no error text, so an empty result says
// nothing about whether the file is there.
std::optional<std::string> DescriptionFileError(const std::filesystem::path& file) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > kMaxDescriptionBytes) {
        return XmlError(file, "the file holds " + std::to_string(size) + " bytes, more than " +
                                  std::to_string(kMaxDescriptionBytes) + ".");
    }
    return std::nullopt;
}

std::optional<std::string> RegisterPlacementError(const std::filesystem::path& file,
                                                  const OptionRegister& reg,
                                                  std::optional<int32_t> blockLength) {
    const std::string element = "register " + reg.name;
    if (reg.Width() == 0) {
        return XmlError(file, element + " has width 0.");
    }
    // Counted in bits and in 64 bits, so a large offset times 8 does not wrap. Offset 4 with width
    // 32 ends at bit 64, which fits a block of 8 bytes but not one of 7. An absent block length is
    // reported as outside, with 0 bytes in the text.
    const uint64_t end = uint64_t{reg.Offset()} * 8 + reg.Width();
    if (!blockLength || end > uint64_t(std::max(*blockLength, 0)) * 8) {
        return XmlError(file, element + " (offset " + reg.offsetText + ", width " + reg.widthText +
                                  " bits) lies outside its block at " + HexText(reg.blockAddress) + " of " +
                                  std::to_string(blockLength.value_or(0)) + " bytes.");
    }
    return std::nullopt;
}

std::optional<std::string> FieldPlacementError(const std::filesystem::path& file, const OptionRegister& reg,
                                               const OptionBitField& field) {
    const std::string element = "bit field " + field.name + " of register " + reg.name;
    if (field.Width() == 0) {
        return XmlError(file, element + " has width 0.");
    }
    // The widths are compared first, so the subtraction cannot go below zero. In a 16-bit register
    // an 8-bit field fits at offset 8 but not at 9. Width 0 has already returned, which keeps the
    // "- 1" in the message valid.
    if (field.Width() > reg.Width() || field.Offset() > reg.Width() - field.Width()) {
        return XmlError(file, element + " (bits " + field.offsetText + " to " +
                                  std::to_string(uint64_t{field.Offset()} + field.Width() - 1) + ", width " +
                                  field.widthText + ") lies outside the register's " +
                                  std::to_string(reg.Width()) + " bits.");
    }
    return std::nullopt;
}

// Nine children are needed, taken by position; the second is not read. The line elements are
// returned unread, for ReadOtpLineElement to take together with this group.
std::optional<OtpGroupElement> ReadOtpGroupElement(const XMLElement* element) {
    const std::vector<const XMLElement*> c = ChildElements(element);
    if (c.size() < 9) {
        return std::nullopt;
    }
    OtpGroupElement result;
    OtpGroup& group = result.group;
    group.name = ElementText(c[0]);
    group.spare1 = ReadHexWord(ElementText(c[2]));
    group.spare2 = ReadHexWord(ElementText(c[3]));
    group.lockAreaAddress = ReadHexWord(ElementText(c[4]));
    group.spareText = ElementText(c[5]);
    result.startText = ElementText(c[6]);
    result.endText = ElementText(c[7]);
    group.startAddress = ReadHexWord(result.startText);
    group.endAddress = ReadHexWord(result.endText);
    result.lines = ChildElements(c[8]);
    return result;
}

std::optional<OtpLineItem> ReadOtpLineElement(const XMLElement* element, const OtpGroup& group,
                                              int32_t otpSize) {
    const std::vector<const XMLElement*> c = ChildElements(element);
    if (c.size() < 9) {
        return std::nullopt;
    }
    OtpLineItem line;
    line.name = ElementText(c[0]);
    line.startAddress = ReadHexWord(ElementText(c[2]));
    line.endAddress = ReadHexWord(ElementText(c[3]));
    line.lockableText = ElementText(c[4]);
    // Read in base 16, unlike the block lengths in ReadOPBytesBlocks: "20" means 32 bytes here. A
    // length below 0 or above otpSize rejects the whole line, so the cast to int32_t further down
    // loses nothing.
    const int64_t length = ReadSignedNumber(ElementText(c[5]), 16);
    if (length < 0 || length > otpSize) {
        return std::nullopt;
    }
    line.dataLength = int32_t(length);
    line.dataLengthText = ElementText(c[5]);
    line.lockOffset = ReadHexWord(ElementText(c[6]));
    line.lockWidthBits = ReadHexWord(ElementText(c[7]));
    line.lockedValue = ReadHexWord(ElementText(c[8]));
    line.group = group;
    return line;
}

}  // namespace qz::optionbytes
