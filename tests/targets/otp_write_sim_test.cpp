// The OTP write of every series with an OTP block, against its simulated controller: the block is
// read first, only the units that change are programmed, a unit that cannot take its value stops
// the write before anything is programmed, and the block is read back.
#include "sim/chip/secondgen/second_gen_chip.h"
#include "sim/chip/sector/sector_chip.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {
namespace {

struct OtpCase {
    const char* part;
    const char* className;
    uint32_t unitBytes;
    const char* keys;
};

const OtpCase kCases[] = {
    {"QZ3215R512", "QZ32MCU_3215", 4, ""},
    {"QZ3219Z7680", "QZ32MCU_3219", 4, ""},
    {"QZ32305C064", "QZ32MCU_32305", 8, R"("otpUnitsProgramOnce": true)"},
    {"QZ32305LC032", "QZ32MCU_32305L", 8, R"("otpUnitsProgramOnce": true)"},
    {"QZ32301C064", "QZ32MCU_32301", 4, ""},
    {"QZ3237C128", "QZ32MCU_3237", 8, ""},
    {"QZ3239R512", "QZ32MCU_3239", 8, ""},
    {"QZ3255R256", "QZ32MCU_3255", 16, ""},
};

class OtpWriteSimTest : public SeriesByNameSimTest, public ::testing::WithParamInterface<OtpCase> {
protected:
    void SetUp() override {
        qz::platform::SetSleepScale(0.0);
        StartSeries(GetParam().part, GetParam().className, GetParam().keys);
        unit_ = GetParam().unitBytes;
        target_->OneTPBuffer = Otp();  // the option-byte editor's buffer: the block as read
        ASSERT_EQ(target_->OneTPBuffer.size(), size_t(target_->OneTPSize));
    }

    // The OTP block and the word writes into it, as the simulated controller holds them.
    std::vector<uint8_t> Otp() {
        qz::sim::ClassicChip& chip = Chip();
        std::span<uint8_t> bytes = chip.Fmc().OtpBytes();
        if (qz::sim::SectorFmc* sector = qz::sim::SectorControllerOf(chip)) {
            bytes = sector->OtpBytes();
        } else if (qz::sim::SecondGenFmc* secondGen = qz::sim::SecondGenFmcOf(chip)) {
            bytes = secondGen->OtpBytes();
        }
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    void SetOtpByte(size_t offset, uint8_t value) {
        qz::sim::ClassicChip& chip = Chip();
        if (qz::sim::SectorFmc* sector = qz::sim::SectorControllerOf(chip)) {
            sector->OtpBytes()[offset] = value;
        } else if (qz::sim::SecondGenFmc* secondGen = qz::sim::SecondGenFmcOf(chip)) {
            secondGen->OtpBytes()[offset] = value;
        } else {
            chip.Fmc().OtpBytes()[offset] = value;
        }
    }
    uint64_t OtpWrites() {
        qz::sim::ClassicChip& chip = Chip();
        if (qz::sim::SectorFmc* sector = qz::sim::SectorControllerOf(chip)) {
            return sector->Work().otpWrites;
        }
        if (qz::sim::SecondGenFmc* secondGen = qz::sim::SecondGenFmcOf(chip)) {
            return secondGen->OtpWrites();
        }
        return chip.Fmc().Work().otpWrites;
    }
    void FillUnit(size_t unit, uint8_t seed) {
        for (uint32_t i = 0; i < unit_; ++i) {
            target_->OneTPBuffer[unit * unit_ + i] = uint8_t(seed + i);
        }
    }

    uint32_t unit_ = 0;
};

TEST_P(OtpWriteSimTest, OnlyTheUnitsThatChangeAreProgrammed) {
    FillUnit(2, 0x10);
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    EXPECT_EQ(Otp(), target_->OneTPBuffer);
    EXPECT_EQ(OtpWrites(), unit_ / 4) << "one unit, in words";
    // A later write of another unit leaves the first alone (a unit may take one programming).
    FillUnit(3, 0x20);
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    EXPECT_EQ(Otp(), target_->OneTPBuffer);
    EXPECT_EQ(OtpWrites(), 2 * unit_ / 4);
}

TEST_P(OtpWriteSimTest, AnUnchangedBufferWritesNothing) {
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    EXPECT_EQ(OtpWrites(), 0u);
}

TEST_P(OtpWriteSimTest, AUnitThatCannotTakeItsValueFailsWithTheBlockUnchanged) {
    SetOtpByte(unit_, 0x00);  // unit 1 programmed; the buffer wants its bits back at 1
    const std::vector<uint8_t> before = Otp();
    FillUnit(0, 0x30);
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
    EXPECT_EQ(Otp(), before);
    EXPECT_EQ(OtpWrites(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Series, OtpWriteSimTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.className).substr(8); });

}  // namespace
}  // namespace qz::targets::testing
