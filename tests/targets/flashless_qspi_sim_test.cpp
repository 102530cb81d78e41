// The flashless series-32101 part driven by its series object through the probe library against
// the simulated QSPI controller and serial flash: geometry from the identification, sector, range
// and chip erase, direct programming, and each wait under its fault.
#include "tests/support/flashless_sim_harness.h"

namespace qz::targets::testing {
namespace {

TEST_F(FlashlessQspiSimTest, GeometryComesFromTheIdentificationSizeCode) {
    StartFlashless();
    EXPECT_EQ(target_->FlashKB, 8192u);
    EXPECT_EQ(target_->PageCount, 2048u);
    EXPECT_EQ(target_->PageSize, 4096u);
    EXPECT_EQ(target_->FlashEnd, 0x087FFFFFu);
    EXPECT_EQ(target_->GetRangeKind(0x08000000, kFlashBytes), 0);
    // The set-up's words: the controller enabled, its clock words and the word at 0x500A0030.
    EXPECT_EQ(Word(0x40025800) & 1u, 1u);
    EXPECT_EQ(Word(0x40023830), 0x80u);
    EXPECT_EQ(Word(0x40023838), 2u);
    EXPECT_EQ(Word(kSecurityWord), 0x01000000u);
}

TEST_F(FlashlessQspiSimTest, SizeCodesPastTheAddressesLeaveNoGeometryAndEveryFlashRangeRefused) {
    StartFlashless(R"({"serialFlashSizeCode": 25})");
    EXPECT_EQ(target_->FlashKB, 0u);
    EXPECT_EQ(target_->PageCount, 0u);
    Nor().Faults().sizeCode = 0xFF;
    EXPECT_EQ(Flashless().LoadQSPIGeometry(), 0);
    EXPECT_EQ(target_->FlashKB, 0u);
    const std::vector<uint8_t> data = Pattern(16);
    EXPECT_EQ(target_->ErasePageAt(0x08000000), 0);
    EXPECT_EQ(target_->EraseRange(0x08000000, 0x1000), 0);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 16, 0x08000000), 0);
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), 16, 0x08000000), 0);
    EXPECT_EQ(CommandsSent(), 0u);

    Nor().Faults().sizeCode = 0x17;
    EXPECT_EQ(Flashless().LoadQSPIGeometry(), 1);
    EXPECT_EQ(target_->FlashKB, 8192u);
}

