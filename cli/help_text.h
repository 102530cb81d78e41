// The text of the `?` command.
#pragma once

#include <string>

namespace qz::cli {

// Every line ends in "\n"; blanks, column widths and capitals are part of the text.
const std::string& HelpText();

}  // namespace qz::cli
