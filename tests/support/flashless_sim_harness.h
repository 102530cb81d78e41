// The flashless series-32101 part (serial flash behind the QSPI controller) on the simulated
// probe's wire, reached through its series object, with the simulated serial flash at hand.
#pragma once

#include "tests/support/secure_sim_harness.h"

namespace qz::targets::testing {

inline constexpr uint32_t kSecurityWord = 0x500A0030;
inline constexpr uint32_t kFlashBytes = 8 * 1024 * 1024;
// E-fuse word 1 bit 0: TrustZone, and with it the secure aliases.
inline const std::string kTrustZoneFuse = R"({"efuse": [0,0,0,0, 1,0,0,0]})";

class FlashlessQspiSimTest : public SecureSimTest {
protected:
    void StartFlashless(const std::string& secureFlash = "{}") { StartSeries(secureFlash, k32101Flashless); }

    QZ32MCU_32101_0Flash& Flashless() { return dynamic_cast<QZ32MCU_32101_0Flash&>(*target_); }
    qz::sim::QspiController& Qspi() { return *Controller().Qspi(); }
    qz::sim::SerialNorFlash& Nor() { return Qspi().Flash(); }
    std::vector<uint8_t> NorAt(uint32_t offset, uint32_t length) {
        const std::vector<uint8_t>& bytes = Nor().Bytes();
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
    }
    void FillNor(uint8_t value) { std::fill(Nor().Bytes().begin(), Nor().Bytes().end(), value); }
    uint32_t Word(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(QZDAP_ReadD32(address, &value), 0u);
        return value;
    }
    uint32_t CommandsSent() {
        return Nor().PageProgramCount() + Nor().SectorEraseCount() + Nor().ChipEraseCount();
    }

    // Programs `data` at `address` (directly or by the routine), then checks it by checksum,
    // blank check and read-back through the window.
    void ProgramAndVerify(uint32_t address, const std::vector<uint8_t>& data, bool byRoutine) {
        SCOPED_TRACE(byRoutine ? "routine" : "direct");
        const auto length = static_cast<uint32_t>(data.size());
        const int32_t programmed = byRoutine ? target_->ProgramBySRAM(data.data(), length, address)
                                             : target_->ProgramDirect(data.data(), length, address);
        ASSERT_EQ(programmed, 1) << ::testing::PrintToString(messages_);
        EXPECT_EQ(NorAt(address - target_->FlashBase, length), data);
        // The checksum covers whole words: the erased bytes before an unaligned start count.
        std::vector<uint8_t> words(address % 4, 0xFF);
        words.insert(words.end(), data.begin(), data.end());
        uint32_t sum = WordSum(words);
        EXPECT_EQ(target_->MemoryCheck(address, length, sum), 1);
        uint32_t blank = 0;
        EXPECT_EQ(target_->BlankCheck(address, length, blank), 0);
        EXPECT_EQ(blank, address);  // the first byte that is not erased
        std::vector<uint8_t> read(length);
        EXPECT_EQ(target_->ReadRange(address, length, read.data()), 1);
        EXPECT_EQ(read, data);
    }
};
}  // namespace qz::targets::testing