TEST_F(FlashlessQspiSimTest, SectorRangeAndChipEraseTakeWhatTheyNameAndRefuseAddressesOutside) {
    StartFlashless();
    FillNor(0x00);
    EXPECT_EQ(target_->ErasePageAt(0x08001000), 1);
    EXPECT_TRUE(AllAre(NorAt(0x1000, 0x1000), 0xFF));
    EXPECT_EQ(NorAt(0x0FFF, 1)[0], 0x00);
    EXPECT_EQ(NorAt(0x2000, 1)[0], 0x00);

    // One aligned sector takes that sector only; an unaligned range every sector it touches.
    EXPECT_EQ(target_->EraseRange(0x08004000, 0x1000), 1);
    EXPECT_TRUE(AllAre(NorAt(0x4000, 0x1000), 0xFF));
    EXPECT_EQ(NorAt(0x5000, 1)[0], 0x00);
    EXPECT_EQ(target_->EraseRange(0x08008800, 0x1000), 1);
    EXPECT_TRUE(AllAre(NorAt(0x8000, 0x2000), 0xFF));
    EXPECT_EQ(NorAt(0xA000, 1)[0], 0x00);
    EXPECT_EQ(target_->EraseRange(0x08010000, 0), 1);
    EXPECT_EQ(target_->EraseRange(0x08010000, 0x80000000u), 0);
    EXPECT_EQ(NorAt(0x10000, 1)[0], 0x00);

    // Outside the serial flash: refused before any command, never wrapped onto low sectors.
    const uint32_t sent = CommandsSent();
    for (uint32_t address : {0x08800000u, 0x07FFF000u, 0x0C000000u, 0x09000000u}) {
        EXPECT_EQ(target_->ErasePageAt(address), 0) << std::hex << address;
    }
    EXPECT_EQ(target_->EraseRange(0x087FF000, 0x2000), 0);
    EXPECT_EQ(CommandsSent(), sent);
    EXPECT_EQ(NorAt(0, 1)[0], 0x00);

    EXPECT_EQ(target_->EraseChip(), 1);
    EXPECT_TRUE(AllAre(Nor().Bytes(), 0xFF));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(FlashlessQspiSimTest, DirectProgrammingSplitsAtSerialFlashPages) {
    StartFlashless();
    const std::vector<uint8_t> data = Pattern(300, 5);
    uint32_t before = Nor().PageProgramCount();
    EXPECT_EQ(target_->ProgramDirect(data.data(), 300, 0x08002000), 1);  // 256 + 44
    EXPECT_EQ(Nor().PageProgramCount() - before, 2u);
    EXPECT_EQ(NorAt(0x2000, 300), data);
    EXPECT_EQ(NorAt(0x2000 + 300, 4), std::vector<uint8_t>(4, 0xFF));

    before = Nor().PageProgramCount();
    EXPECT_EQ(target_->ProgramDirect(data.data(), 300, 0x080030F0), 1);  // 16 + 256 + 28
    EXPECT_EQ(Nor().PageProgramCount() - before, 3u);
    EXPECT_EQ(NorAt(0x30F0, 300), data);
    EXPECT_EQ(NorAt(0x30EC, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(NorAt(0x30F0 + 300, 4), std::vector<uint8_t>(4, 0xFF));

    const uint32_t sent = CommandsSent();
    EXPECT_EQ(target_->ProgramDirect(data.data(), 300, 0x087FFF00), 0);  // runs past the end
    EXPECT_EQ(CommandsSent(), sent);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(FlashlessQspiSimTest, AStuckControllerEndsEveryHostStepWithItsText) {
    StartFlashless();
    Qspi().Faults().stuckBusy = true;
    const std::vector<uint8_t> data = Pattern(300);
    EXPECT_EQ(target_->ErasePageAt(0x08000000), 0);
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 300, 0x08000000), 0);
    EXPECT_EQ(messages_, std::vector<std::string>(3, "QSPI initial failed!"));
    EXPECT_EQ(CommandsSent(), 0u);
}

TEST_F(FlashlessQspiSimTest, AStuckSerialFlashEndsErasesAndStopsProgrammingAtTheFirstPage) {
    StartFlashless();
    target_->ErasePollLimit = 20;
    const std::vector<uint8_t> data = Pattern(600);
    // Each erase is sent once and its wait runs out; the flash then finishes it.
    for (bool chip : {true, false}) {
        Nor().Faults().stuckBusy = true;
        EXPECT_EQ(chip ? target_->EraseChip() : target_->ErasePageAt(0x08001000), 0);
        Nor().Faults().stuckBusy = false;
        ASSERT_EQ(Flashless().QSPIInit(), 1);  // ends the polling that ran out
        ASSERT_EQ(Flashless().QSPIWaitReady(), 1);
    }
    EXPECT_EQ(Nor().ChipEraseCount(), 1u);
    EXPECT_EQ(Nor().SectorEraseCount(), 1u);

    Nor().Faults().stuckBusy = true;
    EXPECT_EQ(target_->ProgramDirect(data.data(), 600, 0x08000000), 0);
    EXPECT_EQ(Nor().PageProgramCount(), 1u);
    EXPECT_EQ(NorAt(0, 256), std::vector<uint8_t>(data.begin(), data.begin() + 256));
    EXPECT_TRUE(AllAre(NorAt(256, 344), 0xFF));
    // Still busy: no write enable, nothing more sent.
    EXPECT_EQ(target_->EraseRange(0x08001000, 0x3000), 0);
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"QSPI Write Enable failed!"});
    EXPECT_EQ(Nor().SectorEraseCount() + Nor().ChipEraseCount() + Nor().PageProgramCount(), 3u);
}

TEST_F(FlashlessQspiSimTest, TheRoutineRunEndsInItsTextWhenTheRoutineFailsOrStops) {
    StartFlashless();
    const std::vector<uint8_t> data = Pattern(4096);

    // The serial flash never ends a page program: the routine reports the error.
    Nor().Faults().stuckBusy = true;
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), 4096, 0x08000000), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"programming data failed!"});
    EXPECT_EQ(Word(0x20000804), 3u);
    Nor().Faults().stuckBusy = false;

    // The controller stays busy: the routine takes nothing, with the ring full and with the last
    // words handed over; a status word left at 1 by an earlier run does not count.
    Flashless().QSPIRoutineIdlePasses = 5;
    Qspi().Faults().stuckBusy = true;
    for (uint32_t length : {4096u, 512u}) {
        messages_.clear();
        ASSERT_EQ(QZDAP_WriteD32(0x20000804, 1), 0u);
        EXPECT_EQ(target_->ProgramBySRAM(data.data(), length, 0x08010000), 0) << length;
        EXPECT_EQ(messages_, std::vector<std::string>{"programming timeout!"});
    }
    EXPECT_TRUE(AllAre(NorAt(0x10000, 4096), 0xFF));
}

TEST_F(FlashlessQspiSimTest, ReadingDataStopsAtTheCallersCount) {
    StartFlashless();
    FillNor(0x5A);
    // A read transfer of 64 bytes, taken 6 at a time into a buffer of 6: nothing past it.
    QSPICommandRecord record;
    record.instruction = 0x03;
    record.addressSize = 2;
    record.instructionMode = record.addressMode = record.dataMode = 1;
    record.dataLength = 64;
    ASSERT_EQ(Flashless().QSPIInit(), 1);
    ASSERT_EQ(Flashless().QSPICommand(record), 1);
    std::vector<uint8_t> buffer(12, 0xEE);
    Flashless().QSPIReadData(buffer.data(), 6);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6), std::vector<uint8_t>(6, 0x5A));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 6, buffer.end()), std::vector<uint8_t>(6, 0xEE));
}

}  // namespace
}  // namespace qz::targets::testing
