// Runs one command line: the frame every command passes (connection check, probe-sharing
// request) and the handlers of the 36 commands, which the command rows (command_table.h) name.
#pragma once

#include "cli/cli_state.h"
#include "cli/command_table.h"
#include "cli/console_out.h"
#include "cli/zorlib_api.h"
#include "imagefile/image_part.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::cli {

class tcp_thread;

enum class CommandOutcome { Succeeded, Failed, Quit };

class CommandRunner {
public:
    // `share` may be null (no probe-sharing request is made).
    CommandRunner(CliState& state, ZorlibApi& lib, ConsoleOut& out, tcp_thread* share = nullptr);

    // The probe-sharing client whose request every command but the free ones passes first.
    void SetShareClient(tcp_thread* share) { share_ = share; }

    // ExecuteCommand: `code` from LookupCommand (2 to 37).
    CommandOutcome Execute(std::string_view line, int code);

    // The connect sequence used by `connect`, `c`, `si` and the probe-sharing client.
    bool ConnectTarget();
    // `c`: change to the probe with this serial (or one-character list index) and connect. The
    // serial is data: it is never parsed as a command line.
    bool ChangeProbe(const std::string& serial);

    // `load`'s HEX programming of image parts in ascending address order.
    bool ProgramSegments(const std::vector<imagefile::ImagePart>& parts);

private:
    friend std::span<const CommandRow> CommandRows();

    // Writes the syntax text of the command's row.
    void PrintSyntax(int code);
    // Writes `done` or `failed`; returns `ok`.
    bool Report(bool ok, std::string_view done, std::string_view failed);
    bool ResetCpu();
    bool RunCpu();

    bool Connect();
    bool ConnectSteps(bool printConnected);
    void PrintSwdId();
    void CheckOptionBytes();
    void PrintTargetDevice();
    bool SelectInterface(const std::vector<std::string>& w);
    bool SetDevice(const std::vector<std::string>& w);
    bool ReadMemory(const std::vector<std::string>& w, int code);
    bool WriteMemory(const std::vector<std::string>& w, int code);
    bool Erase();
    bool CompareBits(const std::vector<std::string>& w);
    bool HaltOrStep(bool step);
    bool SetPc(const std::vector<std::string>& w);
    bool SetRdp(const std::vector<std::string>& w);
    bool PortRegister(const std::vector<std::string>& w, int code);
    bool SetApSel(const std::vector<std::string>& w);
    bool SelectJtagDevice(const std::vector<std::string>& w);
    bool WriteIr(const std::vector<std::string>& w);
    bool WriteReadDr(const std::vector<std::string>& w);
    bool Sleep(const std::vector<std::string>& w);

    bool Load(const std::vector<std::string>& w);
    bool WriteBlock(const uint8_t* data, int32_t size, uint32_t address);
    // False, saying so, when `size` bytes at `address` start in the flash or the SRAM and run
    // past its end.
    bool FitsItsMemory(uint32_t address, size_t size);
    bool SaveBin(const std::vector<std::string>& w);
    bool ReadOpt(const std::vector<std::string>& w);
    bool SetOpt(const std::vector<std::string>& w);
    bool ReadOtp(const std::vector<std::string>& w);
    bool WriteOtp(const std::vector<std::string>& w);
    bool WriteOptionPart(const imagefile::ImagePart& part, uint32_t base, int32_t length);

    // The first failure of a `load` keeps the library's text of that failure: a later part that
    // succeeds, or a refusal of this program's own, must not leave a stale state in the last line.
    // `before`: for a call that may set no text, the state text before it (a text the call did
    // not change is not its); none for a call that always sets its own text.
    void NoteLoadFailure(const std::optional<std::string>& before);
    std::string StateText();  // the library's state text, "" when it has none

    bool HasStateText();
    void PrintStateError();  // "ERROR: " + state + "\n" when the library has a state text
    // The lines of the state text after its first (a failure's cause, what it left in the chip).
    void PrintStateDetailLines();
    // The library's cause of the failure just reported, as a line of its own; nothing when unknown.
    void PrintFailureCause();
    void PrintErrorPrefix();  // "ERROR: " alone when the library has a state text
    double ElapsedSeconds(uint32_t startTicks) const;
    // Writes a whole output file; prints its own failure text.
    bool SaveFile(const std::string& name, const uint8_t* data, size_t size);

    std::string loadFailure_;  // the library's text of the first failure of a `load`; "" when none
    std::string loadCause_;    // the library's cause of that first failure; "" when unknown
    bool loadFailed_ = false;
    bool seriesRefused_ = false;  // the last ConnectTarget found a chip of a series not served
    CliState& state_;
    ZorlibApi& lib_;
    ConsoleOut& out_;
    tcp_thread* share_;
};

}  // namespace qz::cli
