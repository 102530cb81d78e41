// Series added only as rows of the tables (row_series/): each part is recognised, made into its
// series' object by the class registry, simulated with the flash controller its row names, and
// programmed through its routine and read back.
#include <typeinfo>

#include "sim/chip/secondgen/second_gen_chip.h"
#include "targets/secondgen/second_gen_series.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + 5 + (i >> 8));
    }
    return bytes;
}

class RowSeriesSimTest : public ClassicSimTest {
protected:
    qz::sim::SecondGenFmc* SecondGenController() {
        return sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            return qz::sim::SecondGenFmcOf(
                bus.FindBySerial("F1")->Firmware().State<qz::sim::ChipSide>().chip->Chip());
        });
    }
    // What the simulated chip holds, in the controller that keeps its flash.
    std::vector<uint8_t> ChipFlash(uint32_t address, uint32_t length) {
        qz::sim::SecondGenFmc* secondGen = SecondGenController();
        if (secondGen == nullptr) {
            return FlashAt(address, length);
        }
        auto bytes = secondGen->FlashBytes();
        return std::vector<uint8_t>(bytes.begin() + (address - kFlash),
                                    bytes.begin() + (address - kFlash) + length);
    }
    // Connects the part, makes its series object, erases the chip, programs through the series'
    // routine and reads the data back through the probe and from the simulated chip.
    void ProgramsAndReadsBack(const char* part) {
        Start(part);
        SwitchToSeriesObject();
        ASSERT_EQ(target_->EraseChip(), 1) << ::testing::PrintToString(messages_);
        const std::vector<uint8_t> data = Pattern(3001);
        const uint32_t address = kFlash + 0x404;
        ASSERT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), address), 1)
            << ::testing::PrintToString(messages_);
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(target_->ReadRange(address, uint32_t(back.size()), back.data()), 1);
        EXPECT_EQ(back, data);
        EXPECT_EQ(ChipFlash(address, uint32_t(data.size())), data);
    }
};

// A classic series that differs from QZ32MCU only in data.
TEST_F(RowSeriesSimTest, AClassicSeriesAddedAsRowsProgramsAndReadsBack) {
    ProgramsAndReadsBack("QZ3299C064");
    EXPECT_EQ(SecondGenController(), nullptr);
    EXPECT_EQ(typeid(*target_), typeid(QZ32MCU));
    EXPECT_EQ(target_->UIDAddress, 0x1FFFF7ACu);  // the row's own setting
}

// A routine-programmed series on the second-generation controller, made of the 32305's class.
TEST_F(RowSeriesSimTest, ASecondGenerationSeriesAddedAsRowsProgramsAndReadsBack) {
    ProgramsAndReadsBack("QZ3298C032");
    EXPECT_NE(SecondGenController(), nullptr);
    EXPECT_NE(dynamic_cast<QZ32MCU_32305*>(target_.get()), nullptr);
}

}  // namespace
}  // namespace qz::targets::testing
