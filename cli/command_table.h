// The command words and their codes, in the order the lookup compares them.
#pragma once

#include <string_view>

namespace qz::cli {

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

// Code of a command line: kEmptyLine for an empty line or blanks only; otherwise the code of its
// first word (up to a blank; a tab belongs to the word), compared without regard to letter case,
// or kUnknownCommand. Leading blanks are skipped.
int LookupCommand(std::string_view line);

// Commands that run without a probe connection.
bool IsFreeCommand(int code);

}  // namespace qz::cli
