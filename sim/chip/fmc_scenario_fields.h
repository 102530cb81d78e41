// Field readers shared by the flash controllers' scenario readers, which word their refusals alike.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/scenario/json_fields.h"

namespace qz::sim::fmcfields {

[[noreturn]] inline void Bad(const std::string& key) {
    throw std::invalid_argument("bad value of " + key);
}

// A JSON integer or a text such as "0x08000400" or "4660", neither negative nor above `max`.
inline uint64_t Number(const nlohmann::json& value, const std::string& key, uint64_t max) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!text.empty() && text[0] == '-') {
            Bad(key);
        }
    }
    const std::optional<uint64_t> n = UnsignedNumber(value);
    if (!n || *n > max) {
        Bad(key);
    }
    return *n;
}

inline bool Flag(const nlohmann::json& value, const std::string& key) {
    if (!value.is_boolean()) {
        Bad(key);
    }
    return value.get<bool>();
}

}  // namespace qz::sim::fmcfields
