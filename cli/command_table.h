// The console commands as table rows: one row per command with its words, code, the words its
// line keeps, the frame it passes, its handler and its syntax text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::cli {

class CommandRunner;

enum CommandCode : int {
    kUnknownCommand = 0,
    kEmptyLine = 1,
    kHelp = 2,
    kConnect = 3,
    kMem = 4,
    kMem8 = 5,
    kMem16 = 6,
    kMem32 = 7,
    kW1 = 8,
    kW2 = 9,
    kW4 = 10,
    kErase = 11,
    kCmp = 12,
    kReset = 13,
    kGo = 14,
    kHalt = 15,
    kStep = 16,
    kLoad = 17,
    kSaveBin = 18,
    kSetPc = 19,
    kSetRdp = 20,
    kReadAp = 21,
    kWriteAp = 22,
    kReadDp = 23,
    kWriteDp = 24,
    kSetApSel = 25,
    kSi = 26,
    kSleep = 27,
    kQuit = 28,
    kSd = 29,
    kSelectJtagDevice = 30,
    kWriteIr = 31,
    kWriteReadDr = 32,
    kChangeProbe = 33,
    kReadOpt = 34,
    kSetOpt = 35,
    kReadOtp = 36,
    kWriteOtp = 37,
};

// How much of the frame a command passes before its handler runs.
enum class CommandFrame : uint8_t {
    Bare,       // `?`: no argument split, no connection or sharing check
    NoProbe,    // `c`, `q`: run without a connection and without the sharing request
    Sharing,    // `connect`: runs without a connection, after the sharing request
    Connected,  // every other command: needs a connection, then the sharing request
};

// The words a line of a command without arguments keeps (what follows is ignored).
inline constexpr size_t kAnyWords = 64;

using CommandWords = std::vector<std::string>;
// A handler gets the line's words (word 0 the command word; one empty word more when the line had
// more words than the row keeps) and the command's code.
using CommandHandler = bool (*)(CommandRunner& runner, const CommandWords& words, int code);

struct CommandRow {
    std::string_view word;
    std::string_view alias;  // a second spelling, or empty
    int code;
    size_t maxWords;  // most words the line keeps, the command word included
    CommandFrame frame;
    CommandHandler handler;   // null for `q`, which the frame answers
    std::string_view syntax;  // the refusal of wrong arguments; empty where the handler words it
};

// Every command, in the order the lookup compares the words.
std::span<const CommandRow> CommandRows();
// The row of a code, or null.
const CommandRow* FindCommand(int code);

// Code of a command line: kEmptyLine for an empty line or blanks only; otherwise the code of its
// first word (up to a blank; a tab belongs to the word), compared without regard to letter case,
// or kUnknownCommand. Leading blanks are skipped.
int LookupCommand(std::string_view line);

// Commands that run without a probe connection.
bool IsFreeCommand(int code);

}  // namespace qz::cli
