// Text put between JSON quotes: quotes and backslashes escaped, control characters as spaces.
#pragma once

#include <string>

namespace qz::bench {

std::string JsonText(const std::string& text);

}  // namespace qz::bench
