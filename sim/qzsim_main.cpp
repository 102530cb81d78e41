// qzsim --socket PATH --scenario FILE [--trace FILE] [--verbose]
// Serves the scenario's virtual USB bus on PATH until SIGTERM or SIGINT.
#include "sim/scenario/scenario.h"
#include "sim/simulator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fputs("usage: qzsim --socket PATH --scenario FILE [--trace FILE] [--verbose]\n", stderr);
    // Exit code 2 marks a bad command line, apart from 1 for a scenario, trace or start failure.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath, scenarioPath, tracePath;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        // The options below all take a value, so a trailing `--socket` ends in the usage text
        // instead of reading past argv.
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--socket") {
            socketPath = argv[++i];
        } else if (arg == "--scenario") {
            scenarioPath = argv[++i];
        } else if (arg == "--trace") {
            tracePath = argv[++i];
        } else {
            return Usage();
        }
    }
    if (socketPath.empty() || scenarioPath.empty())
        return Usage();

    std::string error;
    auto scenario = qz::sim::LoadScenarioFile(scenarioPath, &error);
    if (!scenario) {
        std::fprintf(stderr, "qzsim: scenario %s: %s\n", scenarioPath.c_str(), error.c_str());
        return 1;
    }

    // Block the stop signals before any thread starts, then wait for one on this thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Later threads inherit this mask; unblocked, a SIGTERM would end the process before Stop()
    // runs.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qz::sim::Simulator simulator(*scenario);
    simulator.Trace().SetNotesToStderr(verbose);
    // Opened before Start, so an unwritable trace ends the run before the bus is served.
    if (!tracePath.empty() && !simulator.OpenTraceFile(tracePath)) {
        std::fprintf(stderr, "qzsim: cannot write trace %s: %s\n", tracePath.c_str(), std::strerror(errno));
        return 1;
    }
    if (!simulator.Start(socketPath, &error)) {
        std::fprintf(stderr, "qzsim: %s\n", error.c_str());
        return 1;
    }
    std::puts("qzsim: ready");
    // Stdout to a pipe is buffered, so without the flush a parent process waiting for this line
    // might not see it.
    std::fflush(stdout);

    int signal = 0;
    // sigwait returns nonzero on an error, in which case the wait is repeated.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    simulator.Stop();
    return 0;
}
