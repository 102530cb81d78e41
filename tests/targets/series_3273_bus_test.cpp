// Series 3273's controller sequences against its simulated controller in the test process (no
// probe), in both bank layouts: erase by bank and page number, double-word programming, the OTP
// write, option registers and read protection, and the refusals and failure paths of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "platform/sleep.h"
#include "sim/chip/secondgen/second_gen_3273_chip.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"
#include "sim_chip_bus.h"
#include "targets/secondgen/series_3273.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::secondgen3273;
using qz::sim::secondgen::kCtl;
using qz::sim::secondgen::kCtlLock;
using qz::sim::secondgen::kObKey;
using qz::sim::secondgen::kStat;

constexpr const char* kPart = "QZ3273R512";
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kOtp = 0x1FFF7000;
constexpr uint32_t kFmc = 0x40022000;
constexpr uint32_t kFmcSpan = 0x400;
// Bits 3 to 10 hold the page number and bit 12 the bank.
constexpr uint32_t kPageFields = 0x17F8;
constexpr uint32_t kProgramBits = 0x201;
// The two layouts differ in bit 22 alone: set means two banks, clear means one. The low byte,
// 0xAA, is the value for no read protection.
constexpr uint32_t kDualOption = 0xFFFFFFAA;
constexpr uint32_t kSingleOption = 0xFFBFFFAA;

// The target object with the core steps a bare bus cannot serve: halts succeed at once and a
// reset reloads the option registers as a system reset does.
class BusTarget : public QZ32MCU_3273 {
public:
    // The reference is kept and not owned, so the bus has to outlive the target.
    explicit BusTarget(qz::sim::MemoryBus& bus) : chipBus_(bus) {}
    int32_t HaltCPU() override { return 1; }
    // Resetting the bus devices is what makes newly programmed option values take effect here.
    int32_t ResetAndHaltCPU() override {
        chipBus_.ResetDevices();
        return 1;
    }

private:
    qz::sim::MemoryBus& chipBus_;
};

class Series3273BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures the fixture, so TearDown has to replace it before the fixture goes
        // away. The sleep scale is also global and is set back to 1.0 there for the tests that
        // follow.
        SetMessageSink([this](const SimpleStr& text) { messages_.emplace_back(text.View()); });
        qz::platform::SetSleepScale(0.0);  // waits count status reads, not time
    }
    void TearDown() override {
        SetMessageSink({});
        qz::platform::SetSleepScale(1.0);
    }

    // A fresh chip in the layout asked for (further option registers by offset), and the object
    // that has read its option registers.
    void Start(bool dualBank, std::map<uint32_t, uint32_t> options = {}) {
        ASSERT_EQ(QZ32MCU_InitParaByPartNo(kPart), 1);
        // The old target and chip go first because they refer to the bus that is replaced next.
        target_.reset();
        chip_.reset();
        chipBus_ = std::make_unique<qz::sim::MemoryBus>();
        chip_ = NewPartChip(*chipBus_, kPart);
        fmc_ = qz::sim::SecondGen3273FmcOf(*chip_);
        ASSERT_NE(fmc_, nullptr);
        // emplace does not overwrite, so a value the caller passes for offset 0x20 wins over the
        // one chosen by dualBank.
        options.emplace(0x20, dualBank ? kDualOption : kSingleOption);
        fmc_->SetOptionWords(options);
        bus_ = std::make_unique<SimChipBus>(*chipBus_, kFmc, kFmcSpan);
        target_ = NewTarget();
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        // The trace and messages of the set-up read are dropped, so a test sees just what its own
        // calls cause.
        bus_->TakeTrace();
        messages_.clear();
    }
    // An object on the chip that has read nothing yet.
    std::unique_ptr<BusTarget> NewTarget() {
        auto target = std::make_unique<BusTarget>(*chipBus_);
        target->UseBus(*bus_);
        target->LoadChipParameters();
        // For 512 KB this gives 0x0807FFFF. It is set by hand because no recognition step runs
        // here. The option image is still unread, which the stale-image tests rely on.
        target->FlashEnd = target->FlashBase + target->FlashKB * 1024 - 1;
        return target;
    }

    // Reads the simulator's arrays directly, so it leaves no entry in the trace. Addresses from
    // kOtp upwards come from the OTP block, lower ones from the flash; the caller has to keep the
    // range inside one of them.
    std::vector<uint8_t> At(uint32_t address, uint32_t length) {
        const bool otp = address >= kOtp;
        const auto bytes = otp ? fmc_->OtpBytes() : fmc_->FlashBytes();
        const auto* begin = bytes.data() + (address - (otp ? kOtp : kFlash));
        return {begin, begin + length};
    }
    void FillFlash(uint8_t value) { std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), value); }
    uint32_t Reg(uint32_t offset) {
        uint32_t value = 0;
        // Goes to the chip's own bus and not through bus_, so checking a register does not add to
        // the trace.
        EXPECT_EQ(chipBus_->Read(kFmc + offset, 4, value), qz::sim::BusStatus::Ok);
        return value;
    }
    // The values written to CTL since the last call.
    std::vector<uint32_t> CtlWrites() {
        std::vector<uint32_t> writes;
        // Taking the trace empties it completely, accesses to other registers included. Tests also
        // call this just to discard what came before.
        for (const SimChipBus::Access& a : bus_->TakeTrace()) {
            if (a.write && a.offset == kCtl) {
                writes.push_back(a.value);
            }
        }
        return writes;
    }

    // The order matters: members are destroyed from last to first, so the target goes before the
    // two buses it uses, and the chip before the bus it was made on.
    std::unique_ptr<qz::sim::MemoryBus> chipBus_;
    std::unique_ptr<qz::sim::ClassicChip> chip_;
    qz::sim::SecondGen3273Fmc* fmc_ = nullptr;
    std::unique_ptr<SimChipBus> bus_;
    std::unique_ptr<BusTarget> target_;
    std::vector<std::string> messages_;
};

