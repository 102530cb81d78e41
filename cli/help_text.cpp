/*
 * Produces the command list shown to the user as one ready-made string. The lines live in a
 * constant table, and a builder frames them with a heading and two dashed rules. The first request
 * runs the builder, and later requests return the same stored string. The table is plain text with
 * no link to the command parser, so a change to a command's syntax has to be repeated here by
 * hand.
 */
#include "cli/help_text.h"

#include <array>
#include <string_view>

namespace qz::cli {
namespace {

// The size must match the number of entries: one too many does not compile, and one too few leaves
// an empty view that prints as a blank line. Literals with no comma between them join into one
// entry, as in the SelectJTAGDevice and WriteReadDR lines, so a forgotten comma silently merges
// two lines.
constexpr std::array<std::string_view, 40> kHelpLines{{
    "mem        Read memory. Syntax: mem  [<Zone>:]<Addr>, <NumBytes> (hex)",
    "mem8       Read  8-bit items. Syntax: mem8  [<Zone>:]<Addr>, <NumBytes> (hex)",
    "mem16      Read 16-bit items. Syntax: mem16 [<Zone>:]<Addr>, <NumItems> (hex)",
    "mem32      Read 32-bit items. Syntax: mem32 [<Zone>:]<Addr>, <NumItems> (hex)",
    "w1         Write  8-bit items. Syntax: w1 [<Zone>:]<Addr>, <Data> (hex)",
    "w2         Write 16-bit items. Syntax: w2 [<Zone>:]<Addr>, <Data> (hex)",
    "w4         Write 32-bit items. Syntax: w4 [<Zone>:]<Addr>, <Data> (hex)",
    "erase      Erase internal flash of selected device. Syntax: Erase",
    "r          Reset target         (RESET)",
    "g          go",
    "h          halt",
    "step       step",
    "load       Load *.bin or *.hex file into target memory.",
    "           Syntax (*.bin): load <filename>, <Addr>",
    "           Syntax (*.hex): load <filename>",
    "savebin    Saves target memory into binary file.",
    "           Syntax: savebin <filename>, <Addr>, <NumBytes>",
    "setOPT     Load *.bin file into option bytes.",
    "           Syntax: setopt <filename>",
    "readOPT    Saves option bytes into binary file.",
    "           Syntax: readopt <filename>",
    "writeOTP   Load *.bin file into OTP block.",
    "           Syntax: writeotp <filename>",
    "readOTP    Saves OTP block into binary file.",
    "           Syntax: readotp <filename>",
    "SetPC      Set the PC to specified value. Syntax: SetPC <Addr>",
    "SetRDP     Set the RDP(Read Protect) to specified level. Syntax: SetRDP <level>",
    "ReadAP     Read a CoreSight AP register. Syntax: ReadAP <Addr>",
    "WriteAP    Write a CoreSight AP register. Syntax: WriteAP <Addr>, <Data> (hex)",
    "ReadDP     Reads a CoreSight DP register. Syntax: ReadDP <Addr>",
    "WriteDP    Write a CoreSight DP register. Syntax: WriteDP <Addr>, <Data> (hex)",
    "si         Change target interface. Syntax: si <interface>",
    "           where 0=JTAG and 1=SWD",
    "sd         Set up the device Part No. manually. Syntax: sd <Part No.>",
    "SelectJTAGDevice         Select the JTAG device Index. manually. Syntax: SelectJTAGDevice <JTAG device "
    "Index>",
    "WriteIR         Write IR register in JTAG port. manually. Syntax: WriteIR <IR Register>(hex)",
    "WriteReadDR         Write and read DR Data in JTAG port. manually. Syntax: WriteReadDR <TDIData>(hex), "
    "<TDIDataBitLength>(decimal) ",
    "c         Change the USB device. manually. Syntax: c <SN>",
    "SetAPSEL         Set AP. manually. Syntax: SetAPSEL <AP>",
    "q          Quit",
}};

std::string BuildHelpText() {
    const std::string rule(55, '-');
    std::string text = "\nAvailable commands are:\n" + rule + "\n";
    for (std::string_view line : kHelpLines) {
        text.append(line);
        text += '\n';
    }
    text += rule + "\n\n";
    return text;
}

}  // namespace

// The local static is built once, even if several threads make the first call together. The
// reference stays valid until static objects are destroyed at program exit.
const std::string& HelpText() {
    static const std::string text = BuildHelpText();
    return text;
}

}  // namespace qz::cli
