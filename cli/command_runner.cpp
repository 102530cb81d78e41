// The frame of every command, and the connect commands (`connect`, `c`, `si`, `sd`).
#include "cli/command_runner.h"

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/help_text.h"
#include "cli/share_client.h"
#include "platform/connect_hint.h"
#include "platform/sleep.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

namespace qz::cli {
namespace {

constexpr int kDebugClockKHz = 10000;  // 10 MHz
// The loop in ChangeProbe counts from 0 up to and including this value, so 5 allows six disconnect
// calls in all.
constexpr int kDisconnectRetries = 5;
// Sizes both the ID and the IR length array in ConnectTarget and caps the rows printed from them,
// so the two arrays and the loop bound stay in step.
constexpr size_t kMaxJtagDevices = 10;

}  // namespace

CommandRunner::CommandRunner(CliState& state, ZorlibApi& lib, ConsoleOut& out, tcp_thread* share)
    : state_(state), lib_(lib), out_(out), share_(share) {}

bool CommandRunner::HasStateText() {
    const char* text = lib_.GetLastOperationState();
    return text != nullptr && text[0] != '\0';
}

void CommandRunner::PrintStateError() {
    if (HasStateText())
        out_.Print("ERROR: %s\n", lib_.GetLastOperationState());
}

// Prints what follows the first line break of the state text. "Write failed\nPage 3" gives "Page
// 3"; a text of one line, with or without a line break at its end, gives no output at all.
void CommandRunner::PrintStateDetailLines() {
    const std::string text = StateText();
    const size_t firstEnd = text.find('\n');
    if (firstEnd == std::string::npos || firstEnd + 1 == text.size())
        return;
    out_.Print("%s\n", text.c_str() + firstEnd + 1);
}

void CommandRunner::PrintFailureCause() {
    const char* cause = lib_.GetLastFailureCause();
    if (cause != nullptr && cause[0] != '\0')
        out_.Print("%s\n", cause);
}

void CommandRunner::PrintErrorPrefix() {
    if (HasStateText())
        out_.Write("ERROR: ");
}

double CommandRunner::ElapsedSeconds(uint32_t startTicks) const {
    return static_cast<double>(platform::TickCountMs() - startTicks) / 1000.0;
}

// The checks run from cheapest to most intrusive: quit, table row, word split, connection, sharing
// request, handler. The sharing request comes after the connection check, so a command refused for
// lack of a connection does not disturb another user of the probe.
CommandOutcome CommandRunner::Execute(std::string_view line, int code) {
    if (code == kQuit)
        return CommandOutcome::Quit;
    const CommandRow* row = FindCommand(code);
    // A code without a row is held to the strictest frame and then fails at the null check before
    // the handler call.
    const CommandFrame frame = row != nullptr ? row->frame : CommandFrame::Connected;
    if (frame == CommandFrame::Bare)
        return row->handler(*this, {}, code) ? CommandOutcome::Succeeded : CommandOutcome::Failed;
    const SplitResult split = SplitArguments(line, row != nullptr ? row->maxWords : kAnyWords);
    // A line with too many words keeps only the first ones; the word-count checks refuse it.
    CommandWords words = split.words;
    // The extra empty word makes the count wrong on purpose. For `si 1 0` the row keeps two words,
    // the list grows to three, and the handler's test for exactly two prints the syntax text
    // instead of acting on the first two words.
    if (!split.ok)
        words.emplace_back();
    // Only kNotConnected is refused here; a kHandedOver state passes like kConnected.
    if (frame == CommandFrame::Connected && state_.CliConnectState == kNotConnected) {
        out_.Write("Please connect the Zorvek first when using this command.\n");
        return CommandOutcome::Failed;
    }
    // Without a share client the request is skipped, and of the answers only Refused stops the
    // command.
    if (frame != CommandFrame::NoProbe && share_ != nullptr &&
        share_->RequestProbe() == ShareDecision::Refused) {
        out_.Write("Another application may be using the Zorvek. Please try again later.\n");
        return CommandOutcome::Failed;
    }
    const bool done = row != nullptr && row->handler != nullptr && row->handler(*this, words, code);
    return done ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

void CommandRunner::PrintSyntax(int code) {
    if (const CommandRow* row = FindCommand(code))
        out_.Write(row->syntax);
}

bool CommandRunner::Report(bool ok, std::string_view done, std::string_view failed) {
    out_.Write(ok ? done : failed);
    return ok;
}

bool CommandRunner::ResetCpu() {
    return Report(lib_.ResetCPU() != 0, "Reset operation completed successfully.\n", "Fail to reset CPU.\n");
}

bool CommandRunner::RunCpu() {
    return Report(lib_.RunCPU() != 0, "Go operation completed successfully.\n", "Fail to run CPU.\n");
}

// Opens the connection over the wire in CliInterface, which the caller must set first. Each
// failing return leaves CliConnectState at kNotConnected and the last line sets kConnected, so
// callers can rely on that state whichever way the call ends.
bool CommandRunner::ConnectTarget() {
    const bool swd = state_.CliInterface != 0;
    if (!lib_.SetInterface(swd ? 1 : 0) || !lib_.SetSpeed(kDebugClockKHz)) {
        state_.CliConnectState = kNotConnected;
        return false;
    }
    const int ok = lib_.Connect();
    // The state is read before the result of Connect is judged: -1 ends the attempt without a
    // DisConnect, while a failed Connect in another state has to be undone with one.
    const int st = lib_.GetTargetConnectState();
    if (st == -1) {
        state_.CliConnectState = kNotConnected;
        return false;
    }
    if (!ok) {
        lib_.DisConnect();
        state_.CliConnectState = kNotConnected;
        return false;
    }
    // RecognizeTarget runs only in state 1. With a successful Connect and a state other than 1 or
    // -1, recognition is skipped and the connection still counts as made.
    if (st == 1) {
        if (!lib_.RecognizeTarget()) {
            // The connection stays usable, so that `sd` can name the part; unless the library let
            // the chip go (a series it does not serve), when naming the part cannot help.
            const bool released = lib_.GetTargetConnectState() == 0;
            if (HasStateText()) {
                out_.Write("ERROR: ");
                if (released)
                    out_.Print("%s\n", lib_.GetLastOperationState());
                else
                    out_.Print("%s please set Part No. manually by 'sd'.\n", lib_.GetLastOperationState());
            }
            if (released) {
                // Tells Connect and SelectInterface why the attempt failed. It is set only here
                // and not cleared by this method, so both callers reset it before they start.
                seriesRefused_ = true;
                state_.CliConnectState = kNotConnected;
                return false;
            }
        } else if (!swd && state_.CliConnectState != kHandedOver) {
            uint32_t ids[kMaxJtagDevices] = {};
            uint8_t irLengths[kMaxJtagDevices] = {};
            const int count = lib_.GetJtagDeviceInfo(ids, irLengths);
            out_.Print("Found %d JTAG Devices.\n", count);
            // The library's count is brought into 0 to 10 before it bounds the loop: -1 lists
            // nothing and 12 lists ten rows, so the arrays are not read past their end.
            const size_t shown = std::min(static_cast<size_t>(std::max(count, 0)), kMaxJtagDevices);
            for (size_t i = 0; i < shown; ++i) {
                out_.Print("    #%d ID: 0x%08X, IR Len: 0x%02X\n", static_cast<int>(i), ids[i], irLengths[i]);
            }
        }
    }
    state_.CliConnectState = kConnected;
    return true;
}

// Doubles as the check that an ID could be read: the failure text appears on either wire, the ID
// itself only on SWD.
void CommandRunner::PrintSwdId() {
    const char* id = lib_.GetMCUID();
    if (id == nullptr || id[0] == '\0') {
        out_.Write("ERROR: ");
        out_.Write("Fail to read MCU ID.\n");
        return;
    }
    if (state_.CliInterface == 0)
        return;
    // At most ten characters are taken, and a full ten gets a closing dot: "0x12345678" prints as
    // "0x12345678.", while "0x1234" prints without one.
    const std::string text(id, strnlen(id, 10));
    out_.Print("SWD ID: %s%s\n", text.c_str(), text.size() == 10 ? "." : "");
}

// The bytes read are thrown away; the call only shows whether the option bytes can be read. A
// failure is printed but does not turn the connect command into a failed one.
void CommandRunner::CheckOptionBytes() {
    char option[16] = {};
    if (!lib_.GetOPTBytes(option, sizeof option)) {
        out_.Write("ERROR: ");
        out_.Write("Fail to read option bytes.\n");
    }
}

void CommandRunner::PrintTargetDevice() {
    const char* part = lib_.GetMCUPartNo();
    if (part == nullptr || part[0] == '\0')
        return;
    out_.Print("Target Device: %s, Flash Size: %dKB, SRAM Size: %dKB\n", part, lib_.GetFlashSize(),
               lib_.GetSRAMSize());
}

// `connect` steps 2 to 5, after a successful ConnectTarget.
bool CommandRunner::ConnectSteps(bool printConnected) {
    state_.CliConnectState = kConnected;
    if (printConnected) {
        const char* sn = lib_.GetCurDeviceSN();
        out_.Write("Current SN  ");
        if (sn != nullptr)
            out_.Write(sn);
        out_.Write("\n");
        out_.Write("Connected successfully.\n");
    }
    const char* id = lib_.GetMCUID();
    if (id != nullptr && id[0] != '\0') {
        PrintSwdId();
        // This struct is laid over memory the library owns, so the order, width and number of its
        // fields must match the library's table. Fields not printed must stay, because they place
        // the ones that are.
        struct DapTable {
            int32_t count;
            int32_t last;
            uint32_t entries[255][6];  // IDR, BASE, CPUID, port, memory-port flag, CPU part
        };
        const auto* table = static_cast<const DapTable*>(lib_.GetDAP());
        if (table != nullptr) {
            out_.Write("Get all AP information\n");
            // Keeps the loop inside the 255 rows of the struct even when the table holds a
            // negative or larger count.
            const int count = std::clamp(table->count, 0, 255);
            for (int i = 0; i < count; ++i) {
                const uint32_t* e = table->entries[i];
                out_.Print("    AP[%d]: IDR_0x%08X, CPUID_0x%08X, access %d\n", i, e[0], e[2],
                           static_cast<int>(e[4]));
            }
        }
    } else {
        PrintSwdId();
    }
    CheckOptionBytes();
    PrintTargetDevice();
    return true;
}

// Tries SWD first and JTAG second, switching CliInterface between the attempts because
// ConnectTarget reads the wire from there. After a failure CliInterface stays at 0.
bool CommandRunner::Connect() {
    state_.CliInterface = 1;
    seriesRefused_ = false;
    if (!ConnectTarget()) {
        state_.CliInterface = 0;
        // A chip of a series the library does not serve is the same over the other wire.
        if (seriesRefused_ || !ConnectTarget()) {
            out_.Write("ERROR: ");
            out_.Write("Fail to connect Zorvek.\n");
            return false;
        }
    }
    return ConnectSteps(true);
}

bool CommandRunner::ChangeProbe(const std::string& serial) {
    bool released = false;
    if (lib_.GetTargetConnectState() != -1) {
        for (int attempt = 0; attempt <= kDisconnectRetries && !released; ++attempt)
            released = lib_.DisconnectMCU() != 0;
        if (released)
            out_.Write("Disconnect MCU successfully.\n\n");
    }
    // Connect runs only when the probe could be selected; otherwise it would go to whichever probe
    // was selected before.
    if (lib_.SelectUSBDevice(serial.c_str()) && Connect()) {
        out_.Write("Connect successfully.\n");
        return true;
    }
    out_.Print("Change USB Device failed, please check SN %s.\n", serial.c_str());
    // The probe before was let go above: commands must not run on a closed connection.
    if (released && state_.CliConnectState == kConnected) {
        // Reached when SelectUSBDevice refused the serial: a failed Connect has already cleared
        // the state in ConnectTarget, but a failed selection leaves kConnected standing.
        state_.CliConnectState = kNotConnected;
        out_.Write("The Zorvek is disconnected now; connect again with 'connect' or 'c <SN>'.\n");
    }
    return false;
}

bool CommandRunner::SelectInterface(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSi);
        return false;
    }
    // Only the lowest bit counts, so the result is 0 or 1 for whatever number is given: `si 3`
    // gives 3 & 1 = 1, which is SWD, and `si 2` gives 0, JTAG.
    const int wire = HexToI32(w[1]) & 1;
    if (wire == state_.CliInterface) {
        out_.Write("Current target interface has not been changed.\n");
        return true;
    }
    if (state_.CliConnectState == kConnected) {
        lib_.DisConnect();
        out_.Write("Disconnecting from Zorvek...O.K.\n");
        state_.CliConnectState = kNotConnected;
    }
    // Set before ConnectTarget, which reads it. Unlike Connect there is no fallback to the other
    // wire, and a failed attempt keeps the newly chosen one.
    state_.CliInterface = wire;
    seriesRefused_ = false;
    if (!ConnectTarget()) {
        out_.Write("Fail to connect Zorvek.\n");
        if (wire == 1 && !seriesRefused_)
            out_.Print("%s\n", platform::RiscVAnswersOnlyOnJtagLine(
                                   "'connect' tries JTAG after SWD, and 'si 0' chooses JTAG while connected")
                                   .c_str());
        return false;
    }
    state_.CliConnectState = kConnected;
    out_.Write("Connected successfully.\n");
    CheckOptionBytes();
    PrintSwdId();
    return true;
}

