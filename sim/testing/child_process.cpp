#include "sim/testing/child_process.h"

#include "sim/testing/child_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

extern char** environ;

namespace qz::sim::clients {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutExitCode = 124;           // coreutils timeout: the command timed out
constexpr int kKilledExitCode = 128 + SIGKILL;  // ... and had to be killed
constexpr int kKillAfterSeconds = 5;

// Reads what `fd` offers until end of file or the deadline; false when the deadline came first.
bool ReadUntilEof(int fd, Clock::time_point deadline, std::string& out) {
    return qz::testing::ReadUntil(fd, out, "", deadline);
}

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment of this process with `extra` set over it, as execve wants it.
std::vector<std::string> MergedEnvironment(const EnvVars& extra) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (eq) {
            vars[std::string(*entry, static_cast<size_t>(eq - *entry))] = eq + 1;
        }
    }
    for (const auto& [name, value] : extra) {
        vars[name] = value;
    }
    std::vector<std::string> merged;
    for (const auto& [name, value] : vars) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Forks and executes `args` with `envStrings`; the child's standard output (and standard error
// when `mergeStderr`) go to the returned read end. Returns the pid, or -1.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> envStrings, bool mergeStderr,
            int& readFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    // Everything the child needs is built before fork: only async-signal-safe calls follow.
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(envStrings);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (mergeStderr) {
            dup2(fds[1], STDERR_FILENO);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    readFd = fds[0];
    return pid;
}

}  // namespace

RunResult RunBounded(const std::vector<std::string>& argv, const EnvVars& env, int timeoutSeconds) {
    // A hang guard, not a time budget: scaled for slow (sanitizer, loaded) runs.
    timeoutSeconds = static_cast<int>(timeoutSeconds * qz::testing::TimeoutScale());
    std::vector<std::string> args = {"timeout", "--kill-after=" + std::to_string(kKillAfterSeconds),
                                     std::to_string(timeoutSeconds)};
    args.insert(args.end(), argv.begin(), argv.end());
    RunResult result;
    int fd = -1;
    pid_t pid = Spawn(args, MergedEnvironment(env), true, fd);
    if (pid < 0) {
        result.output = "cannot start " + argv.front();
        return result;
    }
    // `timeout` ends the client; this deadline only guards against `timeout` itself failing.
    auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds + 2 * kKillAfterSeconds);
    if (!ReadUntilEof(fd, deadline, result.output)) {
        kill(pid, SIGKILL);
        result.timedOut = true;
    }
    close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = ExitCodeOf(status);
    if (result.exitCode == kTimeoutExitCode || result.exitCode == kKilledExitCode) {
        result.timedOut = true;
    }
    return result;
}

SimServer::~SimServer() {
    Stop();
}

std::string SimServer::Start(const std::string& qzsimPath, const std::string& scenarioPath,
                             const std::string& socketPath, const std::string& tracePath, int readySeconds) {
    std::vector<std::string> args = {qzsimPath, "--socket", socketPath, "--scenario", scenarioPath};
    if (!tracePath.empty()) {
        args.insert(args.end(), {"--trace", tracePath});
    }
    pid_ = Spawn(args, MergedEnvironment({}), false, outFd_);
    if (pid_ < 0) {
        return "cannot start " + qzsimPath;
    }
    socketPath_ = socketPath;
    static constexpr std::string_view kReady = "qzsim: ready\n";
    auto deadline = qz::testing::HangDeadline(std::chrono::seconds(readySeconds));
    std::string seen;
    char c = 0;
    while (seen.find(kReady) == std::string::npos) {
        pollfd pfd{outFd_, POLLIN, 0};
        if (poll(&pfd, 1, qz::testing::PollMsLeft(deadline)) <= 0 || read(outFd_, &c, 1) != 1) {
            int code = Stop();
            return "qzsim did not get ready (exit " + std::to_string(code) + "): " + seen;
        }
        seen.push_back(c);
    }
    return "";
}

int SimServer::Stop() {
    if (pid_ < 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    // The simulator closes its output when it ends; killed only when it hangs.
    if (outFd_ >= 0) {
        if (!ReadUntilEof(outFd_, qz::testing::HangDeadline(), output_)) {
            kill(pid_, SIGKILL);
        }
        close(outFd_);
        outFd_ = -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return ExitCodeOf(status);
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qzclients.XXXXXX";
    if (mkdtemp(pattern.data())) {
        path_ = pattern;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace qz::sim::clients
