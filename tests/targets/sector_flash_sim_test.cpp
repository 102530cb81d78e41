// Erase, direct programming and OTP of series 3215 and 3219, driven by the series object through
// the probe library against the simulated sector controller.
#include "sim/chip/sector/sector_fmc_regs.h"
#include "tests/support/sector_sim_harness.h"

namespace qz::targets::testing {
namespace {

// Each test connects to a simulated part through Start, calls the series object, and then compares
// what the object reports with what the simulated controller really did to its flash, OTP and
// control register. Start reads the option bytes and halts the CPU, so a test begins with a ready
// target_ and an empty messages_. Tests that go through several parts call TearDown themselves
// before the next Start, since both share one fixture.
constexpr const char* k3215Small = "QZ3215R512";
constexpr const char* k3215Mid = "QZ3215V1024";
constexpr const char* k3215Large = "QZ3215Z3072";
constexpr const char* k3219 = "QZ3219Z7680";
// This is offset 0x10 from the ActiveFMCBase that the registry test expects. Reading it through
// the probe shows which control bits an operation left set.
constexpr uint32_t kCtlAddress = 0x40023C10;

// Sector s of the 3219: small sectors in groups of 20 (4 x 16 KB, 64 KB, 15 x 128 KB) below
// 0x08400000, then 256 KB each.
uint32_t SectorStart3219(int32_t s) {
    // Sector 45 starts at 0x08400000 + 5 * 0x40000 = 0x08540000.
    if (s >= 40) {
        return 0x08400000 + uint32_t(s - 40) * 0x40000;
    }
    uint32_t start = 0x08000000;
    // Adds up the sizes of the sectors below s. One group of 20 is 64 + 64 + 1920 = 2048 KB, so
    // sector 20 starts at 0x08200000, and sector 33, with 1152 KB more below it, at 0x08320000.
    for (int32_t j = 0; j < s; ++j) {
        start += QZ32MCU_3219::SmallSectorKB(j) * 1024;
    }
    return start;
}

class SectorFlashSimTest : public SectorSimTest {};

TEST_F(SectorFlashSimTest, TheRegistryMakesTheSeriesObjectOfEachPart) {
    Start(k3215Small);
    // target_ is typed as the 3215 class, from which the 3219 class derives, so the dynamic type
    // has to be asked for.
    EXPECT_EQ(dynamic_cast<QZ32MCU_3219*>(target_.get()), nullptr);
    EXPECT_EQ(target_->ActiveFMCBase, 0x40023C00u);
    TearDown();
    Start(k3219);
    EXPECT_NE(dynamic_cast<QZ32MCU_3219*>(target_.get()), nullptr);
    EXPECT_EQ(target_->PageList.size(), 54u);
}

TEST_F(SectorFlashSimTest, ErasePageAtErasesExactlyTheSectorThatHoldsTheAddress) {
    struct Case {
        const char* part;
        uint32_t address;
        int32_t sector;
        uint32_t size;
    };
    // The sector column is the position in address order, while the trailing comments give the
    // number written to the controller where the two differ or matter. No case may use sector 0,
    // because the check of the bytes before the sector would then read below the flash.
    const Case cases[] = {
        {k3215Large, 0x08004010, 1, 0x4000},    // number 1
        {k3215Large, 0x08100000, 12, 0x4000},   // number 16
        {k3215Large, 0x081E0000, 23, 0x20000},  // number 27
        {k3215Large, 0x08200000, 24, 0x40000},  // number 12
        {k3215Large, 0x082C0000, 27, 0x40000},  // number 15
        {k3219, SectorStart3219(31) + 5, 31, 0x20000},
        {k3219, SectorStart3219(33), 33, 0x20000},  // number 1 with bit 11
        {k3219, SectorStart3219(45) + 0x3FFFF, 45, 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " sector " + std::to_string(c.sector));
        Start(c.part);
        // Zeros everywhere make the erased bytes, which read 0xFF, stand out from untouched ones.
        FillFlash(0x00);
        EXPECT_EQ(target_->ErasePageAt(c.address), 1);
        EXPECT_EQ(Fmc().Work().erasedSectors, std::vector<int32_t>{c.sector});
        const uint32_t start = Fmc().Layout().sectors[size_t(c.sector)].start;
        EXPECT_EQ(FlashAt(start, c.size), std::vector<uint8_t>(c.size, 0xFF));
        EXPECT_EQ(FlashAt(start - 4, 4), std::vector<uint8_t>(4, 0x00)) << "the sector before is kept";
        uint32_t ctl = 0;
        QZDAP_ReadD32(kCtlAddress, &ctl);
        // The sector-erase and start bits must both be clear again once the erase has returned.
        EXPECT_EQ(ctl & (qz::sim::sectorfmc::kCtlSer | qz::sim::sectorfmc::kCtlStart), 0u);
        TearDown();
    }
}

TEST_F(SectorFlashSimTest, AnAddressOutsideTheFlashErasesNothing) {
    Start(k3215Small);
    FillFlash(0x00);
    // The second address is the first byte past the 512 KB flash. The third is the last byte
    // before it, and its 0x10-byte range reaches into sector 0, yet the whole range has to be
    // refused.
    for (const uint32_t address : {0x20000000u, 0x08080000u, 0x07FFFFFFu}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(target_->ErasePageAt(address), 0);
        EXPECT_EQ(target_->EraseRange(address, 0x10), 0);
    }
    EXPECT_TRUE(Fmc().Work().erasedSectors.empty());
    EXPECT_EQ(FlashAt(0x08000000, 4), std::vector<uint8_t>(4, 0x00));
}

TEST_F(SectorFlashSimTest, EraseRangeErasesEveryTouchedSectorOnceWithProgress) {
    struct Case {
        const char* part;
        uint32_t address;
        uint32_t length;
        std::vector<int32_t> sectors;
    };
    // The range is half open. In the first case it ends before 0x08011000, which lies in the 64 KB
    // sector 4, so sectors 0 to 4 go. In the second it ends exactly where sector 1 begins, so
    // sector 1 stays. The last two cross from one size group into the next.
    const std::vector<Case> cases = {
        {k3215Small, 0x08003000, 0xE000, {0, 1, 2, 3, 4}},
        {k3215Small, 0x08000000, 0x4000, {0}},
        {k3215Large, 0x080FFFFF, 2, {11, 12}},
        {k3219, SectorStart3219(39) + 0x100, 0x20000, {39, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        Start(c.part);
        FillFlash(0x00);
        EXPECT_EQ(target_->EraseRange(c.address, c.length), 1);
        EXPECT_EQ(Fmc().Work().erasedSectors, c.sectors);
        // Progress is counted in sectors, not bytes: the first case ends with a total of 5.
        EXPECT_EQ(target_->ProgressState->ProgressTotal.load(), int64_t(c.sectors.size()));
        EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
        TearDown();
    }
}

TEST_F(SectorFlashSimTest, MassEraseClearsTheWholeFlashAndLocksTheController) {
    for (const char* part : {k3215Large, k3219}) {
        SCOPED_TRACE(part);
        Start(part);
        FillFlash(0x12);
        EXPECT_EQ(target_->EraseChip(), 1);
        EXPECT_EQ(Fmc().Work().massErases, 1u);
        const auto flash = Fmc().FlashBytes();
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
        uint32_t ctl = 0;
        QZDAP_ReadD32(kCtlAddress, &ctl);
        // The whole register is compared, so a leftover erase bit fails this check as surely as a
        // missing lock.
        EXPECT_EQ(ctl, qz::sim::sectorfmc::kCtlLk);
        TearDown();
    }
}

TEST_F(SectorFlashSimTest, ProgramDirectWritesAnyAlignmentAndKeepsTheBytesAround) {
    Start(k3215Small);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
    // The seven bytes end at 0x08000107. The nine bytes read next therefore include one neighbour
    // on each side, which must still be 0xFF.
    EXPECT_EQ(target_->ProgramDirect(data.data(), uint32_t(data.size()), 0x08000101), 1);
    EXPECT_EQ(FlashAt(0x08000100, 9), (std::vector<uint8_t>{0xFF, 1, 2, 3, 4, 5, 6, 7, 0xFF}));
    EXPECT_EQ(target_->ProgramDirect(data.data(), 4, 0x08000200), 1);
    EXPECT_EQ(FlashAt(0x08000200, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    uint32_t ctl = 0;
    QZDAP_ReadD32(kCtlAddress, &ctl);
    EXPECT_EQ(ctl & 0x201u, 0u) << "PG and the program size are taken back";
}

TEST_F(SectorFlashSimTest, AWriteProtectedSectorRefusesEraseAndProgramming) {
    Start(k3215Mid);
    // nWP bit of sector 1 cleared: sector 1 (0x08004000) protected.
    Fmc().SetOptionWords(0x0FFDAAEC, 0x0FFF0000);
    // SetOptionWords changes the simulated chip only. The object still holds the regions it read
    // in Start until this read refreshes them.
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->WPPresent, 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(0x08004000, 4), 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(0x08008000, 4), 0);
    // This writes the simulator's bytes directly, so the protection does not stop it.
    FillFlash(0x00);
    const std::vector<uint8_t> data(8, 0x00);
    EXPECT_EQ(target_->ErasePageAt(0x08004000), 0);
    // The range covers sectors 0 and 1, and the protected sector 1 is enough to make it fail.
    EXPECT_EQ(target_->EraseRange(0x08000000, 0x8000), 0);
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(FlashAt(0x08004000, 4), std::vector<uint8_t>(4, 0x00));
    // This has to come after the refusals, as it shows that their error state does not linger. It
    // also leaves sector 2 blank for the programming below.
    EXPECT_EQ(target_->ErasePageAt(0x08008000), 1) << "an earlier refusal does not decide the next erase";
    // The sector already holds zeros and the data is zeros, so no bit would have to change: the
    // failure comes from the protection and not from the old contents.
    EXPECT_EQ(target_->ProgramDirect(data.data(), 8, 0x08004000), 0);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 8, 0x08008000), 1);
}

// A wrong key locks the controller until the next reset: the erases fail and erase nothing.
TEST_F(SectorFlashSimTest, AControllerLockedByAWrongKeyErasesNothing) {
    Start(k3215Small);
    ASSERT_EQ(QZDAP_WriteD32(0x40023C04, 0x12345678), 0u);
    FillFlash(0x00);
    EXPECT_EQ(target_->EraseRange(0x08000000, 0x8000), 0);
    EXPECT_EQ(target_->ErasePageAt(0x08000000), 0);
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(FlashAt(0x08000000, 0x8000), std::vector<uint8_t>(0x8000, 0x00));
}

TEST_F(SectorFlashSimTest, AControllerThatStaysBusyEndsTheOperationsWithFailure) {
    Start(k3215Small);
    // Set after Start, so that connecting and reading the option bytes finish normally first.
    Fmc().Faults().stuckBusy = true;
    target_->ErasePollLimit = 200;  // direct programming's bound, kept short here
    const std::vector<uint8_t> data(4, 0x00);
    EXPECT_EQ(target_->ErasePageAt(0x08000000), 0);
    EXPECT_EQ(target_->EraseRange(0x08000000, 0x10), 0);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 4, 0x08000000), 0);
}

TEST_F(SectorFlashSimTest, OtpBytesProgramOnceAndABitNeverReturnsToOne) {
    for (const char* part : {k3215Small, k3219}) {
        SCOPED_TRACE(part);
        Start(part);
        const uint32_t size = uint32_t(target_->OneTPSize);
        EXPECT_EQ(Fmc().OtpBytes().size(), size);
        target_->SetOneTPBuffer(int32_t(size), 0x5A5A0F0F);
        // Only the first word keeps the pattern, and the next line adds the last byte, so the
        // write is checked at both ends of the OTP area.
        std::fill(target_->OneTPBuffer.begin() + 4, target_->OneTPBuffer.end(), 0xFF);
        target_->OneTPBuffer[size - 1] = 0x3C;
        EXPECT_EQ(target_->WriteOneTPBytes(), 1);
        std::vector<uint8_t> read(size);
        EXPECT_EQ(target_->ReadOneTPBytes(read.data()), 1);
        EXPECT_EQ(read, target_->OneTPBuffer);
        // The pattern is stored low byte first, so OTP byte 0 holds 0x0F. Writing 0xFF would need
        // bits 4 to 7 to go from 0 to 1, so the write has to fail and leave 0x0F.
        target_->OneTPBuffer[0] = 0xFF;  // would set cleared bits again
        EXPECT_EQ(target_->WriteOneTPBytes(), 0);
        EXPECT_EQ(Fmc().OtpBytes()[0], 0x0F);
        TearDown();
    }
}

TEST_F(SectorFlashSimTest, ProgrammingBySramWritesTheDataThroughTheSectorRoutine) {
    struct Case {
        const char* part;
        uint32_t address;
        uint32_t length;
    };
    // The 3219's 64-bit units pad a length of 3 with five 0xFF bytes; 5000 bytes wrap the ring.
    for (const Case& c : {Case{k3215Small, 0x08004002, 5000}, Case{k3219, SectorStart3219(41) + 8, 3}}) {
        SCOPED_TRACE(c.part);
        Start(c.part);
        std::vector<uint8_t> data(c.length);
        for (uint32_t i = 0; i < c.length; ++i) {
            // Since 7 is odd, the values do not repeat within 256 bytes, so data shifted by a few
            // bytes is noticed.
            data[i] = uint8_t(i * 7 + 1);
        }
        EXPECT_EQ(target_->ProgramBySRAM(data.data(), c.length, c.address), 1);
        // The streamed front() is evaluated only when the check fails, that is, when there is a
        // message to show.
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        EXPECT_EQ(FlashAt(c.address, c.length), data);
        EXPECT_EQ(FlashAt(c.address - 2, 2), std::vector<uint8_t>(2, 0xFF));
        // For the length of 3 these eight bytes are the five padding bytes and the first three of
        // the next unit.
        EXPECT_EQ(FlashAt(c.address + c.length, 8), std::vector<uint8_t>(8, 0xFF));
        uint32_t ctl = 0;
        QZDAP_ReadD32(kCtlAddress, &ctl);
        EXPECT_EQ(ctl & qz::sim::sectorfmc::kCtlPg, 0u);
        TearDown();
    }
}

TEST_F(SectorFlashSimTest, ProgrammingBySramIntoAProtectedSectorFails) {
    // 0x0FFE has bit 16 of the word clear, which protects sector 0. Giving it to the scenario
    // means the object already sees it in the option read that Start does.
    Start(k3215Small, R"("sectorOptionWords": ["0x0FFEAAEC", "0x0FFF0000"])");
    const std::vector<uint8_t> data(64, 0x11);
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), 64, 0x08000000), 0);
    EXPECT_EQ(FlashAt(0x08000000, 4), std::vector<uint8_t>(4, 0xFF));
    // Sector 1 is unprotected, and programming it must work right after the refusal.
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), 64, 0x08004000), 1);
}

}  // namespace
}  // namespace qz::targets::testing
