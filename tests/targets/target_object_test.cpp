// The target object's data model, slot order, chip parameters and failure-text channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "targets/dual/series_32203.h"
#include "targets/modify_word.h"
#include "targets/qz32mcu.h"
#include "targets/riscv/riscv_series.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/secondgen/series_3273.h"
#include "targets/sector/sector_series.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

namespace {

// Pins the values an object holds before any chip is selected or connected; the layout and address
// fields already have usable defaults, while the part number is empty.
TEST(TargetObject, NewObjectHasTheConstructorDefaults) {
    QZ32MCU target;
    EXPECT_EQ(target.FlashBase, 0x08000000u);
    EXPECT_EQ(target.FlashEnd, 0x08300000u);
    EXPECT_EQ(target.Bank1Start, 0x08080000u);
    EXPECT_STREQ(target.FlashBaseText.GetText(), "0x8000000");
    EXPECT_STREQ(target.SRAMBaseText.GetText(), "0x20000000");
    EXPECT_EQ(target.OPTBytesSize, 16);
    EXPECT_EQ(target.OPTBytesImage, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(target.ConnectionState, 0);
    EXPECT_EQ(target.MCUIdWords[0], 0u);
    // The second id word starts as all ones, not zero. ClearChipParameters returns to this value,
    // and a chip known by one word leaves it untouched.
    EXPECT_EQ(target.MCUIdWords[1], 0xFFFFFFFFu);
    EXPECT_TRUE(target.PartNumber.IsEmpty());
    EXPECT_EQ(target.ProgramUnitBits, 32);
    EXPECT_EQ(target.WPRegionCount, 32);
    EXPECT_EQ(target.WPRegionSize, 4096u);
    EXPECT_EQ(target.ErasePollLimit, 10000);
    EXPECT_EQ(target.ActiveFMCBase, target.FMCBase);
    EXPECT_EQ(target.ActiveFWDGTBase, 0x40003000u);
    EXPECT_EQ(target.ActiveWWDGTBase, 0x40002C00u);
    EXPECT_EQ(target.UIDAddress, 0x1FFFF7E8u);
    EXPECT_EQ(target.OPTBytesBase, 0x1FFFF800u);
    EXPECT_EQ(target.ProgressState->ProgressPercent.load(), 0);
    EXPECT_EQ(target.OneTPBuffer.size(), 0u);
}

TEST(TargetObject, BaseContractsThatNeedNoChip) {
    QZ32MCU target;
    EXPECT_EQ(target.ReadOneTPPieces(), 0);
    EXPECT_EQ(target.WriteOneTPBytes(), 0);
    // The offset counts from OPTBytesBase, by default 0x1FFFF800, so 0x1FFFF80A gives 10.
    EXPECT_EQ(target.OPTByteOffset(0x1FFFF80A), 10);
    // The check compares the requested state with the actual one: it fails while only the request
    // is 1 and passes once both are 1.
    target.ReadProtectRequested = 1;
    EXPECT_EQ(target.CheckReadProtectWork(), 0);
    target.ReadProtectActual = 1;
    EXPECT_EQ(target.CheckReadProtectWork(), 1);
    const uint8_t values[4] = {1, 2, 3, 4};
    target.PutOPTBytes(values, 4, 0x1FFFF800);
    EXPECT_EQ(target.OPTBytesImage, std::vector<uint8_t>(16, 0)) << "the base class stores nothing";
}

#if defined(__GNUC__)
// In the Itanium C++ ABI a pointer to a virtual member holds 1 + its byte offset in the virtual
// table; the destructor takes the first two entries.
template <class F>
ptrdiff_t SlotOf(F member) {
    // Mirrors the two words of a member pointer so that the first can be read as a number.
    struct Representation {
        ptrdiff_t pointer;
        ptrdiff_t adjust;
    };
    // The copy below is only meaningful if both sizes agree; on another layout the build stops
    // here instead of yielding wrong slots.
    static_assert(sizeof(F) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &member, sizeof(r));
    // Taking off the 1 and dividing by the pointer size gives the table index; the last 1 counts
    // the two destructor entries as slot 0. With 8-byte pointers the first operation lies at byte
    // 16, so its pointer holds 17 and (17 - 1) / 8 - 1 = 1.
    return (r.pointer - 1) / ptrdiff_t(sizeof(void*)) - 1;
}

// Fills one Entry: the name as text for the failure message, the slot found, and the slot
// expected.
#define SLOT(name, n) \
    { #name, SlotOf(&QZ32MCU::name), n }

// The order in which QZ32MCU declares its virtual operations is fixed here. A virtual inserted in
// the middle moves those after it, and one added at the end moves the first slot of the series
// classes, so either change shows up as failures in this test.
TEST(TargetObject, VirtualOperationsKeepTheirSlotOrder) {
    struct Entry {
        const char* name;
        ptrdiff_t slot;
        ptrdiff_t expected;
    };
    const Entry slots[] = {
        SLOT(ConnectProbe, 1),
        SLOT(DisconnectProbe, 2),
        SLOT(InitTarget, 3),
        SLOT(DebugInit, 4),
        SLOT(DebugDeInit, 5),
        SLOT(RunCPU, 6),
        SLOT(HaltCPU, 7),
        SLOT(StepCPU, 8),
        SLOT(ResetAndHaltCPU, 9),
        SLOT(ReadCoreRegisters, 10),
        SLOT(FormatCoreRegisters, 11),
        SLOT(GetRangeKind, 12),
        SLOT(GetRangeSubtype, 13),
        SLOT(WriteCoreRegisters, 14),
        SLOT(RecognizeTarget, 15),
        SLOT(ReadSRAMSize, 16),
        SLOT(ReadUID, 17),
        SLOT(ReadWholeFlash, 18),
        SLOT(ReadRange, 19),
        SLOT(ResetCPU, 20),
        SLOT(ConfigReadProtect, 21),
        SLOT(ReadOPTBytes, 22),
        SLOT(ReadOneTPBytes, 23),
        SLOT(ReadOneTPPieces, 24),
        SLOT(UnlockFlash, 25),
        SLOT(UnlockBank0, 26),
        SLOT(UnlockBank1, 27),
        SLOT(UnlockOPTBytes, 28),
        SLOT(EraseChip, 29),
        SLOT(EraseBank0, 30),
        SLOT(EraseBank1, 31),
        SLOT(EraseRange, 32),
        SLOT(ErasePageAt, 33),
        SLOT(BlankCheck, 34),
        SLOT(ErasePageBank0, 35),
        SLOT(ErasePageBank1, 36),
        SLOT(ProgramDirect, 37),
        SLOT(ProgramBySRAM, 38),
        SLOT(MemoryCheck, 39),
        SLOT(WriteRAM, 40),
        SLOT(StopWindowWatchdog, 41),
        SLOT(ArmFreeWatchdog, 42),
        SLOT(FeedFreeWatchdog, 43),
        SLOT(WriteBytes, 44),
        SLOT(ClearDebugEnable, 45),
        SLOT(FreezePeripherals, 46),
        SLOT(UnfreezePeripherals, 47),
        SLOT(IsHaltCPU, 48),
        SLOT(RaiseTargetClock, 49),
        SLOT(GetPageInfo, 50),
        SLOT(GetPageIndexInfo, 51),
        SLOT(BuildPageList, 52),
        SLOT(BuildUniformPageList, 53),
        SLOT(Reconnect, 54),
        SLOT(PauseConnection, 55),
        SLOT(SetPC, 56),
        SLOT(GetPC, 57),
        SLOT(SetMSP, 58),
        SLOT(GetMSP, 59),
        SLOT(WriteOPTBytes, 60),
        SLOT(WriteOneTPBytes, 61),
        SLOT(ReadActualReadProtect, 62),
        SLOT(CheckReadProtectWork, 63),
        SLOT(ClearResetVectorCatch, 64),
        SLOT(WriteRegister, 65),
        SLOT(ReadRegister, 66),
        SLOT(ReadRegisters, 67),
        SLOT(WriteRegisters, 68),
        SLOT(BuildWPRegions, 69),
        SLOT(ReadWPState, 70),
        SLOT(IsRangeWriteProtected, 71),
        SLOT(AddFlashRegion, 72),
        SLOT(AddSRAMRegion, 73),
        SLOT(ResetFlashRegions, 74),
        SLOT(ResetSRAMRegions, 75),
        SLOT(OPTByteOffset, 76),
        SLOT(PutOPTBytes, 77),
        SLOT(IsSpecialAddress, 78),
    };
    for (const Entry& e : slots) {
        EXPECT_EQ(e.slot, e.expected) << e.name;
    }
    // Series slots follow the 79 base slots.
    EXPECT_EQ(SlotOf(&QZ32MCU_3215::SectorIndexOf), 79);
    // Each series class numbers its own virtuals from 79, so such a number means something only
    // together with its class: 79 is SectorIndexOf in one and PageIndexOf in another. PageIndexOf
    // itself is at 80 where ReadOneTPBytes2 comes first.
    EXPECT_EQ(SlotOf(&QZ32MCU_3215::HasSectorTable), 80);
    EXPECT_EQ(SlotOf(&QZ32MCU_3219::SectorIndexOf), 79);
    EXPECT_EQ(SlotOf(&QZ32MCU_32101::PageIndexOf), 79);
    EXPECT_EQ(SlotOf(&QZ32MCU_32501::WriteTargetMemory), 79);
    EXPECT_EQ(SlotOf(&QZ32MCU_32305::ReadOneTPBytes2), 79);
    EXPECT_EQ(SlotOf(&QZ32MCU_32305::PageIndexOf), 80);
    EXPECT_EQ(SlotOf(&QZ32MCU_3273::ReadOneTPBytes2), 79);
    EXPECT_EQ(SlotOf(&QZ32MCU_3273::PageIndexOf), 80);
    EXPECT_EQ(SlotOf(&QZ32MCU_32203::RebuildLayout), 79);
}
#undef SLOT
#endif

TEST(TargetObject, LoadsTheSelectedChipsParameters) {
    // The selection is held outside the object; LoadChipParameters then copies the selected chip's
    // values into the target made afterwards.
    ASSERT_EQ(QZ32MCU_InitParaByPartNo("QZ3203V1024"), 1);
    QZ32MCU target;
    EXPECT_EQ(target.LoadChipParameters(), 1);
    EXPECT_EQ(target.SeriesCode, 1);
    EXPECT_EQ(target.CoreCode, 1);
    EXPECT_EQ(target.MCUIdWords[0], 0x5A010003u);
    EXPECT_EQ(target.MCUIdWords[1], 0x04000060u);
    EXPECT_STREQ(target.PartNumber.GetText(), "QZ3203V1024");
    EXPECT_EQ(target.FlashKB, 1024u);
    EXPECT_EQ(target.PageSize, 2048u);
    // This is the sum of the two banks, 256 + 128. At 2048 bytes a page it would give 768 KB, not
    // 1024, so the flash size cannot be worked out from PageCount and PageSize.
    EXPECT_EQ(target.PageCount, 384u);
    EXPECT_EQ(target.SRAMKB, 96);
    EXPECT_EQ(target.Bank1PageCount, 256u);
    EXPECT_EQ(target.Bank2PageCount, 128u);
    // Clearing puts back the unselected state, with the second id word at all ones as in a new
    // object.
    target.ClearChipParameters();
    EXPECT_EQ(target.FlashKB, 0u);
    EXPECT_EQ(target.MCUIdWords[1], 0xFFFFFFFFu);
    EXPECT_TRUE(target.PartNumber.IsEmpty());
}

TEST(TargetObject, FourByteTagLoadsOnlyTheFirstIdWord) {
    QZ32MCU target;
    target.MCUIdWords[0] = 0x42475233;  // the probe's own chip
    // The lookup goes by the id words in the object, as after reading them from a chip, and not by
    // a part name.
    ASSERT_EQ(QZ32MCU_InitParaByMCUID(target.MCUIdWords), 1);
    target.LoadChipParameters();
    EXPECT_STREQ(target.PartNumber.GetText(), "ZVPROBE-M1024");
    EXPECT_EQ(target.MCUIdWords[0], 0x42475233u);
    // The second word keeps its constructor value, since this chip is identified by the first word
    // alone.
    EXPECT_EQ(target.MCUIdWords[1], 0xFFFFFFFFu);
    // Selecting again with the loaded words still finds the same chip.
    EXPECT_EQ(QZ32MCU_InitParaByMCUID(target.MCUIdWords), 1);
}

// Gives each test a current target to receive texts. The sink and the current target are shared by
// the whole process, so both are cleared afterwards.
class MessageChannel : public ::testing::Test {
protected:
    void SetUp() override { CurrentTarget = std::make_unique<QZ32MCU>(); }
    void TearDown() override {
        // A sink may refer to locals of the test body, which are gone by now, so it is removed
        // before anything else.
        SetMessageSink(nullptr);
        CurrentTarget.reset();
    }
};

TEST_F(MessageChannel, WithoutASinkTheTextBecomesTheCurrentTargetsState) {
    ShowMessageText("Fail to set option bytes");
    EXPECT_STREQ(CurrentTarget->ProgressState->OperationState.Text(), "Fail to set option bytes");
    // A second text replaces the first; the state keeps no history.
    ShowMessageText("Option bytes configuration did not work.");
    EXPECT_STREQ(CurrentTarget->ProgressState->OperationState.Text(),
                 "Option bytes configuration did not work.");
}

TEST_F(MessageChannel, ASetSinkReceivesEveryTextInstead) {
    std::vector<std::string> shown;
    SetMessageSink([&](const SimpleStr& text) { shown.emplace_back(text.GetText()); });
    ShowMessageText("Halt CPU failed!");
    ShowMessageText(SimpleStr().Format("halt error code :%d", 7));
    EXPECT_EQ(shown, (std::vector<std::string>{"Halt CPU failed!", "halt error code :7"}));
    // The sink takes the place of the stored state rather than adding to it.
    EXPECT_TRUE(CurrentTarget->ProgressState->OperationState.IsEmpty());
}

TEST_F(MessageChannel, NoCurrentTargetDropsTheStoredText) {
    CurrentTarget.reset();
    ShowMessageText("Zorvek is unconnected.");  // nothing to store into, nothing breaks
    // The test passes by getting here without a crash.
    SUCCEED();
}

// One word stands behind whatever address is asked for, with switches that make reads or writes
// fail. The functions from Reader and Writer hold a pointer to this object, so it must outlive
// them.
struct FakeBus {
    uint32_t word = 0xF0F0F0F0;
    bool readWorks = true;
    bool writeWorks = true;
    int writes = 0;
    auto Reader() {
        return [this](uint32_t, uint32_t& value) {
            // The value is handed over even when the read is reported as failed, so ModifyWord has
            // to go by the result and not by the value.
            value = word;
            return readWorks;
        };
    }
    auto Writer() {
        return [this](uint32_t, uint32_t value) {
            // Counts attempts, so a write that fails is counted too.
            ++writes;
            if (writeWorks) {
                word = value;
            }
            return writeWorks;
        };
    }
};

TEST(ModifyTargetWord, ClearsThenSetsAndWritesTheWholeWord) {
    FakeBus bus;
    // The third argument's bits are set after the second's are cleared: 0xF0F0F0F0 without its top
    // byte is 0x00F0F0F0, and with 0x01000001 added in it becomes 0x01F0F0F1.
    EXPECT_EQ(ModifyWord(0x40022010, 0xFF000000, 0x01000001, bus.Reader(), bus.Writer()), 1);
    EXPECT_EQ(bus.word, 0x01F0F0F1u);
    EXPECT_EQ(bus.writes, 1);
}

TEST(ModifyTargetWord, NeverWritesAfterAFailedRead) {
    FakeBus bus;
    bus.readWorks = false;
    EXPECT_EQ(ModifyWord(0x40022010, 0, 1, bus.Reader(), bus.Writer()), 0);
    EXPECT_EQ(bus.writes, 0);
    // With reading restored, the failed write alone must turn the result to 0.
    bus.readWorks = true;
    bus.writeWorks = false;
    EXPECT_EQ(ModifyWord(0x40022010, 0, 1, bus.Reader(), bus.Writer()), 0);
}

}  // namespace
