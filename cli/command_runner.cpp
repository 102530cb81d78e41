// The frame of every command, and the connect commands (`connect`, `c`, `si`, `sd`).
#include "cli/command_runner.h"

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/help_text.h"
#include "cli/share_client.h"
#include "platform/sleep.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

namespace qz::cli {
namespace {

// Most words each command takes; more fail with its syntax message.
size_t MaxWords(int code) {
    switch (code) {
        case kCmp:
            return 5;
        case kMem:
        case kMem8:
        case kMem16:
        case kMem32:
        case kW1:
        case kW2:
        case kW4:
        case kLoad:
        case kSaveBin:
            return 4;
        case kSetPc:
        case kWriteAp:
        case kWriteDp:
        case kWriteReadDr:
            return 3;
        case kSetRdp:
        case kReadAp:
        case kReadDp:
        case kSetApSel:
        case kSi:
        case kSleep:
        case kSd:
        case kSelectJtagDevice:
        case kWriteIr:
        case kChangeProbe:
        case kReadOpt:
        case kSetOpt:
        case kReadOtp:
        case kWriteOtp:
            return 2;
        default:
            return 64;  // commands without arguments ignore what follows
    }
}

constexpr int kDebugClockKHz = 10000;  // 10 MHz
constexpr int kDisconnectRetries = 5;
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

void CommandRunner::PrintErrorPrefix() {
    if (HasStateText())
        out_.Write("ERROR: ");
}

double CommandRunner::ElapsedSeconds(uint32_t startTicks) const {
    return static_cast<double>(platform::TickCountMs() - startTicks) / 1000.0;
}

CommandOutcome CommandRunner::Execute(std::string_view line, int code) {
    if (code == kHelp) {
        out_.Write(HelpText());
        return CommandOutcome::Succeeded;
    }
    if (code == kQuit)
        return CommandOutcome::Quit;
    const SplitResult split = SplitArguments(line, MaxWords(code));
    if (code == kChangeProbe) {
        if (!split.ok || split.words.size() != 2) {
            out_.Write("Please check the commamd parameters. Syntax: c <SN>\n");
            return CommandOutcome::Failed;
        }
        return ChangeProbe(split.words[1]) ? CommandOutcome::Succeeded : CommandOutcome::Failed;
    }
    if (code != kConnect && state_.CliConnectState == kNotConnected) {
        out_.Write("Please connect the Zorvek first when using this command.\n");
        return CommandOutcome::Failed;
    }
    if (share_ != nullptr && share_->RequestProbe() == ShareDecision::Refused) {
        out_.Write("Another application may be using the Zorvek. Please try again later.\n");
        return CommandOutcome::Failed;
    }
    return Dispatch(split.words, split.ok, code) ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

bool CommandRunner::Dispatch(const std::vector<std::string>& w, bool splitOk, int code) {
    // A line with too many words keeps only the first ones; the word-count checks refuse it.
    std::vector<std::string> words = w;
    if (!splitOk)
        words.emplace_back();
    switch (code) {
        case kConnect:
            return Connect();
        case kMem:
        case kMem8:
        case kMem16:
        case kMem32:
            return ReadMemory(words, code);
        case kW1:
        case kW2:
        case kW4:
            return WriteMemory(words, code);
        case kErase:
            return Erase();
        case kCmp:
            return CompareBits(words);
        case kReset:
            if (lib_.ResetCPU()) {
                out_.Write("Reset operation completed successfully.\n");
                return true;
            }
            out_.Write("Fail to reset CPU.\n");
            return false;
        case kGo:
            if (lib_.RunCPU()) {
                out_.Write("Go operation completed successfully.\n");
                return true;
            }
            out_.Write("Fail to run CPU.\n");
            return false;
        case kHalt:
            return HaltOrStep(false);
        case kStep:
            return HaltOrStep(true);
        case kLoad:
            return Load(words);
        case kSaveBin:
            return SaveBin(words);
        case kSetPc:
            return SetPc(words);
        case kSetRdp:
            return SetRdp(words);
        case kReadAp:
        case kWriteAp:
        case kReadDp:
        case kWriteDp:
            return PortRegister(words, code);
        case kSetApSel:
            return SetApSel(words);
        case kSi:
            return SelectInterface(words);
        case kSleep:
            return Sleep(words);
        case kSd:
            return SetDevice(words);
        case kSelectJtagDevice:
            return SelectJtagDevice(words);
        case kWriteIr:
            return WriteIr(words);
        case kWriteReadDr:
            return WriteReadDr(words);
        case kReadOpt:
            return ReadOpt(words);
        case kSetOpt:
            return SetOpt(words);
        case kReadOtp:
            return ReadOtp(words);
        case kWriteOtp:
            return WriteOtp(words);
        default:
            return false;
    }
}

bool CommandRunner::ConnectTarget() {
    const bool swd = state_.CliInterface != 0;
    if (!lib_.SetInterface(swd ? 1 : 0) || !lib_.SetSpeed(kDebugClockKHz)) {
        state_.CliConnectState = kNotConnected;
        return false;
    }
    const int ok = lib_.Connect();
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
    if (st == 1) {
        if (!lib_.RecognizeTarget()) {
            // The connection stays usable, so that `sd` can name the part.
            if (HasStateText()) {
                out_.Write("ERROR: ");
                out_.Print("%s please set Part No. manually by 'sd'.\n", lib_.GetLastOperationState());
            }
        } else if (!swd && state_.CliConnectState != kHandedOver) {
            uint32_t ids[kMaxJtagDevices] = {};
            uint8_t irLengths[kMaxJtagDevices] = {};
            const int count = lib_.GetJtagDeviceInfo(ids, irLengths);
            out_.Print("Found %d JTAG Devices.\n", count);
            const size_t shown = std::min(static_cast<size_t>(std::max(count, 0)), kMaxJtagDevices);
            for (size_t i = 0; i < shown; ++i) {
                out_.Print("    #%d ID: 0x%08X, IR Len: 0x%02X\n", static_cast<int>(i), ids[i], irLengths[i]);
            }
        }
    }
    state_.CliConnectState = kConnected;
    return true;
}

void CommandRunner::PrintSwdId() {
    const char* id = lib_.GetMCUID();
    if (id == nullptr || id[0] == '\0') {
        out_.Write("ERROR: ");
        out_.Write("Fail to read MCU ID.\n");
        return;
    }
    if (state_.CliInterface == 0)
        return;
    const std::string text(id, strnlen(id, 10));
    out_.Print("SWD ID: %s%s\n", text.c_str(), text.size() == 10 ? "." : "");
}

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
        struct DapTable {
            int32_t count;
            int32_t last;
            uint32_t entries[255][6];  // IDR, BASE, CPUID, port, memory-port flag, CPU part
        };
        const auto* table = static_cast<const DapTable*>(lib_.GetDAP());
        if (table != nullptr) {
            out_.Write("Get all AP information\n");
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

bool CommandRunner::Connect() {
    state_.CliInterface = 1;
    if (!ConnectTarget()) {
        state_.CliInterface = 0;
        if (!ConnectTarget()) {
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
    if (lib_.SelectUSBDevice(serial.c_str()) && Connect()) {
        out_.Write("Connect successfully.\n");
        return true;
    }
    out_.Print("Change USB Device failed, please check SN %s.\n", serial.c_str());
    // The probe before was let go above: commands must not run on a closed connection.
    if (released && state_.CliConnectState == kConnected) {
        state_.CliConnectState = kNotConnected;
        out_.Write("The Zorvek is disconnected now; connect again with 'connect' or 'c <SN>'.\n");
    }
    return false;
}

bool CommandRunner::SelectInterface(const std::vector<std::string>& w) {
    if (w.size() != 2) {
        out_.Write("Please check the commamd parameters. \n");
        out_.Write("Change target interface. Syntax: si <interface>\n");
        out_.Write("where 0=JTAG and 1=SWD\n");
        return false;
    }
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
    state_.CliInterface = wire;
    if (!ConnectTarget()) {
        out_.Write("Fail to connect Zorvek.\n");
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
        out_.Write("Please check the commamd parameters. Syntax: sd <Part No.>\n");
        return false;
    }
    if (w[1] == "?") {
        const int size = lib_.GetMCUMapSize();
        std::vector<const char*> list = lib_.GetChipNoList();
        if (size > 0)
            out_.Write("Support Part No.:\n");
        // Entries that share one text count once; the texts' storage order is the list order.
        std::erase(list, nullptr);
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
