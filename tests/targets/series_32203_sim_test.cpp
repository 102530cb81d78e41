// The series 32203 object against its simulated chip: the layout after connecting, range erases
// in each bank, double-word programming and the serial-number area, the option page round trip
// and read protection, a failed option write that puts the page back, mass erase; both cores'
// routines, the areas only the HSM core may program, the HSM option double word, and the runs'
// ends under a full ring, a failed erase and a core that never halts.
#include "sim/chip/dual/dual_fmc.h"
#include "targets/dual/series_32203.h"
#include "tests/support/hp_sim_harness.h"

namespace qz::targets::testing {
namespace {

// Runs the series 32203 target object against a simulated chip and checks the outcome in the
// chip's own cells and registers. StartSeries connects, optionally with JSON keys that preset the
// chip or inject faults. Operations go through Dual(), while At, Fill and Chip2() reach the model
// directly, so a check does not depend on the code under test. What a core may touch depends on
// SelectedAP, so UseCore has to run before working through another core. messages_ gathers the
// messages and is cleared between steps that compare it exactly.
constexpr const char* k32203 = "QZ32203Z4096";
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kHsmData = 0x08880000;
// These are access port numbers, the values that go into SelectedAP.
constexpr int32_t kMainCore = 0;
constexpr int32_t kHsmCore = 2;
// HSM areas of 64 KB (size code 4) enabled, the flash not shrunk.
constexpr uint32_t kHsmAreasOf64K = (1u << 29) | (4u << 16);
// The same word as kHsmAreasOf64K, written as JSON text: 1 << 29 is 0x20000000 and 4 << 16 is
// 0x00040000. Change both together.
constexpr const char* kHsmAreasKeys = R"("hpFlash": {"hsmOption": "0x20040000"})";

class Series32203SimTest : public HpSimTest {
protected:
    QZ32MCU_32203& Dual() { return As<QZ32MCU_32203>(); }
    qz::sim::DualFmc& Chip2() {
        return *OnChip([](qz::sim::PartChip& chip) { return qz::sim::DualFmcOf(chip.Chip()); });
    }
    // Looks up the cell of each byte separately, so nothing is assumed about how the model stores
    // neighbouring addresses.
    std::vector<uint8_t> At(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i) {
            bytes[i] = *Chip2().CellsAt(address + i);
        }
        return bytes;
    }
    // Writes the cells without erasing or programming, so it can also prepare areas that the core
    // in use may not touch.
    void Fill(uint32_t address, uint32_t length, uint8_t value) {
        for (uint32_t i = 0; i < length; ++i) {
            *Chip2().CellsAt(address + i) = value;
        }
    }
    // Goes on through the core behind access port `ap`, halted, with the layout it sees.
    void UseCore(int32_t ap) {
        // The port is set first because the calls after it go through the selected core.
        SelectedAP = ap;
        ASSERT_EQ(target_->DebugInit(), 1);
        ASSERT_EQ(target_->HaltCPU(), 1);
        // The layout is rebuilt from the option register after each switch, so the areas match the
        // chip's present state.
        ASSERT_EQ(Dual().BuildWPRegions(), 1);
        // Drops what connecting and halting may have reported, so that a test compares only the
        // messages of its own steps.
        messages_.clear();
    }
    // Programs `data` by the routine of the core in use and checks it with both check routines.
    void ProgramAndCheck(uint32_t address, const std::vector<uint8_t>& data) {
        SCOPED_TRACE(address);
        ASSERT_EQ(Dual().ProgramBySRAM(data.data(), uint32_t(data.size()), address), 1) << messages_.back();
        EXPECT_EQ(At(address, uint32_t(data.size())), data);
        uint32_t checksum = WordSum(data);
        EXPECT_EQ(Dual().MemoryCheck(address, uint32_t(data.size()), checksum), 1) << "checksum routine";
        // Starts at 1 so that the 0 expected after a clean check is known to have been written by
        // BlankCheck.
        uint32_t blank = 1;
        // Checks 0x40 bytes starting one double word past the data. Callers must therefore choose
        // addresses with erased flash behind the data.
        EXPECT_EQ(Dual().BlankCheck(address + uint32_t(data.size()) + 8, 0x40, blank), 1) << "blank check";
        EXPECT_EQ(blank, 0u);
        EXPECT_EQ(Dual().BlankCheck(address, 0x40, blank), 0);
        // Holds only if the first data byte is not 0xFF, since an erased-looking byte would be
        // passed over.
        EXPECT_EQ(blank, address) << "the first programmed byte";
        // Mask 0x81 takes the lock bit, 0x80, and PG, 0x01. The register of bank 1 sits 0x100
        // above that of bank 0.
        EXPECT_EQ(Chip2().Register(0x08) & 0x81, 0x80u) << "PG cleared, bank 0 locked";
        EXPECT_EQ(Chip2().Register(0x108) & 0x81, 0x80u) << "PG cleared, bank 1 locked";
    }
};

TEST_F(Series32203SimTest, ConnectsAndLaysOutItsFlash) {
    StartSeries(k32203);
    QZ32MCU_32203& s = Dual();
    EXPECT_EQ(s.FlashEnd, kFlash + 4096 * 1024 - 1);
    EXPECT_EQ(s.FlashRegions.size(), 3u) << "no HSM areas";
    EXPECT_EQ(s.WPRegions.size(), 64u);
    EXPECT_EQ(s.PageList.front().Size, 0x2000u);
    EXPECT_EQ(s.OPTBytesImage[0], 0xA5);
    // The first option byte, 0xA5, is the value that stands for no read protection.
    EXPECT_EQ(s.ReadProtectActual, 0);
}

TEST_F(Series32203SimTest, RangeEraseInEachBankAndTheDataFlash) {
    StartSeries(k32203);
    struct Case {
        uint32_t address;
        uint32_t length;
        uint32_t erasedFrom;
        uint32_t erasedBytes;
    };
    // Erases widen to whole pages. In the first case 0x2100 to 0x40FF touches the 8 KB pages at
    // 0x2000 and 0x4000, so 0x4000 bytes go. In bank 1, 0x100 bytes cost a whole 64 KB page, and
    // the data flash has 8 KB pages again.
    for (const Case c :
         {Case{kFlash + 0x2100, 0x2000, kFlash + 0x2000, 0x4000},
          Case{0x08210000, 0x100, 0x08210000, 0x10000}, Case{0x08802004, 0x10, 0x08802000, 0x2000}}) {
        SCOPED_TRACE(c.address);
        // Also zeroes 0x2000 bytes before and after the expected range, so an erase that reaches
        // too far shows up.
        Fill(c.erasedFrom - 0x2000, c.erasedBytes + 0x4000, 0x00);
        EXPECT_EQ(Dual().EraseRange(c.address, c.length), 1);
        EXPECT_TRUE(AllBytes(At(c.erasedFrom, c.erasedBytes), 0xFF));
        EXPECT_TRUE(AllBytes(At(c.erasedFrom - 0x2000, 0x2000), 0x00));
        EXPECT_TRUE(AllBytes(At(c.erasedFrom + c.erasedBytes, 0x2000), 0x00));
    }
    EXPECT_EQ(Dual().EraseRange(0x1FFF7000, 8), 0) << "the serial-number area is not erased";
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(Series32203SimTest, DoubleWordsGoOnlyWhereErasedOrAlreadyEqual) {
    StartSeries(k32203);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(Dual().ProgramDirect(data.data(), 12, kFlash + 0x100), 1);
    std::vector<uint8_t> expected = data;
    // Twelve bytes fill one double word and half of the next; the missing four bytes are
    // programmed as 0xFF.
    expected.resize(16, 0xFF);
    EXPECT_EQ(At(kFlash + 0x100, 16), expected);
    EXPECT_EQ(Dual().ProgramDirect(data.data(), 12, kFlash + 0x100), 1)
        << "equal double words are passed over";
    const std::vector<uint8_t> other(8, 0x42);
    // The target already holds 1 to 8, so the write is refused and the cells stay as they were.
    EXPECT_EQ(Dual().ProgramDirect(other.data(), 8, kFlash + 0x100), 0) << "differs from a programmed target";
    EXPECT_EQ(At(kFlash + 0x100, 16), expected);

    const std::vector<uint8_t> serial = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};
    EXPECT_EQ(Dual().ProgramDirect(serial.data(), 8, 0x1FFF7000), 1) << "a serial number in area 2";
    EXPECT_EQ(At(0x1FFF7000, 8), serial);
    EXPECT_EQ(Dual().ProgramDirect(serial.data(), 8, 0x1FFFF900), 0) << "area 3 only from the HSM core";
    // A refused write must leave the cells erased, not merely return 0.
    EXPECT_TRUE(AllBytes(At(0x1FFFF900, 8), 0xFF));
    EXPECT_EQ(Dual().ProgramDirect(serial.data(), 8, 0x24000000), 0) << "no area";
}

TEST_F(Series32203SimTest, OptionPageRoundTripAndReadProtection) {
    StartSeries(k32203);
    ASSERT_EQ(Dual().ReadOPTBytes(), 1);
    Dual().OPTBytesImage[10] = 0x12;
    // Byte 53 is the last one of the option page in the image, so it checks the final, padded
    // double word as well.
    Dual().OPTBytesImage[53] = 0x34;
    const std::vector<uint8_t> image = Dual().OPTBytesImage;
    EXPECT_EQ(Dual().WriteOPTBytes(), 1);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    // The image keeps 54 bytes for this page and the HSM option double word from index 54 on. As
    // 54 is not a multiple of 8, two 0xFF bytes complete the seventh double word, giving 56.
    std::vector<uint8_t> page(image.begin(), image.begin() + 54);
    page.push_back(0xFF);
    page.push_back(0xFF);
    EXPECT_EQ(At(0x1FFF8800, 56), page);
    ASSERT_EQ(Dual().ReadOPTBytes(), 1);
    EXPECT_EQ(Dual().OPTBytesImage, image) << "reads back what it wrote";

    // Gives the flash some content, so that its loss when protection is lifted can be seen.
    Fill(kFlash, 0x100, 0x5C);
    // Level 1 has to come first: going from 1 back to 0 is the step that erases the flash.
    for (const int32_t level : {1, 0}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(Dual().ConfigReadProtect(level), 1);
        EXPECT_EQ(At(0x1FFF8800, 1)[0], level ? 0xBB : 0xA5);
        EXPECT_EQ(Dual().ReadProtectActual, level);
        // Offset 10 of the page still holds the 0x12 written above, so changing the level rewrites
        // the page with the other bytes kept.
        EXPECT_EQ(At(0x1FFF880A, 1)[0], 0x12) << "the other option bytes kept";
    }
    EXPECT_TRUE(AllBytes(At(kFlash, 0x100), 0xFF)) << "lifting protection erased the flash";
}

TEST_F(Series32203SimTest, AFailedOptionWritePutsThePageBackWithoutAReset) {
    StartSeries(k32203);
    ASSERT_EQ(Dual().ReadOPTBytes(), 1);
    const std::vector<uint8_t> before = At(0x1FFF8800, 56);
    // Just one option write fails, so the second attempt, which restores the page, gets through.
    Chip2().Faults().optionWritesFailing = 1;
    Dual().OPTBytesImage[12] = 0x77;
    EXPECT_EQ(Dual().WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC has some error."});
    // The call reports failure, yet the page ends up with the new byte 12, because it is restored
    // from the image and not from its former content.
    std::vector<uint8_t> expected = before;
    expected[12] = 0x77;
    EXPECT_EQ(At(0x1FFF8800, 56), expected) << "programmed again from the image";
    EXPECT_EQ(Dual().ReadProtectActual, 0);

    messages_.clear();
    // An image not marked valid is refused with a message of its own.
    Dual().OPTBytesImageValid = false;
    EXPECT_EQ(Dual().WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
}

TEST_F(Series32203SimTest, MainCoreProgramsMainAndDataFlashThroughItsRoutine) {
    StartSeries(k32203);
    struct Part {
        uint32_t address;
        uint32_t length;
    };
    // The first part starts at 0x104, in the middle of a double word, and has an odd length, so
    // both its first and last double words are partial.
    for (const Part p : {Part{kFlash + 0x104, 20 * 1024 + 3}, Part{0x08800000, 4096}}) {
        SCOPED_TRACE(p.address);
        std::vector<uint8_t> data(p.length);
        for (size_t i = 0; i < data.size(); ++i) {
            // The cast keeps the low byte: the first part begins 4, 17, 30, since its address ends
            // in 0x04.
            data[i] = static_cast<uint8_t>(i * 13 + p.address);
        }
        ASSERT_EQ(Dual().ProgramBySRAM(data.data(), p.length, p.address), 1) << messages_.back();
        EXPECT_EQ(At(p.address, p.length), data);
        EXPECT_EQ(Word(0x49002014 + 0x08) & 0x81, 0x80u) << "PG cleared, bank 0 locked";
    }
    // Includes 0x100 to 0x103, the unused half of the first double word, which must stay erased.
    EXPECT_TRUE(AllBytes(At(kFlash, 0x104), 0xFF));
    const std::vector<uint8_t> eight(8, 0x3C);
    EXPECT_EQ(Dual().ProgramBySRAM(eight.data(), 8, 0x08880000), 0)
        << "HSM data flash only from the HSM core";
    EXPECT_EQ(Dual().ProgramBySRAM(eight.data(), 8, 0x1FFF7008), 1) << "area 2 from the main core";
    EXPECT_EQ(At(0x1FFF7008, 8), eight);
}

TEST_F(Series32203SimTest, MassEraseTakesBothHalves) {
    StartSeries(k32203);
    Fill(kFlash, 0x100, 0x00);
    // The last 0x100 bytes of the 4096 KB lie in bank 1, so a single EraseChip call has to cover
    // both banks.
    Fill(0x083FFF00, 0x100, 0x00);
    EXPECT_EQ(Dual().EraseChip(), 1);
    EXPECT_TRUE(AllBytes(At(kFlash, 0x100), 0xFF));
    EXPECT_TRUE(AllBytes(At(0x083FFF00, 0x100), 0xFF));
    // Mask 0x84 takes the lock bit, 0x80, and MER, 0x04.
    EXPECT_EQ(Word(0x49002014 + 0x08) & 0x84, 0x80u) << "MER cleared, bank locked";
}

TEST_F(Series32203SimTest, HsmCoreProgramsEveryAreaTheMainCoreOnlyItsOwn) {
    StartSeries(k32203, kHsmAreasKeys);
    UseCore(kHsmCore);
    EXPECT_EQ(Dual().HSMEnable, 1);
    EXPECT_EQ(Dual().HSMAreaSize, 0x10000u);
    ProgramAndCheck(kFlash + 0x3000, Pattern(5 * 1024, 1));
    ProgramAndCheck(0x08800010, Pattern(1000, 2));
    ProgramAndCheck(0x08440000, Pattern(4096, 3));    // an HSM area
    ProgramAndCheck(kHsmData + 8, Pattern(2048, 4));  // the HSM data flash, through bank 1
    const std::vector<uint8_t> serial = Pattern(8, 0x60);
    EXPECT_EQ(Dual().ProgramDirect(serial.data(), 8, 0x1FFFF900), 1) << "area 3 from the HSM core";
    EXPECT_EQ(At(0x1FFFF900, 8), serial);
    // Each serial number goes to a fresh double word, because programming is accepted only where
    // the target is erased or equal.
    EXPECT_EQ(Dual().ProgramBySRAM(serial.data(), 8, 0x1FFF7010), 1) << "area 2 from the HSM core";
    EXPECT_EQ(At(0x1FFF7010, 8), serial);
    // The range is 0x100 bytes, but the whole 8 KB page goes, and with it the data programmed from
    // kHsmData + 8.
    EXPECT_EQ(Dual().EraseRange(kHsmData + 0x10, 0x100), 1) << "a range erase in bank 1";
    EXPECT_TRUE(AllBytes(At(kHsmData, 0x2000), 0xFF));
    EXPECT_TRUE(messages_.empty()) << messages_.front();

    UseCore(kMainCore);
    // Zeros are put in directly, since the main core cannot program here; they would turn to 0xFF
    // if the refused erase went ahead.
    Fill(kHsmData, 8, 0x00);
    EXPECT_EQ(Dual().EraseRange(kHsmData, 8), 0) << "not the main core's";
    EXPECT_TRUE(AllBytes(At(kHsmData, 8), 0x00));
    ProgramAndCheck(kFlash + 0x8000, Pattern(3 * 1024, 5));
    // This address lies in the page the HSM core erased above, so a write that slipped through
    // would be visible.
    EXPECT_EQ(Dual().ProgramBySRAM(serial.data(), 8, kHsmData + 0x1000), 0);
    EXPECT_EQ(Dual().ProgramDirect(serial.data(), 8, 0x1FFFF908), 0);
    EXPECT_TRUE(AllBytes(At(kHsmData + 0x1000, 8), 0xFF));
    EXPECT_TRUE(AllBytes(At(0x1FFFF908, 8), 0xFF));
    EXPECT_EQ(Dual().ProgramDirect(serial.data(), 8, 0x1FFF7018), 1) << "area 2 from the main core";
    EXPECT_EQ(At(0x1FFF7018, 8), serial);
}

TEST_F(Series32203SimTest, HsmOptionDoubleWordRoundTripFromTheHsmCore) {
    StartSeries(k32203);
    UseCore(kHsmCore);
    ASSERT_EQ(Dual().ReadOPTBytes(), 1);
    // Index 54 + 2 is bits 16 to 23 of the little-endian word, where the size code sits; 31 stands
    // for no areas.
    EXPECT_EQ(Dual().OPTBytesImage[54 + 2], 31) << "the factory word: no HSM areas";
    // Stores 0x20040000 lowest byte first, as 00 00 04 20. The upper four bytes of the double word
    // stay as read.
    for (int i = 0; i < 4; ++i) {
        Dual().OPTBytesImage[size_t(54 + i)] = uint8_t(kHsmAreasOf64K >> (8 * i));
    }
    const std::vector<uint8_t> image = Dual().OPTBytesImage;
    EXPECT_EQ(Dual().WriteOPTBytes(), 1) << messages_.back();
    EXPECT_EQ(At(0x1FFFF880, 8), std::vector<uint8_t>(image.begin() + 54, image.end()));
    EXPECT_EQ(Chip2().Register(0x38), kHsmAreasOf64K) << "in force after the reset";
    ASSERT_EQ(Dual().ReadOPTBytes(), 1);
    EXPECT_EQ(Dual().OPTBytesImage, image);
    // The new option word reaches the layout only through this rebuild, which raises the regions
    // from three to five.
    ASSERT_EQ(Dual().BuildWPRegions(), 1);
    EXPECT_EQ(Dual().HSMEnable, 1);
    EXPECT_EQ(Dual().FlashRegions.size(), 5u) << "main flash, two HSM areas, two data flashes";
}

TEST_F(Series32203SimTest, ARingThatStaysFullEndsTheRunOnEitherCore) {
    // The routine's read pointer never advances, so the ring never drains and the run can end only
    // by its timeout.
    StartSeries(k32203, R"("faults": {"routine": "readPointerStuck"})");
    for (const int32_t core : {kMainCore, kHsmCore}) {
        SCOPED_TRACE(core);
        UseCore(core);
        const std::vector<uint8_t> data = Pattern(8 * 1024, 7);
        // The two runs lie 64 KB apart, so the 8 KB of one core never meet those of the other.
        const uint32_t address = kFlash + (core == kHsmCore ? 0x20000 : 0x10000);
        EXPECT_EQ(Dual().ProgramBySRAM(data.data(), uint32_t(data.size()), address), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{"programming timeout!"});
        // Giving up must still leave programming mode and lock the bank, on either core.
        EXPECT_EQ(Chip2().Register(0x08) & 0x81, 0x80u) << "PG cleared, bank 0 locked";
    }
}

TEST_F(Series32203SimTest, AFailedEraseStopsMassAndPageErases) {
    StartSeries(k32203, R"("hpFlash": {"eraseError": true})");
    Fill(kFlash, 0x100, 0x00);
    EXPECT_EQ(Dual().EraseChip(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC has some error."});
    // The failed erase must not leave its mode bit set: MER is 0x04 here, PER is 0x02 below.
    EXPECT_EQ(Chip2().Register(0x08) & 0x04, 0u) << "MER cleared";
    messages_.clear();
    EXPECT_EQ(Dual().EraseRange(kFlash, 0x100), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC has some error."});
    EXPECT_EQ(Chip2().Register(0x08) & 0x02, 0u) << "PER cleared";
    // Checked after both attempts, so neither of them changed a cell.
    EXPECT_TRUE(AllBytes(At(kFlash, 0x100), 0x00));
}

TEST_F(Series32203SimTest, AnHsmCoreThatNeverHaltsNamesTheLastStep) {
    StartSeries(k32203);
    UseCore(kHsmCore);
    // The lambda inside returns the assigned value because OnChip passes on its result, as in
    // Chip2. The fault is set on the HSM core alone.
    const auto neverHalts = [this](bool on) {
        OnChip([on](qz::sim::PartChip& chip) { return chip.Hsm()->Core().Faults().neverHalts = on; });
    };
    // Switched on only after UseCore, which itself needs the core to halt.
    neverHalts(true);
    EXPECT_EQ(Dual().ResetAndHaltCPU(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"halt error code :8"});
    neverHalts(false);
    // Once the fault is gone the same object recovers without connecting again.
    EXPECT_EQ(Dual().ResetAndHaltCPU(), 1);
}

}  // namespace
}  // namespace qz::targets::testing
