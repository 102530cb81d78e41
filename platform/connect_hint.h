// The line both programs add when a connect over SWD found nothing answering: the RISC-V parts
// answer only on JTAG, and SWD is the default interface.
#pragma once

#include <string>
#include <string_view>

namespace qz::platform {

// `howToChoose` says how the program in use chooses JTAG (e.g. "choose it with 'si 0'").
std::string RiscVAnswersOnlyOnJtagLine(std::string_view howToChoose);

}  // namespace qz::platform