bool AllEqual(const std::vector<uint8_t>& bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// Page 300 of the dual layout is page 44 of bank 1; the single layout has 2 KB pages in bank 0.
TEST_F(Series3273BusTest, PageEraseWritesBankAndPageNumberOfTheTableEntry) {
    struct Case {
        bool dualBank;
        uint32_t fields;
        uint32_t pageSize;
    };
    // The address is 0x4B000 = 307200 bytes into the flash. With 2 KB pages that is page 150, and
    // with 1 KB pages it is page 300, which lies 44 pages into bank 1.
    for (const Case& c : {Case{true, 1u << 12 | 44u << 3, 1024}, Case{false, 150u << 3, 2048}}) {
        SCOPED_TRACE(c.dualBank);
        Start(c.dualBank);
        EXPECT_EQ(target_->DualBank, c.dualBank ? 1 : 0);
        FillFlash(0x00);
        EXPECT_EQ(target_->ErasePageAt(0x0804B000 + 5), 1);
        const std::vector<uint32_t> writes = CtlWrites();
        // Fields and the erase bit (bit 1) must appear together in one write; the sequence may
        // write the register at other moments too, hence any_of.
        EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [&c](uint32_t v) {
            return (v & kPageFields) == c.fields && (v & 0x2) != 0;
        }));
        EXPECT_TRUE(AllEqual(At(0x0804B000, c.pageSize), 0xFF));
        EXPECT_EQ(At(0x0804B000 - 1, 1)[0], 0x00);
        EXPECT_EQ(At(0x0804B000 + c.pageSize, 1)[0], 0x00);
        // 0x17FA is the page fields plus the erase bit. Leftover bits would select a page for a
        // later operation.
        EXPECT_EQ(Reg(kCtl) & 0x17FA, 0u);
    }
}

TEST_F(Series3273BusTest, ChipEraseErasesBothBanksAndLocks) {
    for (const bool dualBank : {true, false}) {
        SCOPED_TRACE(dualBank);
        Start(dualBank);
        FillFlash(0x00);
        EXPECT_EQ(target_->EraseChip(), 1);
        EXPECT_TRUE(AllEqual(At(kFlash, 512 * 1024), 0xFF));
        // The lock bit has to be set, and bits 2 and 15 (0x8004) have to be clear again after the
        // erase.
        EXPECT_EQ(Reg(kCtl) & (kCtlLock | 0x8004), kCtlLock);
    }
}

