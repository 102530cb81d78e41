// RISC-V core control through a stand-in debug module (no probe): a step sets dcsr.step only
// around the step itself, so that the next run is a run, even when the step fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "targets/debug_core.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {
namespace {

constexpr uint32_t kDcsrStep = 1u << 2;

// Hart 0 with its dcsr, recording the dcsr value each step was made with.
class FakeHart : public DebugCore {
public:
    bool ReadHartRegister(uint32_t number, uint32_t& value) override {
        value = number == QZ32MCU_32501::kDcsrRegister ? dcsr : 0;
        return true;
    }
    bool WriteHartRegister(uint32_t number, uint32_t value) override {
        if (number == QZ32MCU_32501::kDcsrRegister) {
            dcsr = value;
        }
        return true;
    }
    bool StepHart() override {
        stepsWith.push_back(dcsr);
        return stepWorks;
    }

    uint32_t dcsr = 0x40000003;
    bool stepWorks = true;
    std::vector<uint32_t> stepsWith;
};

TEST(RiscvCoreControl, StepSetsTheStepBitOnlyAroundTheStep) {
    for (const bool stepWorks : {true, false}) {
        SCOPED_TRACE(stepWorks);
        FakeHart hart;
        hart.stepWorks = stepWorks;
        QZ32MCU_32501 target;
        target.UseCore(hart);
        EXPECT_EQ(target.StepCPU(), stepWorks ? 1 : 0);
        EXPECT_EQ(hart.stepsWith, std::vector<uint32_t>{0x40000003 | kDcsrStep});
        EXPECT_EQ(hart.dcsr, 0x40000003u);
    }
}

TEST(RiscvCoreControl, RefusedHaltShowsItsText) {
    std::vector<std::string> messages;
    SetMessageSink([&](const SimpleStr& text) { messages.emplace_back(text.View()); });
    DebugCore none;  // serves nothing: every call fails
    QZ32MCU_32501 target;
    target.UseCore(none);
    EXPECT_EQ(target.HaltCPU(), 0);
    SetMessageSink({});
    EXPECT_EQ(messages, std::vector<std::string>{"halt error code : 1"});
}

}  // namespace
}  // namespace qz::targets::testing
