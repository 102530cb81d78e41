// The console programmer's process state. The main thread, the progress-dot timer, the close
// handler and the probe-sharing client share these flags, so each is atomic.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace qz::cli {

enum CliConnection : int {
    kNotConnected = 0,
    kConnected = 2,  // also when the chip was not recognised
    kHandedOver = 3  // the connection was handed to a window program
};

struct CliState {
    std::atomic<int> CliConnectState{kNotConnected};
    std::atomic<int> CliInterface{0};  // wire of the next connection: 1 SWD, 0 JTAG
    std::atomic<bool> QuitFlag{false};
    std::atomic<int> BusyFlag{1};  // 0 while a command runs
    std::atomic<bool> LongWriteFlag{false};
    std::atomic<int> ShareAnswer{0};
    std::vector<std::string> ProbeSerials;  // copies of the library's serial texts
    int CliProbeCount = 0;
};

}  // namespace qz::cli
