// Small readers for the fields of scenario JSON, shared by the scenario parser and the readers
// of the chip's and the debug side's scenario keys. Each caller words its own errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace qz::sim {

// The whole of `text` as a number in C notation ("0x1F", "31", "037"); nothing when the text is
// empty, holds more than the number, or the number does not fit 64 bits. As with strtoull, a
// leading '-' negates modulo 2^64: a caller that refuses negative texts checks for it.
inline std::optional<uint64_t> NumberFromText(const std::string& text) {
    size_t used = 0;
    uint64_t n = 0;
    try {
        n = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size()) {
        return std::nullopt;
    }
    return n;
}

// A JSON integer that is not negative, or a text that NumberFromText reads; nothing otherwise.
inline std::optional<uint64_t> UnsignedNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0)) {
        return value.get<uint64_t>();
    }
    if (value.is_string()) {
        return NumberFromText(value.get<std::string>());
    }
    return std::nullopt;
}

// One entry of the table of names a field may take.
template <typename Value>
struct NamedValue {
    const char* name;
    Value value;
};

// The value `name` stands for in `table`; nothing when the table does not hold it.
template <typename Value, size_t N>
std::optional<Value> FindNamed(const std::string& name, const NamedValue<Value> (&table)[N]) {
    for (const NamedValue<Value>& entry : table) {
        if (name == entry.name) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// The same, throwing std::invalid_argument with `refusal` when the table does not hold `name`.
template <typename Value, size_t N>
Value NamedOrRefuse(const std::string& name, const NamedValue<Value> (&table)[N], const char* refusal) {
    if (const std::optional<Value> value = FindNamed(name, table)) {
        return *value;
    }
    throw std::invalid_argument(refusal);
}

}  // namespace qz::sim
