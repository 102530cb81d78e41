// Reading an option-byte description (one XML file per chip series): which file a series uses,
// the block list, the architecture variants, and the register, bit-field and OTP elements.
// Every number read here is checked before it drives a copy, shift or index.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/optionbytes/option_model.h"

namespace qz::optionbytes {

using MessageFn = std::function<void(const std::string& text)>;

inline constexpr const char* kDescriptionFolder = "OptionBytesXML";
inline constexpr const char* kFallbackDescription = "QZ32S01.xml";
inline constexpr const char* kNoDescriptionMessage = "Cannot find the option bytes file.";
inline constexpr const char* kLengthInvalidMessage = "XML error: length value is invalid.";
inline constexpr const char* kWideFieldMessage = "暂不能显示选项字节中超过32bits的位域";
// A description larger than this is refused unread: the real ones are a few kilobytes.
inline constexpr uintmax_t kMaxDescriptionBytes = 4u << 20;

// The description's file name for a series code; `known` false for a code outside the table
// (the caller shows kNoDescriptionMessage and uses the fallback the name already is).
std::string DescriptionFileName(uint32_t seriesCode, std::string_view partNumber, bool* known = nullptr);
// The file in OptionBytesXML/ under the current directory, else beside the executable; the first
// of these when neither exists.
std::filesystem::path FindDescriptionFile(const std::string& fileName, const std::filesystem::path& exeDir);

// Text and attribute reads; a missing text or attribute reads as the empty string.
std::string ElementText(const tinyxml2::XMLElement* element);
std::string AttributeText(const tinyxml2::XMLElement* element, const char* name);
const tinyxml2::XMLElement* FindTopLevel(const tinyxml2::XMLDocument& doc, const char* name);
// The element's children by position.
std::vector<const tinyxml2::XMLElement*> ChildElements(const tinyxml2::XMLElement* element);

// A block's `hidden` attribute as a list of part numbers.
std::vector<std::string> ParseHiddenList(const std::string& text);

// What the block list reads from: the option image and, where the target has one, its OTP buffer.
struct BlockSources {
    std::span<const uint8_t> optionImage;
    const std::vector<uint8_t>* otpBuffer = nullptr;  // none: OTP-type blocks get no data
    int32_t otpSize = 0;
};
// Fills the model's blocks; false for a missing or empty list, or a length that does not fit
// (after kLengthInvalidMessage).
bool ReadOPBytesBlocks(const tinyxml2::XMLDocument& doc, OptionBytesModel& model, const BlockSources& sources,
                       const MessageFn& message);
// Selects the architecture variant (kNoArchitecture when none matches or there is no list);
// false when a condition names a field of a missing block.
bool ReadArchitectures(const tinyxml2::XMLDocument& doc, OptionBytesModel& model, uint32_t flashKB);
// The register-group elements, up to the OTP marker; none when an architecture is selected and no
// element carries its type.
std::optional<std::vector<const tinyxml2::XMLElement*>> RegisterGroups(const tinyxml2::XMLDocument& doc,
                                                                       uint8_t architecture);
// The OTP regions, when the OTP marker has at least one child.
std::vector<const tinyxml2::XMLElement*> OtpRegions(const tinyxml2::XMLDocument& doc, uint8_t architecture);
// The base address a group or region element names in its first attribute; none without one.
std::optional<uint32_t> GroupAddress(const tinyxml2::XMLElement* group);
std::string GroupAddressText(const tinyxml2::XMLElement* group);

// A register element: the record and its bit-field elements; none when a positional child is missing.
struct RegisterElement {
    OptionRegister reg;
    std::vector<const tinyxml2::XMLElement*> fields;
};
std::optional<RegisterElement> ReadRegisterElement(const tinyxml2::XMLElement* element, uint32_t blockAddress,
                                                   int32_t blockOrder);

enum class FieldStatus { Kept, Malformed, OutOfWord, BeyondFlash };
struct FieldElement {
    FieldStatus status = FieldStatus::Malformed;
    OptionBitField field;  // for Kept; its register copy is the caller's to set
};
// A bit field with its range text rewritten against `flashEnd`.
FieldElement ReadBitFieldElement(const tinyxml2::XMLElement* element, uint32_t flashEnd);

// Why the description `file` cannot be used as it stands, as an "XML error: ..." line naming the
// file and the element; none when it can. A file above kMaxDescriptionBytes; a register of width
// 0 or reaching past its block of `blockLength` bytes (none: no such block); a bit field of width
// 0 or reaching past its register.
std::optional<std::string> DescriptionFileError(const std::filesystem::path& file);
std::optional<std::string> RegisterPlacementError(const std::filesystem::path& file,
                                                  const OptionRegister& reg,
                                                  std::optional<int32_t> blockLength);
std::optional<std::string> FieldPlacementError(const std::filesystem::path& file, const OptionRegister& reg,
                                               const OptionBitField& field);

// An OTP group element and its line elements; none when malformed.
struct OtpGroupElement {
    OtpGroup group;
    std::string startText;
    std::string endText;
    std::vector<const tinyxml2::XMLElement*> lines;
};
std::optional<OtpGroupElement> ReadOtpGroupElement(const tinyxml2::XMLElement* element);
// An OTP line; none when malformed or its data length is negative or above `otpSize`.
std::optional<OtpLineItem> ReadOtpLineElement(const tinyxml2::XMLElement* element, const OtpGroup& group,
                                              int32_t otpSize);

}  // namespace qz::optionbytes
