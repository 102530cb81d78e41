// OpenOCD and pyOCD, CMSIS-DAP and ADIv5 implementations that no one here wrote, drive a qzsim
// HID probe through the hidapi stand-in. Each client prints "qz: NAME VALUE" lines; the tests
// judge them. A second probe with the same ids and no target is on the bus, so the clients
// must choose by serial.
#include "sim/testing/child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qz::sim::clients {
namespace {

// The ids are text because they are pasted into OpenOCD's settings. 0x068F is the 1679 that the
// JSON form would use.
constexpr const char* kVid = "0xFFFE";
constexpr const char* kPid = "0x068F";
constexpr const char* kSerial = "QZCLIENT01";
constexpr const char* kSramBase = "0x20000000";
// What the scenario's chip answers: its SW-DP and its Cortex-M core.
constexpr const char* kExpectedDpidr = "0x2ba01477";
constexpr const char* kExpectedCpuid = "0x412fc231";  // the Cortex-M3 of QZ3201C064
constexpr int kOpenOcdSeconds = 150;                  // hang guards, never budgets
constexpr int kPyOcdSeconds = 180;
// 1501 is 1024 + 477, and also 4 * 375 + 1, so the last word holds a single byte.
constexpr size_t kImageSize = 1501;  // crosses a 1 KB boundary and ends in a partial word

using Reports = std::map<std::string, std::string>;

// The marker is searched for anywhere in a line, so a client may put its own log prefix before it.
// "qz: halt halted" is stored as halt with the value halted. A name without a value gets an empty
// string, and a repeated name keeps its last value.
Reports ParseReports(const std::string& output) {
    Reports reports;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("qz: ");
        if (at == std::string::npos) {
            continue;
        }
        std::string rest = line.substr(at + 4);
        size_t space = rest.find(' ');
        reports[rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    return reports;
}

struct Expected {
    const char* name;
    const char* value;
};

// A hang ends the check at once, since partial output proves little. After that a missing or wrong
// report does not stop the loop, so one run shows all mismatches together. Reports that are not in
// the expected list are ignored.
void ExpectReports(const RunResult& run, const std::vector<Expected>& expected) {
    ASSERT_FALSE(run.timedOut) << "the client hung:\n" << run.output;
    Reports reports = ParseReports(run.output);
    for (const Expected& e : expected) {
        auto found = reports.find(e.name);
        if (found == reports.end()) {
            ADD_FAILURE() << "no report of " << e.name;
            continue;
        }
        EXPECT_EQ(found->second, e.value) << e.name;
    }
    // A client can print every report and still fail afterwards, so its exit code is checked as
    // well.
    EXPECT_EQ(run.exitCode, 0);
    // The output is printed once, after the checks, and only if the test has failed.
    if (::testing::Test::HasFailure()) {
        std::cout << run.output << "\n";
    }
}

// The environment that makes a client's hidapi calls reach the simulator.
EnvVars ClientEnvironment(const std::string& socketPath) {
    std::string preload = QZ_SANITIZER_PRELOAD;  // the sanitizer runtimes come first, when built with them
    preload += std::string(preload.empty() ? "" : " ") + QZ_HIDSHIM_PATH;
    // Leak checking is off because memory a client leaves behind at exit could change its exit
    // code, which ExpectReports compares with 0.
    return {{"QZDAP_VUSB", socketPath}, {"LD_PRELOAD", preload}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

class OutsideClients : public ::testing::Test {
protected:
    // The folder has to exist first, as the simulator's socket is created inside it. Start reports
    // success as an empty text.
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        std::string error =
            sim_.Start(QZSIM_PATH, std::string(QZ_CLIENTS_DIR) + "/clients-hid.json", dir_.File("vusb.sock"));
        ASSERT_EQ(error, "");
    }

    // A xorshift generator with a fixed start value gives the same bytes on each run, so a failure
    // can be repeated. The start value must not be zero, because the shifts and XORs would then
    // produce nothing but zeros.
    std::string WriteImage() {
        std::string path = dir_.File("image.bin");
        std::ofstream out(path, std::ios::binary);
        uint32_t x = 0x2545F491;
        for (size_t i = 0; i < kImageSize; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out.put(static_cast<char>(x));
        }
        return path;
    }

    // OpenOCD handles its arguments in order. The settings come first because the configuration
    // file reads them, the target settings follow the file that defines the target, and the checks
    // run last. Empty arguments are left out.
    RunResult RunOpenOcd(const std::string& serial, const std::string& checks,
                         const std::string& targetSettings = "") {
        std::string settings = std::string("set QZ_VID ") + kVid + "; set QZ_PID " + kPid +
                               "; set QZ_SERIAL " + serial + "; set QZ_SRAM " + kSramBase +
                               "; set QZ_IMAGE " + WriteImage();
        std::vector<std::string> argv = {"openocd", "-c", settings, "-f",
                                         std::string(QZ_CLIENTS_DIR) + "/openocd_qzsim.cfg"};
        if (!targetSettings.empty()) {
            argv.insert(argv.end(), {"-c", targetSettings});
        }
        if (!checks.empty()) {
            argv.insert(argv.end(), {"-f", checks});
        }
        return RunBounded(argv, ClientEnvironment(sim_.SocketPath()), kOpenOcdSeconds);
    }

    // Declared before sim_ and so destroyed after it: the folder outlives the server whose socket
    // it holds.
    TempDir dir_;
    SimServer sim_;
};

// The names must match what the script prints. The transfers across 1 KB matter because ADIv5
// guarantees address auto-increment only within such a block, so a client has to write the address
// again at the boundary.
TEST_F(OutsideClients, OpenOcdReadsIdsControlsTheCoreAndMovesMemory) {
    RunResult run = RunOpenOcd(kSerial, std::string(QZ_CLIENTS_DIR) + "/openocd_checks.tcl");
    ExpectReports(run, {
                           {"dpidr", kExpectedDpidr},
                           {"cpuid", kExpectedCpuid},
                           {"halt", "halted"},
                           {"resume", "running"},
                           {"halt-again", "halted"},
                           {"pc-in-loop", "yes"},
                           {"word", "0x12345678"},
                           {"word-other", "0xa5a55a5a"},
                           {"words-across-1k", "0"},
                           {"bytes-across-1k", "0"},
                           {"halves-across-1k", "0"},
                           {"block-3k", "0"},
                           {"block-across-4k", "0"},
                           {"load-image", "loaded"},
                           {"verify-image", "verified"},
                           {"verify-detects-change", "detected"},
                           {"resume-end", "running"},
                       });
}

TEST_F(OutsideClients, OpenOcdVerifiesAnImageByRunningItsChecksumCodeOnTheCore) {
    // The work area is 4 KB of RAM, 0x20004000 to 0x20004FFF, where OpenOCD can place its checksum
    // code. Backup 0 means that the previous contents are not restored.
    RunResult run = RunOpenOcd(kSerial, std::string(QZ_CLIENTS_DIR) + "/openocd_work_area.tcl",
                               "qz32.cpu configure -work-area-phys 0x20004000 -work-area-size 0x1000 "
                               "-work-area-backup 0");
    ExpectReports(run, {
                           {"halt", "halted"},
                           {"load-image", "loaded"},
                           {"verify-image", "verified"},
                           {"verify-detects-change", "detected"},
                           {"state-after", "halted"},
                       });
    // The first verification must have matched by the checksum the core computed: OpenOCD
    // falls back to reading the memory when its code fails, and says so.
    std::string upToVerify = run.output.substr(0, run.output.find("qz: verify-image"));
    // Only the output before the first verify-image report is searched. The later check verifies
    // against changed data, where a mismatch is the expected result.
    for (const char* fallback : {"checksum mismatch", "algorithm", "timed out", "No working memory"}) {
        EXPECT_EQ(upToVerify.find(fallback), std::string::npos) << fallback << "\n" << run.output;
    }
}

// Firmware written into flash runs from reset: `reset run`, then `halt` finds the core in it.
TEST_F(OutsideClients, OpenOcdRunsFirmwareProgrammedIntoFlash) {
    RunResult run = RunOpenOcd(kSerial, std::string(QZ_CLIENTS_DIR) + "/openocd_flash_run.tcl");
    ExpectReports(run, {
                           {"halt", "halted"},
                           {"program", "0"},
                           {"reset-run", "running"},
                           {"halt-after", "halted"},
                           {"marker", "0xc0def1a5"},
                           {"pc-in-image", "yes"},
                       });
}

TEST_F(OutsideClients, OpenOcdFailsPromptlyWhenNoProbeHasTheSerial) {
    // The empty second argument means that no check script is passed, so OpenOCD has just the
    // configuration to work through.
    RunResult run = RunOpenOcd("NOSUCHPROBE", "");
    // Checked on its own, because a client that was stopped for hanging could also end with a
    // nonzero code.
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_NE(run.exitCode, 0) << run.output;
    // Matching OpenOCD's own message ties the failure to the serial. A bad configuration file
    // would also exit with an error, but with other words.
    EXPECT_NE(run.output.find("unable to find a matching CMSIS-DAP device"), std::string::npos) << run.output;
}

TEST_F(OutsideClients, PyOcdConnectsHaltsAndMovesMemory) {
    EnvVars env = ClientEnvironment(sim_.SocketPath());
    env.emplace_back("PYOCD_USB_BACKEND", "hidapiusb");
    RunResult run =
        RunBounded({"/usr/bin/python3", std::string(QZ_CLIENTS_DIR) + "/pyocd_checks.py", kSerial, kSramBase},
                   env, kPyOcdSeconds);
    // The identification values are the constants the OpenOCD test uses, so both clients must read
    // the same chip.
    ExpectReports(run, {
                           {"connect", "ok"},
                           {"dpidr", kExpectedDpidr},
                           {"cpuid", kExpectedCpuid},
                           {"halt", "halted"},
                           {"resume", "running"},
                           {"halt-again", "halted"},
                           {"pc-in-loop", "yes"},
                           {"word", "0x12345678"},
                           {"words-across-1k", "0"},
                           {"bytes-across-1k", "0"},
                           {"block-3k", "0"},
                           {"resume-end", "running"},
                           {"disconnect", "ok"},
                       });
}

}  // namespace
}  // namespace qz::sim::clients
