// The set-up exports against the simulated probes: initialisation, the probe list, selection,
// the chip list and release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Zorlib.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"
#include "targets/target_globals.h"

namespace {

constexpr const char* kTwoProbes = R"({"probes": [
    {"transport": "hid", "serial": "AB12", "target": {"chip": "classic-64k", "wire": "swd"}},
    {"transport": "bulk", "serial": "CD34", "target": {"chip": "classic-64k", "wire": "swd"}}]})";

class ZorlibSimSessionTest : public ::testing::Test {
protected:
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    void TearDown() override {
        Zorlib_UnInit();
        qz::platform::SetSleepScale(1.0);
    }
};

TEST_F(ZorlibSimSessionTest, InitListsTheProbesAndSelectsByIndexOrSerialPrefix) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Zorvek initial successful.");
    EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
    EXPECT_EQ(Zorlib_GetCurrentOperation(), nullptr) << "not connected";
    const char* serials[20] = {};
    ASSERT_EQ(Zorlib_GetDeviceCount(serials), 2);
    EXPECT_STREQ(serials[0], "AB12");
    EXPECT_STREQ(serials[1], "CD34");
    EXPECT_EQ(serials[2], nullptr);

    EXPECT_EQ(Zorlib_SelectUSBDevice("1"), 1);
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "CD34");
    EXPECT_EQ(Zorlib_SelectUSBDevice("ab12xyz"), 1);
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "AB12");
    EXPECT_EQ(Zorlib_SelectUSBDevice("cd34"), 1);
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "CD34");
    for (const char* nothing : {"5", "x", "-", "", "ZZ99", "AB1"}) {
        EXPECT_EQ(Zorlib_SelectUSBDevice(nothing), 0) << nothing;
    }
    EXPECT_STREQ(Zorlib_GetCurDeviceSN(), "CD34");

    EXPECT_EQ(Zorlib_UnInit(), 1);
    EXPECT_EQ(Zorlib_GetTargetConnectState(), -1);
    EXPECT_EQ(Zorlib_GetLastOperationState(), nullptr);
}

TEST_F(ZorlibSimSessionTest, InitWithoutAProbeLeavesNoTargetObject) {
    qz::sim::testing::SimFixture sim(R"({"probes": []})");
    EXPECT_EQ(Zorlib_Init(), 0);
    EXPECT_EQ(Zorlib_GetTargetConnectState(), -1);
    EXPECT_EQ(Zorlib_GetLastOperationState(), nullptr);
    EXPECT_EQ(Zorlib_Connect(), 0);
}

TEST_F(ZorlibSimSessionTest, UnInitWithoutInitStillReleases) {
    EXPECT_EQ(Zorlib_UnInit(), 1);
    EXPECT_EQ(Zorlib_UnInit(), 1);
}

TEST_F(ZorlibSimSessionTest, ChipListIsAPlainMallocArrayOfTheKnownPartNumbers) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    const int32_t count = Zorlib_GetMCUMapSize();
    ASSERT_GT(count, 0);
    const char** list = Zorlib_GetChipNoList();
    ASSERT_NE(list, nullptr);
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_NE(list[i], nullptr);
        found = found || strcmp(list[i], "QZ3201C064") == 0;
    }
    EXPECT_EQ(list[count], nullptr);
    EXPECT_TRUE(found);
    free(list);
    EXPECT_NE(Zorlib_CheckByPartNo("qz3201c064"), 0);
    EXPECT_EQ(Zorlib_CheckByPartNo("QZ0000X000"), 0);
}

TEST_F(ZorlibSimSessionTest, FailedPortSelectionKeepsThePortAndAsksTheProbeAgain) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    // No debug connection: the probe library refuses the selection.
    EXPECT_EQ(Zorlib_SelectAP(2), 0);
    EXPECT_EQ(SelectedAP, 2);
    EXPECT_EQ(Zorlib_SelectAP(2), 0) << "a failed selection is not taken as done";
    EXPECT_EQ(SelectedAP, 2);
}

TEST_F(ZorlibSimSessionTest, ConnectEndsInOneOfItsDefinedStates) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    ASSERT_EQ(Zorlib_SelectUSBDevice("CD34"), 1);
    const int32_t connected = Zorlib_Connect();
    const std::string state = Zorlib_GetLastOperationState();
    const int32_t connectState = Zorlib_GetTargetConnectState();
    if (connected) {
        EXPECT_EQ(state, "Connection successful.");
        EXPECT_EQ(connectState, 1);
        EXPECT_STREQ(Zorlib_GetCurrentOperation(), "");
        EXPECT_EQ(Zorlib_DisConnect(), 1);
        EXPECT_STREQ(Zorlib_GetLastOperationState(), "Disconnection successful.");
        EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
    } else if (connectState == -1) {
        EXPECT_EQ(state, "Connection failed.");
    } else {
        EXPECT_EQ(connectState, 0);
        EXPECT_EQ(state, "Fail to initialize MCU.");
    }
    // Chip queries answer 0 once not connected.
    if (Zorlib_GetTargetConnectState() == 0) {
        EXPECT_EQ(Zorlib_GetFlashSize(), 0);
        EXPECT_EQ(Zorlib_GetMCUID(), nullptr);
    }
}

TEST_F(ZorlibSimSessionTest, ConnectByUnknownPartNumberFails) {
    qz::sim::testing::SimFixture sim(kTwoProbes);
    ASSERT_EQ(Zorlib_Init(), 1);
    EXPECT_EQ(Zorlib_ConnectByPartNo("QZ0000X000"), 0);
    const std::string state = Zorlib_GetLastOperationState();
    EXPECT_TRUE(state == "Can not match the MCU Part No." || state == "Connection failed." ||
                state == "Fail to initialize MCU.")
        << state;
    EXPECT_STREQ(Zorlib_GetCurrentOperation() ? Zorlib_GetCurrentOperation() : "", "");
}

}  // namespace
