// A fixture that starts each test with no target object and records every operation text the
// library sets, in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sleep.h"
#include "proglib/library_state.h"
#include "proglib/operation_scope.h"
#include "targets/target_globals.h"

// Both vectors fill through a callback that captures this fixture, so it must be taken off before
// the fixture dies. Sleep scale, target object and connect state are process-wide and are reset on
// both sides of a test.
class ZorlibTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qz::platform::SetSleepScale(0.0);
        zorlib::SetCurrentTarget(nullptr);
        TargetConnectState = 0;
        zorlib::ObserveOperationTexts(
            [this](bool isName, const char* text) { (isName ? names : states).push_back(text); });
    }
    void TearDown() override {
        zorlib::ObserveOperationTexts(nullptr);
        zorlib::SetCurrentTarget(nullptr);
        TargetConnectState = 0;
        qz::platform::SetSleepScale(1.0);
    }

    // These three helpers read through CurrentTarget without a check. SetUp leaves it null, so a
    // test has to install a target first.
    std::string State() const { return CurrentTarget->ProgressState->OperationState.Text(); }
    std::string Name() const { return CurrentTarget->ProgressState->OperationName.Text(); }
    int32_t Failed() const { return CurrentTarget->ProgressState->OperationFailed; }
    bool StatesInclude(const std::string& text) const {
        for (const auto& state : states) {
            if (state == text) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> names;
    std::vector<std::string> states;
};
