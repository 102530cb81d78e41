/*
 * Wraps the caller's instruction in a fixed hint and adds the full stop.
 */
#include "platform/connect_hint.h"

namespace qz::platform {

std::string RiscVAnswersOnlyOnJtagLine(std::string_view howToChoose) {
    return "Nothing answered on SWD. The RISC-V parts answer only on JTAG: " + std::string(howToChoose) + ".";
}

}  // namespace qz::platform
