/*
 * Maps the text of a console line to a command code and the code to the row that says how to run
 * it. LookupCommand takes the first word of a line and returns a code; CommandRunner::Execute
 * hands that code to FindCommand and reads the frame, the word limit and the handler from the row.
 * All lookups scan the one static table, so a new command needs a unique code, a row here and a
 * handler. The handlers hold almost no logic: they pass the words, and the code where one method
 * serves several commands, on to CommandRunner.
 */
#include "cli/command_table.h"

#include <array>
#include <cctype>
#include <string>

#include "cli/command_runner.h"
#include "cli/help_text.h"

namespace qz::cli {

// 36 rows for 39 words; `reset`/`r`, `g`/`go` and `h`/`halt` share a row. The handlers are
// small adapters onto CommandRunner's members (this function is its friend).
std::span<const CommandRow> CommandRows() {
    using F = CommandFrame;
    using R = CommandRunner;
    using W = CommandWords;
    // Built once, on the first call, and kept until the program ends, so the row pointers from
    // FindCommand and the span stay valid. The array size must equal the number of rows: one row
    // too many does not compile, but one too few leaves a zeroed row whose code 0 equals
    // kUnknownCommand, which FindCommand would then return as a real row. The lambdas capture
    // nothing, since only then do they convert to the plain function pointer in CommandRow. Words
    // and aliases must be in lower case, because LookupCommand lowers the typed word before
    // comparing.
    static const std::array<CommandRow, 36> kRows{{
        {"?", "", kHelp, kAnyWords, F::Bare,
         [](R& r, const W&, int) {
             // Writes to the runner's private output directly, which compiles only because the
             // lambda stands inside the befriended function. Its frame is Bare, so it gets an
             // empty word list and must not index it.
             r.out_.Write(HelpText());
             return true;
         },
         ""},
        {"connect", "", kConnect, kAnyWords, F::Sharing, [](R& r, const W&, int) { return r.Connect(); }, ""},
        {"mem", "", kMem, 4, F::Connected, [](R& r, const W& w, int c) { return r.ReadMemory(w, c); },
         "Please check the commamd parameters. Syntax: mem <Addr>, <NumBytes>\n"},
        {"mem8", "", kMem8, 4, F::Connected, [](R& r, const W& w, int c) { return r.ReadMemory(w, c); },
         "Please check the commamd parameters. Syntax: mem8 <Addr>, <NumBytes>\n"},
        {"mem16", "", kMem16, 4, F::Connected, [](R& r, const W& w, int c) { return r.ReadMemory(w, c); },
         "Please check the commamd parameters. Syntax: mem16 <Addr>, <NumItems>\n"},
        {"mem32", "", kMem32, 4, F::Connected, [](R& r, const W& w, int c) { return r.ReadMemory(w, c); },
         "Please check the commamd parameters. Syntax: mem32 <Addr>, <NumItems>\n"},
        {"w1", "", kW1, 4, F::Connected, [](R& r, const W& w, int c) { return r.WriteMemory(w, c); },
         "Please check the commamd parameters. Syntax: w1 <Addr>, <Data>\n"},
        {"w2", "", kW2, 4, F::Connected, [](R& r, const W& w, int c) { return r.WriteMemory(w, c); },
         "Please check the commamd parameters. Syntax: w2 <Addr>, <Data>\n"},
        {"w4", "", kW4, 4, F::Connected, [](R& r, const W& w, int c) { return r.WriteMemory(w, c); },
         "Please check the commamd parameters. Syntax: w4 <Addr>, <Data>\n"},
        {"erase", "", kErase, kAnyWords, F::Connected, [](R& r, const W&, int) { return r.Erase(); }, ""},
        {"cmp", "", kCmp, 5, F::Connected, [](R& r, const W& w, int) { return r.CompareBits(w); },
         "Please check the commamd parameters. Syntax: cmp <Addr>, <StartIndex>, <EndIndex>, <Value>\n"},
        {"reset", "r", kReset, kAnyWords, F::Connected, [](R& r, const W&, int) { return r.ResetCpu(); }, ""},
        {"g", "go", kGo, kAnyWords, F::Connected, [](R& r, const W&, int) { return r.RunCpu(); }, ""},
        {"h", "halt", kHalt, kAnyWords, F::Connected, [](R& r, const W&, int) { return r.HaltOrStep(false); },
         ""},
        {"step", "", kStep, kAnyWords, F::Connected, [](R& r, const W&, int) { return r.HaltOrStep(true); },
         ""},
        {"load", "", kLoad, 4, F::Connected, [](R& r, const W& w, int) { return r.Load(w); },
         "Please check the commamd parameters. Syntax: load <filename>, [<Addr>]\n"},
        {"savebin", "", kSaveBin, 4, F::Connected, [](R& r, const W& w, int) { return r.SaveBin(w); },
         "Please check the commamd parameters. Syntax: savebin <filename>, <Addr>, <NumBytes>\n"},
        {"setpc", "", kSetPc, 3, F::Connected, [](R& r, const W& w, int) { return r.SetPc(w); },
         "Please check the commamd parameters. Set the PC to specified value. Syntax: SetPC <Addr>\n"},
        {"setrdp", "", kSetRdp, 2, F::Connected, [](R& r, const W& w, int) { return r.SetRdp(w); },
         "Please check the commamd parameters. Set the RDP to specified level. Syntax: SetRDP <level> \n"},
        {"readap", "", kReadAp, 2, F::Connected, [](R& r, const W& w, int c) { return r.PortRegister(w, c); },
         "Please check the commamd parameters. Reads a CoreSight AP register. Syntax: ReadAP <Addr>\n"},
        {"writeap", "", kWriteAp, 3, F::Connected,
         [](R& r, const W& w, int c) { return r.PortRegister(w, c); },
         "Please check the commamd parameters. Reads a CoreSight AP register. Syntax: WriteAP <Addr>, <Data> "
         "(hex)\n"},
        {"readdp", "", kReadDp, 2, F::Connected, [](R& r, const W& w, int c) { return r.PortRegister(w, c); },
         "Please check the commamd parameters. Reads a CoreSight DP register. Syntax: ReadDP <Addr>\n"},
        {"writedp", "", kWriteDp, 3, F::Connected,
         [](R& r, const W& w, int c) { return r.PortRegister(w, c); },
         "Please check the commamd parameters. Reads a CoreSight DP register. Syntax: WriteDP <Addr>, <Data> "
         "(hex)\n"},
        {"setapsel", "", kSetApSel, 2, F::Connected, [](R& r, const W& w, int) { return r.SetApSel(w); },
         "Please check the commamd parameters. Set AP. Syntax: SetAPSEL <AP>\n"},
        {"si", "", kSi, 2, F::Connected, [](R& r, const W& w, int) { return r.SelectInterface(w); },
         "Please check the commamd parameters. \nChange target interface. Syntax: si <interface>\n"
         "where 0=JTAG and 1=SWD\n"},
        {"sleep", "", kSleep, 2, F::Connected, [](R& r, const W& w, int) { return r.Sleep(w); },
         "Please check the commamd parameters. Sleep. Syntax: Sleep <Time> (ms)\n"},
        {"q", "", kQuit, kAnyWords, F::NoProbe, nullptr, ""},
        {"sd", "", kSd, 2, F::Connected, [](R& r, const W& w, int) { return r.SetDevice(w); },
         "Please check the commamd parameters. Syntax: sd <Part No.>\n"},
        {"selectjtagdevice", "", kSelectJtagDevice, 2, F::Connected,
         [](R& r, const W& w, int) { return r.SelectJtagDevice(w); },
         "Please check the commamd parameters. Syntax: selectjtagdevice <JTAG Device Index>\n"},
        {"writeir", "", kWriteIr, 2, F::Connected, [](R& r, const W& w, int) { return r.WriteIr(w); },
         "Please check the commamd parameters. Syntax: WriteIR <IR Register>(hex)\n"},
        {"writereaddr", "", kWriteReadDr, 3, F::Connected,
         [](R& r, const W& w, int) { return r.WriteReadDr(w); },
         "Please check the commamd parameters. Syntax: WriteReadDR <TDIData>(hex), "
         "<TDIDataBitLength>(decimal)\n"},
        // The serial is data: it is never parsed as a command line.
        {"c", "", kChangeProbe, 2, F::NoProbe,
         [](R& r, const W& w, int c) {
             // The count is checked here because ChangeProbe receives only the serial, not the
             // word list. `c` alone has one word and `c A B` arrives with three, so both print the
             // syntax text, and w[1] below exists.
             if (w.size() != 2) {
                 r.PrintSyntax(c);
                 return false;
             }
             return r.ChangeProbe(w[1]);
         },
         "Please check the commamd parameters. Syntax: c <SN>\n"},
        {"readopt", "", kReadOpt, 2, F::Connected, [](R& r, const W& w, int) { return r.ReadOpt(w); },
         "Please check the commamd parameters. Syntax: readopt <filename> \n"},
        {"setopt", "", kSetOpt, 2, F::Connected, [](R& r, const W& w, int) { return r.SetOpt(w); },
         "Please check the commamd parameters. Syntax: setopt <filename>\n"},
        {"readotp", "", kReadOtp, 2, F::Connected, [](R& r, const W& w, int) { return r.ReadOtp(w); },
         "Please check the commamd parameters. Syntax: readotp <filename>\n"},
        {"writeotp", "", kWriteOtp, 2, F::Connected, [](R& r, const W& w, int) { return r.WriteOtp(w); },
         "Please check the commamd parameters. Syntax: writeotp <filename>\n"},
    }};
    return kRows;
}

// No row carries kUnknownCommand or kEmptyLine, so both give null, as does a code outside the
// table. The first match wins, which is why no two rows may share a code.
const CommandRow* FindCommand(int code) {
    for (const CommandRow& row : CommandRows()) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// For "  GO now" the first non-blank is at 2, the word is cut at the next blank to "GO" and
// lowered to "go", which matches the alias of the `g` row and returns kGo. The rest of the line
// plays no part here; Execute splits it later.
int LookupCommand(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return kEmptyLine;
    std::string_view rest = line.substr(first);
    // When no blank follows, find returns npos and substr takes everything to the end, so a line
    // of one word needs no special case.
    std::string word(rest.substr(0, rest.find(' ')));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const CommandRow& row : CommandRows()) {
        if (row.word == word || (!row.alias.empty() && row.alias == word))
            return row.code;
    }
    return kUnknownCommand;
}

// True for `?`, `connect`, `q` and `c`. `connect` counts as free although it still makes the
// sharing request, since only the need for a connection is asked here. A code without a row is not
// free, in line with Execute, which treats it as Connected.
bool IsFreeCommand(int code) {
    const CommandRow* row = FindCommand(code);
    return row != nullptr && row->frame != CommandFrame::Connected;
}

}  // namespace qz::cli