bool CommandRunner::SetDevice(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        PrintSyntax(kSd);
        return false;
    }
    if (w[1] == "?") {
        const int size = lib_.GetMCUMapSize();
        std::vector<const char*> list = lib_.GetChipNoList();
        if (size > 0)
            out_.Write("Support Part No.:\n");
        // Entries that share one text count once; the texts' storage order is the list order.
        std::erase(list, nullptr);
        // The list holds pointers, and std::less gives them a total order even across separate
        // arrays, which a plain < does not promise. Sorting brings equal pointers together, which
        // std::unique needs to drop the repeats.
        std::sort(list.begin(), list.end(), std::less<const char*>());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (size_t i = 0; i < list.size(); ++i) {
            out_.Print("    %s", list[i]);
            if ((i + 1) % 5 == 0)
                out_.Write("\n");
        }
        out_.Write("\n");
        return true;
    }
    std::string part = w[1];
    for (char& c : part)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name is checked before ConnectByPartNo, so an unknown part is refused without a
    // connection attempt. The name was upper-cased above, which lets the user type it in either
    // case.
    if (!lib_.CheckByPartNo(part.c_str())) {
        out_.Write("Init MCU Para failed,please check PartNo.\n");
        return false;
    }
    out_.Write("Init MCU Para successfully.\n");
    if (!lib_.ConnectByPartNo(part.c_str())) {
        out_.Write("Connect failed.\n");
        return false;
    }
    PrintTargetDevice();
    out_.Write("Connected successfully.\n");
    return true;
}

}  // namespace qz::cli
