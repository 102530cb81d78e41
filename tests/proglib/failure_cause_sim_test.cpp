// Failed writes and downloads name their cause below the state text: the chip's FAULT at an
// address with no memory, a flash controller a wrong key locked, the flashless part's QSPI
// controller or serial flash stuck busy, and a probe that leaves the bus at any point of a
// download.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Zorlib.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"
#include "targets/target_globals.h"

namespace {

std::string Part(const std::string& part, const std::string& chipKeys = {},
                 const std::string& probeKeys = {}) {
    return R"({"probes": [{"transport": "bulk", "serial": "ZV1",)" + probeKeys + R"( "target": {"part": ")" +
           part + R"(", "wire": "swd")" + chipKeys + "}}]}";
}

std::string Cause() {
    const char* cause = Zorlib_GetLastFailureCause();
    return cause != nullptr ? cause : "(null)";
}

std::string State() {
    const char* state = Zorlib_GetLastOperationState();
    return state != nullptr ? state : "(null)";
}

const std::string kImage(4096, '\x5A');

class FailureCauseTest : public ::testing::Test {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        Zorlib_UnInit();
        SelectedAP = -1;
        qz::platform::SetSleepScale(1.0);
    }

    static void ConnectAndRecognize() {
        ASSERT_EQ(Zorlib_Init(), 1);
        ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
        ASSERT_EQ(Zorlib_Connect(), 1) << State();
        ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << State();
    }
    static int32_t Write(const std::string& bytes, uint32_t address) {
        int32_t length = int32_t(bytes.size());
        return Zorlib_Write(bytes.data(), address, &length, 0);
    }
    static int32_t Download() {
        return Zorlib_Download(kImage.data(), 0x08000000, int32_t(kImage.size()), 1);
    }
};

TEST_F(FailureCauseTest, EachFailedWriteOrDownloadNamesItsCause) {
    struct Case {
        const char* what;
        std::string scenario;
        bool download;  // Zorlib_Download at the flash start, else Zorlib_Write at `address`
        uint32_t address;
        std::string before;  // a word written at 0x40022004 first (the classic controller's key)
        const char* cause;
    };
    const std::string wrongKey("\x11\x11\x11\x11", 4);
    const std::vector<Case> cases = {
        {"no memory at 0", Part("QZ3201C064"), false, 0x00000000, "",
         "Cause: the chip answered FAULT at 0x00000000: nothing there takes the access."},
        {"no memory at the top", Part("QZ3201C064"), false, 0xFFFFF000, "",
         "Cause: the chip answered FAULT at 0xFFFFF000: nothing there takes the access."},
        {"system control block", Part("QZ3201C064"), false, 0xE000ED00, "",
         "Cause: the chip answered FAULT at 0xE000ED00: nothing there takes the access."},
        {"wrong key", Part("QZ3201C064"), true, 0, wrongKey,
         "Cause: the flash controller is locked: a wrong key was written to it, and only a reset "
         "unlocks it again."},
        {"QSPI controller busy", Part("QZ32101Q000", R"(, "secureFlash": {"qspiStuckBusy": true})"), false,
         0x08000000, "", "Cause: the QSPI controller stays busy and takes no command."},
        {"serial flash busy", Part("QZ32101Q000", R"(, "secureFlash": {"serialFlashStuckBusy": true})"), true,
         0, "", "Cause: the serial flash stays busy: its program or erase never ends."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qz::sim::testing::SimFixture sim(c.scenario);
        ConnectAndRecognize();
        if (!c.before.empty()) {
            ASSERT_EQ(Write(c.before, 0x40022004), 1);
        }
        EXPECT_EQ(Cause(), "") << "nothing failed yet";
        EXPECT_EQ(c.download ? Download() : Write(kImage, c.address), 0);
        EXPECT_EQ(Cause(), c.cause) << State();
        Zorlib_UnInit();
    }
}

TEST_F(FailureCauseTest, ASuccessfulOperationClearsTheCauseOfTheOneBefore) {
    qz::sim::testing::SimFixture sim(Part("QZ3201C064"));
    ConnectAndRecognize();
    EXPECT_EQ(Write(kImage, 0), 0);
    EXPECT_NE(Cause(), "");
    ASSERT_EQ(Download(), 1) << State();
    EXPECT_EQ(Cause(), "");
}

// The probe leaves after each of a spread of requests of a download: every failure, whatever
// step it ends in ("Getting option bytes failed!", "Verification failed." ...), says that the
// probe stopped answering.
TEST_F(FailureCauseTest, AProbeThatLeavesDuringADownloadIsNamedAtEveryStep) {
    size_t connected = 0;
    size_t downloaded = 0;
    {
        qz::sim::testing::SimFixture sim(Part("QZ3201C064"));
        ConnectAndRecognize();
        connected = sim.Writes("ZV1").size();
        ASSERT_EQ(Download(), 1) << State();
        downloaded = sim.Writes("ZV1").size();
        Zorlib_UnInit();
    }
    ASSERT_GT(downloaded, connected + 8);
    const size_t span = downloaded - connected;
    std::vector<std::string> states;
    // Each of the first requests (the halt and the option-byte read are a few each), then a spread.
    for (size_t at = connected; at < downloaded; at += at < connected + 16 ? 1 : span / 24 + 1) {
        SCOPED_TRACE("probe leaves after request " + std::to_string(at));
        const std::string leave =
            R"( "faults": {"leaveBus": {"afterRequests": )" + std::to_string(at) + "}},";
        qz::sim::testing::SimFixture sim(Part("QZ3201C064", "", leave));
        ConnectAndRecognize();
        EXPECT_EQ(Download(), 0);
        EXPECT_EQ(Cause(), "Cause: the probe stopped answering: it was unplugged or lost power.") << State();
        states.push_back(State());
        Zorlib_UnInit();
    }
    // The spread reaches the steps that used to hide the lost probe.
    EXPECT_NE(std::find(states.begin(), states.end(), "Getting option bytes failed!"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "Verification failed."), states.end());
}

}  // namespace