TEST_F(Series3273BusTest, EraseRangeCrossesTheBankBoundaryPageByPage) {
    Start(true);
    FillFlash(0x00);
    const uint64_t sleptBefore = qz::platform::SleepTallyNow().requestedMs;
    // The last byte is 0x0804040F. Bank 1 starts with page 256, so the first page is in bank 0 and
    // the other two are in bank 1, and 0xC00 bytes are erased for a length of 0x800.
    EXPECT_EQ(target_->EraseRange(0x0803FC10, 0x800), 1);  // pages 255 to 257
    // The last page erase settles before the page fields are cleared.
    EXPECT_EQ(qz::platform::SleepTallyNow().requestedMs - sleptBefore, 20u);
    EXPECT_TRUE(AllEqual(At(0x0803FC00, 0xC00), 0xFF));
    EXPECT_EQ(At(0x0803FBFF, 1)[0], 0x00);
    EXPECT_EQ(At(0x08040800, 1)[0], 0x00);
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
    EXPECT_EQ(Reg(kCtl) & 0x17FA, 0u);
}

// An address no page-table entry holds would select page 0 of bank 0.
TEST_F(Series3273BusTest, AddressesOutsideThePageTableAreRefusedWithoutTouchingTheController) {
    Start(true);
    FillFlash(0x00);
    struct Case {
        const char* what;
        int32_t result;
        // A plain function pointer is enough, because the lambdas in the tables capture nothing.
        int32_t (*erase)(QZ32MCU_3273&);
    };
    const Case cases[] = {
        {"page after the flash", 0, [](QZ32MCU_3273& t) { return t.ErasePageAt(0x08080000); }},
        {"page before the flash", 0, [](QZ32MCU_3273& t) { return t.ErasePageAt(0x07FFFFFF); }},
        {"range running off the end", 0, [](QZ32MCU_3273& t) { return t.EraseRange(0x0807FC00, 0x800); }},
        {"negative length", 0, [](QZ32MCU_3273& t) { return t.EraseRange(0x08000000, uint32_t(-16)); }},
        {"length 0", 1, [](QZ32MCU_3273& t) { return t.EraseRange(0x08000000, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.erase(*target_), c.result);
        // Stronger than unchanged flash: not even a register read may happen, so the range check
        // has to come before the unlock. For the range off the end, this also means that its valid
        // first page is not erased.
        EXPECT_TRUE(bus_->TakeTrace().empty());
    }
    EXPECT_TRUE(AllEqual(At(kFlash, 512 * 1024), 0x00));
}

// A write-protected page (bit 4 right after START) or a controller that never finishes: the
// erase fails and leaves the bits the success path clears cleared (and the lock for the chip).
TEST_F(Series3273BusTest, EraseFailuresClearTheOperationBits) {
    struct Case {
        const char* what;
        bool stuckBusy;
        int32_t (*erase)(QZ32MCU_3273&);
        uint32_t clearedBits;
        uint32_t setBits;
    };
    const Case cases[] = {
        {"protected page", false, [](QZ32MCU_3273& t) { return t.ErasePageAt(0x08001000); }, 0x17FA, 0},
        {"protected page in a range", false, [](QZ32MCU_3273& t) { return t.EraseRange(0x08000C00, 0x800); },
         0x17FA, 0},
        {"protected page, chip", false, [](QZ32MCU_3273& t) { return t.EraseChip(); }, 0x8004, kCtlLock},
        {"stuck page", true, [](QZ32MCU_3273& t) { return t.ErasePageAt(0x08001000); }, 0x17FA, 0},
        {"stuck chip", true, [](QZ32MCU_3273& t) { return t.EraseChip(); }, 0x8004, kCtlLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Offset 0x2C holds a write-protected area, start page in the low half and end page in the
        // high half. 4 and 4 protect page 4 alone, 0x08001000 to 0x080013FF. The range case erases
        // page 3 first and then meets it.
        Start(true, c.stuckBusy ? std::map<uint32_t, uint32_t>{}
                                : std::map<uint32_t, uint32_t>{{0x2C, 4 | 4 << 16}});
        // Set after Start, so that the set-up still runs on a working controller.
        fmc_->Faults().stuckBusy = c.stuckBusy;
        FillFlash(0x00);
        EXPECT_EQ(c.erase(*target_), 0);
        // One comparison checks both masks: the bits in clearedBits must be 0 and those in setBits
        // must be 1.
        EXPECT_EQ(Reg(kCtl) & (c.clearedBits | c.setBits), c.setBits);
        if (!c.stuckBusy) {
            EXPECT_NE(Reg(kStat) & kStatWpErr, 0u);
            EXPECT_TRUE(AllEqual(At(0x08001000, 0x400), 0x00));
        }
        EXPECT_TRUE(messages_.empty());
    }
}

TEST_F(Series3273BusTest, ProgramDirectWidensToWholeDoubleWords) {
    Start(true);
    const uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // The five bytes fill 0x103 to 0x107, the end of one double word, so three 0xFF bytes are
    // added in front. The next double word must not be touched.
    EXPECT_EQ(target_->ProgramDirect(data, 5, 0x08000103), 1);
    EXPECT_EQ(At(0x08000100, 16), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Reg(kStat) & kStatErrors, 0u);
    EXPECT_EQ(Reg(kCtl) & kProgramBits, 0u);
}

TEST_F(Series3273BusTest, ProgramDirectRefusesADoubleWordThatIsNotErasedBeforeWritingAny) {
    Start(true);
    const uint8_t first[] = {0x01};
    // One byte is enough to use up the whole double word at 0x08000100.
    ASSERT_EQ(target_->ProgramDirect(first, 1, 0x08000100), 1);
    CtlWrites();
    const uint8_t data[12] = {};
    // The 12 bytes need the double words at 0xF8 and 0x100. The first is free, so a check made
    // word by word while writing would leave half the data behind; all of them have to be checked
    // beforehand.
    EXPECT_EQ(target_->ProgramDirect(data, 12, 0x080000FC), 0);  // 0x080000F8 erased, 0x08000100 not
    EXPECT_TRUE(AllEqual(At(0x080000F8, 8), 0xFF));
    EXPECT_TRUE(CtlWrites().empty()) << "nothing written";
    EXPECT_EQ(Reg(kStat) & kStatErrors, 0u);
}

TEST_F(Series3273BusTest, ProgramDirectChecksTheErrorFlagsAndClearsThem) {
    Start(true);
    // The first programming write fails. The call must report it and also clear the flags and the
    // programming bits, so that the next operation starts from a clean state.
    fmc_->Faults().failProgramWrite = 1;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(target_->ProgramDirect(data, 8, 0x08000200), 0);
    EXPECT_EQ(Reg(kStat) & kStatErrors, 0u);
    EXPECT_EQ(Reg(kCtl) & kProgramBits, 0u);
    EXPECT_TRUE(AllEqual(At(0x08000200, 8), 0xFF));
}

TEST_F(Series3273BusTest, OtpWriteProgramsOnlyTheDoubleWordsThatChanged) {
    Start(true);
    std::vector<uint8_t>& buffer = target_->OneTPBuffer;
    ASSERT_EQ(buffer.size(), 2048u);
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    // Bytes 16 to 23 are exactly one double word, the single one that differs from a blank block.
    std::fill_n(buffer.begin() + 16, 8, 0x5A);
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    std::vector<uint8_t> expected(2048, 0xFF);
    std::fill_n(expected.begin() + 16, 8, 0x5A);
    EXPECT_EQ(At(kOtp, 2048), expected);

    // Unchanged: no double word is programmed (the next one would fail).
    fmc_->Faults().failProgramWrite = 2;
    CtlWrites();
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    const std::vector<uint32_t> writes = CtlWrites();
    // Bit 0 is the programming bit; it must not be set in any write when there is nothing to
    // program.
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](uint32_t v) { return (v & 1) != 0; }));

    // A programmed double word that differs is refused before the new one is written.
    fmc_->Faults().failProgramWrite = 0;
    // The double word at 16 now differs from the programmed one and cannot be changed, while the
    // one at 24 is blank and could be. The unchanged block shows that the comparison covers both
    // before programming starts.
    buffer[16] = 0x00;
    std::fill_n(buffer.begin() + 24, 8, 0x00);
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
    EXPECT_EQ(At(kOtp, 2048), expected);

    // The contents cannot be read: nothing is written.
    buffer[16] = 0x5A;
    fmc_->Faults().otpUnreadable = true;
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
    EXPECT_EQ(At(kOtp, 2048), expected);
}

