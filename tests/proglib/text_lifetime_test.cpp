// Texts handed out stay readable, as whole texts, while another thread's export replaces them or
// the target object.
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Zorlib.h"
#include "proglib/library_state.h"
#include "tests/proglib/fake_target.h"
#include "tests/proglib/texts_fixture.h"

namespace {

using ZorlibTextLifetimeTest = ZorlibTextsTest;

TEST_F(ZorlibTextLifetimeTest, PolledTextsStayWholeWhileAnotherThreadReplacesTheTarget) {
    InstallFakeTarget();
    // These are all the texts the loop below can produce, so a text torn between two of them
    // matches none. The empty string is the name between operations; null is let through
    // separately.
    const std::set<std::string> known = {"",
                                         "Halt CPU.",
                                         "Halt CPU successfully.",
                                         "Run CPU.",
                                         "Run CPU failed.",
                                         "Read data",
                                         "Start the reading process.",
                                         "Reading...",
                                         "Reading successfully."};
    std::atomic<bool> stop{false};
    std::atomic<int> unknown{0};
    std::thread poller([&] {
        while (!stop) {
            for (const char* text : {Zorlib_GetLastOperationState(), Zorlib_GetCurrentOperation()}) {
                if (text && known.count(text) == 0) {
                    // The count goes up for each bad text, but only the first is reported, to keep
                    // the output short.
                    if (unknown++ == 0) {
                        ADD_FAILURE() << "unexpected text \"" << text << "\"";
                    }
                }
            }
            const int32_t percent = Zorlib_GetRealTimeProportion();
            if (percent < 0 || percent > 100) {
                ++unknown;
            }
        }
    });
    uint8_t buffer[3000];
    for (int round = 0; round < 300; ++round) {
        // Each round replaces the target object while the poller may be reading from the old one.
        // The failing RunCPU makes the texts change between success and failure.
        FakeTarget& target = InstallFakeTarget();
        target.results["RunCPU"] = 0;
        Zorlib_HaltCPU();
        Zorlib_RunCPU();
        int32_t length = sizeof buffer;
        Zorlib_Read(buffer, 0x20000000, &length);
    }
    // The flag must be set before the join, as the poller has no other way to end.
    stop = true;
    poller.join();
    EXPECT_EQ(unknown, 0);
}

TEST_F(ZorlibTextLifetimeTest, ReturnedTextsOutliveTheObjectTheyCameFrom) {
    FakeTarget& first = InstallFakeTarget();
    first.PartNumber = "QZ3201C064";
    first.UIDText = "0011223344556677";
    first.ProgressState->OperationState.Set("Connection successful.");
    const char* partNo = Zorlib_GetMCUPartNo();
    const char* uid = Zorlib_GetUID();
    const char* state = Zorlib_GetLastOperationState();
    // The other thread first replaces the object and then removes its successor too. The three
    // pointers fetched above must still give the first object's texts, so they cannot point into
    // storage that dies with it.
    std::thread other([] {
        FakeTarget& second = InstallFakeTarget();
        second.PartNumber = "QZ3219Z512";
        Zorlib_HaltCPU();
        zorlib::SetCurrentTarget(nullptr);
    });
    other.join();
    EXPECT_STREQ(partNo, "QZ3201C064");
    EXPECT_STREQ(uid, "0011223344556677");
    EXPECT_STREQ(state, "Connection successful.");
}

}  // namespace
