#include "cli/command_table.h"

#include <array>
#include <cctype>
#include <string>

namespace qz::cli {
namespace {

struct CommandWord {
    std::string_view word;
    int code;
};

// 39 words for 36 commands; `reset`/`r`, `g`/`go` and `h`/`halt` share a code.
constexpr std::array<CommandWord, 39> kCommandWords{{
    {"?", kHelp},
    {"connect", kConnect},
    {"mem", kMem},
    {"mem8", kMem8},
    {"mem16", kMem16},
    {"mem32", kMem32},
    {"w1", kW1},
    {"w2", kW2},
    {"w4", kW4},
    {"erase", kErase},
    {"cmp", kCmp},
    {"reset", kReset},
    {"r", kReset},
    {"g", kGo},
    {"go", kGo},
    {"h", kHalt},
    {"halt", kHalt},
    {"step", kStep},
    {"load", kLoad},
    {"savebin", kSaveBin},
    {"setpc", kSetPc},
    {"setrdp", kSetRdp},
    {"readap", kReadAp},
    {"writeap", kWriteAp},
    {"readdp", kReadDp},
    {"writedp", kWriteDp},
    {"setapsel", kSetApSel},
    {"si", kSi},
    {"sleep", kSleep},
    {"q", kQuit},
    {"sd", kSd},
    {"selectjtagdevice", kSelectJtagDevice},
    {"writeir", kWriteIr},
    {"writereaddr", kWriteReadDr},
    {"c", kChangeProbe},
    {"readopt", kReadOpt},
    {"setopt", kSetOpt},
    {"readotp", kReadOtp},
    {"writeotp", kWriteOtp},
}};

}  // namespace

int LookupCommand(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return kEmptyLine;
    std::string_view rest = line.substr(first);
    std::string word(rest.substr(0, rest.find(' ')));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const CommandWord& entry : kCommandWords) {
        if (entry.word == word)
            return entry.code;
    }
    return kUnknownCommand;
}

bool IsFreeCommand(int code) {
    return code == kHelp || code == kConnect || code == kQuit || code == kChangeProbe;
}

}  // namespace qz::cli