// A stale image (here the constructor's, bit 22 set) must not flip a one-bank chip to two banks.
TEST_F(Series3273BusTest, ConfigReadProtectChangesOnlyTheProtectionByte) {
    Start(false);
    // Has not read the options, unlike target_, so its image does not match this one-bank chip.
    auto fresh = NewTarget();
    EXPECT_EQ(fresh->ConfigReadProtect(1), 1);
    // 0xFFBFFFAA becomes 0xFFBFFFBB: bit 22 stays clear, and with it the single-bank layout.
    EXPECT_EQ(fmc_->StoredOptions()[0], (kSingleOption & ~0xFFu) | 0xBB);
    EXPECT_FALSE(fmc_->DualBank());
    EXPECT_EQ(fresh->ConfigReadProtect(0), 1);
    EXPECT_EQ(fmc_->StoredOptions()[0], kSingleOption);
    EXPECT_EQ(fresh->ReadProtectActual, 0);

    // Without a readable option word the other bits are unknown, so nothing may be written.
    fmc_->Faults().optionRegistersUnreadable = true;
    EXPECT_EQ(fresh->ConfigReadProtect(1), 0);
    EXPECT_EQ(fmc_->StoredOptions()[0], kSingleOption);
}

TEST_F(Series3273BusTest, WriteOptionBytesWritesOnlyAnImageReadOrHandedOver) {
    Start(true);
    const auto factory = fmc_->StoredOptions();
    auto fresh = NewTarget();
    // The fresh object still holds its built-in image; writing it would replace the chip's
    // settings with values that were never read from it.
    EXPECT_EQ(fresh->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(fmc_->StoredOptions(), factory);

    // Write-protection area 1A on pages 2 and 3.
    target_->OPTBytesImage[12] = 2;
    target_->OPTBytesImage[14] = 3;
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    EXPECT_EQ(fmc_->StoredOptions()[3] & 0x00FF00FF, 0x00030002u);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    ASSERT_EQ(target_->WPRegions.size(), 1u);
    EXPECT_EQ(target_->WPRegions.at(0).Start, 0x08000800u);
    EXPECT_EQ(target_->WPRegions.at(0).End, 0x08000FFFu);
    EXPECT_TRUE(fmc_->WriteProtected(0x08000800, 0x08000801));
}

TEST_F(Series3273BusTest, WriteOptionBytesFailsWhenTheOptionRegistersStayLocked) {
    Start(true);
    const auto before = fmc_->StoredOptions();
    // Unlocked beforehand, so that the lock caused by the wrong option key is what makes the write
    // fail.
    ASSERT_EQ(target_->UnlockFlash(), 1);
    chipBus_->Write(kFmc + kObKey, 4, 0x12345678);  // a wrong key locks them until reset
    // A changed byte, so that a write which got through would show in the stored options.
    target_->OPTBytesImage[12] = 0;
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(fmc_->StoredOptions(), before);
}

TEST_F(Series3273BusTest, UnreadableOptionRegistersKeepTheLayout) {
    Start(false);
    fmc_->Faults().optionRegistersUnreadable = true;
    EXPECT_EQ(target_->ReadOPTBytes(), 0);
    EXPECT_FALSE(target_->OPTBytesImageValid);
    // 512 KB in 2 KB pages makes 256 entries; two banks would give 512 entries of 1 KB. A failed
    // read must not rebuild the table, or erases would use wrong page numbers.
    EXPECT_EQ(target_->PageTableCount, 256);
    EXPECT_EQ(target_->BankPageSize, 2048);
}

TEST_F(Series3273BusTest, FreezeAndWindowWatchdogBits) {
    Start(true);
    const auto word = [this](uint32_t address) {
        uint32_t value = 0;
        chipBus_->Read(address, 4, value);
        return value;
    };
    EXPECT_EQ(target_->FreezePeripherals(), 1);
    EXPECT_EQ(word(0xE0044004) & 0x07, 0x07u);
    // 0x1800 is bits 11 and 12. Freezing sets them, and unfreezing has to clear them again.
    EXPECT_EQ(word(0xE0044008) & 0x1800, 0x1800u);
    EXPECT_EQ(target_->UnfreezePeripherals(), 1);
    EXPECT_EQ(word(0xE0044004) & 0x07, 0u);
    EXPECT_EQ(word(0xE0044008) & 0x1800, 0u);

    // Bit 11 is set by hand first, so that the 0 read afterwards is the work of
    // StopWindowWatchdog.
    chipBus_->Write(0x40021040, 4, 0x0800);
    EXPECT_EQ(target_->StopWindowWatchdog(), 1);
    EXPECT_EQ(word(0x40021040), 0u);
}

}  // namespace
}  // namespace qz::targets::testing
