// Runs the outside clients (OpenOCD, pyOCD) and the simulator as child processes, each
// bounded in time, so that a client that hangs fails its test instead of the run.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qz::sim::clients {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

struct RunResult {
    int exitCode = -1;      // the client's exit code, -1 when it ended by a signal
    bool timedOut = false;  // the client outlived its time and was killed
    std::string output;     // standard output and standard error, interleaved
};

// Runs argv[0] (searched in PATH) under coreutils `timeout` (`timeoutSeconds` times
// QZ_TEST_TIMEOUT_SCALE), with `env` added to this process's environment; the output is
// captured whole.
RunResult RunBounded(const std::vector<std::string>& argv, const EnvVars& env, int timeoutSeconds);

// A qzsim process serving one socket; stopped with SIGTERM when destroyed.
class SimServer {
public:
    SimServer() = default;
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;
    ~SimServer();

    // Starts `qzsimPath --socket socketPath --scenario scenarioPath [--trace tracePath]` and
    // waits (a hang guard of `readySeconds`, scaled like every test guard) for its "qzsim: ready"
    // line. Returns "" or what went wrong.
    std::string Start(const std::string& qzsimPath, const std::string& scenarioPath,
                      const std::string& socketPath, const std::string& tracePath = "",
                      int readySeconds = 120);
    // SIGTERM, then SIGKILL if it does not end; returns its exit code (-1 by a signal).
    int Stop();

    const std::string& SocketPath() const { return socketPath_; }
    // Whatever the simulator printed after its ready line, read when stopping.
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string socketPath_;
    std::string output_;
};

// A fresh directory under TMPDIR (else /tmp), removed with its files when destroyed.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace qz::sim::clients
