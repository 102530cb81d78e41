// Series selection: the suffix rules, the registered names and what each class's constructor sets.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>

#include "chipdb/chip_models.h"
#include "chipdb/chip_table.h"
#include "targets/class_registry.h"
#include "targets/classic/classic_series.h"
#include "targets/dual/series_32203.h"
#include "targets/hp/series_3271.h"
#include "targets/riscv/riscv_series.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/secondgen/series_3273.h"
#include "targets/sector/sector_series.h"
#include "targets/secure/secure_series.h"
#include "targets/series_facts.h"
#include "targets/target_globals.h"

namespace {

// Follows the path from a series code and flash size to a finished target object. MCUClassName
// turns the two numbers into a name, and the registry turns that name into an object, either from
// a registered creator or from a settings row on top of a base class. The chip table then ties
// both steps to the layout of real parts, and the last tests compare fields of freshly built
// objects with fixed numbers. The registry is one instance shared by the tests, so a name
// registered in one test stays there for those that run later.
struct SuffixCase {
    int32_t series;
    uint32_t flashKB;
    const char* name;
};

class ClassName : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(ClassName, FollowsTheSeriesAndSizeRules) {
    const SuffixCase& c = GetParam();
    EXPECT_STREQ(MCUClassName(c.series, c.flashKB).GetText(), c.name) << "series " << c.series;
}

// The size decides only where a series appears with two names. For series 1 the limit lies between
// 512 and 513 KB: 512 still gives _3201 and 513 gives _3203. For series 21 a size of 0 picks
// _32101_0Flash, and 1 KB is already enough for _32101. No name generator is passed, so gtest
// numbers these cases by position and a row inserted in the middle renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClassName,
    ::testing::Values(SuffixCase{1, 512, "QZ32MCU_3201"}, SuffixCase{1, 513, "QZ32MCU_3203"},
                      SuffixCase{9, 0, "QZ32MCU_3201"}, SuffixCase{9, 1024, "QZ32MCU_3203"},
                      SuffixCase{10, 512, "QZ32MCU_3201"}, SuffixCase{10, 2048, "QZ32MCU_3203"},
                      SuffixCase{4, 64, "QZ32MCU_3205"}, SuffixCase{11, 4096, "QZ32MCU_3205"},
                      SuffixCase{7, 1024, "QZ32MCU_3215"}, SuffixCase{12, 0, "QZ32MCU_3231"},
                      SuffixCase{13, 0, "QZ32MCU_3235"}, SuffixCase{14, 128, "QZ32MCU_32100"},
                      SuffixCase{15, 0, "QZ32MCU_32501"}, SuffixCase{16, 0, "QZ32MCU_3237"},
                      SuffixCase{44, 0, "QZ32MCU_3237"}, SuffixCase{18, 0, "QZ32MCU_3233"},
                      SuffixCase{19, 0, "QZ32MCU_3233"}, SuffixCase{20, 0, "QZ32MCU_3239"},
                      SuffixCase{21, 1, "QZ32MCU_32101"}, SuffixCase{21, 0, "QZ32MCU_32101_0Flash"},
                      SuffixCase{22, 0, "QZ32MCU_32201"}, SuffixCase{23, 0, "QZ32MCU_32301"},
                      SuffixCase{24, 0, "QZ32MCU_3271"}, SuffixCase{25, 0, "QZ32MCU_32103"},
                      SuffixCase{26, 0, "QZ32MCU_32303"}, SuffixCase{27, 0, "QZ32MCU_3219"},
                      SuffixCase{28, 0, "QZ32MCU_3273"}, SuffixCase{29, 0, "QZ32MCU_3255"},
                      SuffixCase{30, 0, "QZ32MCU_32305"}, SuffixCase{31, 0, "QZ32MCU_3231S"},
                      SuffixCase{32, 0, "QZ32MCU_3233S"}, SuffixCase{33, 0, "QZ32MCU_3233S"},
                      SuffixCase{34, 0, "QZ32MCU_32203"}, SuffixCase{35, 0, "QZ32MCU_32203"},
                      SuffixCase{36, 0, "QZ32MCU_32305L"},
                      // Every other code names the plain class.
                      SuffixCase{2, 64, "QZ32MCU"}, SuffixCase{3, 64, "QZ32MCU"}, SuffixCase{5, 0, "QZ32MCU"},
                      SuffixCase{6, 0, "QZ32MCU"}, SuffixCase{8, 0, "QZ32MCU"}, SuffixCase{17, 0, "QZ32MCU"},
                      SuffixCase{37, 0, "QZ32MCU"}, SuffixCase{43, 0, "QZ32MCU"},
                      SuffixCase{45, 0, "QZ32MCU"}, SuffixCase{0, 0, "QZ32MCU"},
                      SuffixCase{-1, 0, "QZ32MCU"}));

// The global gets a real object first, so a suffix lookup that replaced or cleared it would show
// up as a changed pointer.
TEST(ClassSuffix, OnlyComputesAndLeavesTheCurrentTargetToItsOwner) {
    CurrentTarget = std::make_unique<QZ32MCU>();
    QZ32MCU* const before = CurrentTarget.get();
    EXPECT_STREQ(MCUClassSuffix(1, 64).GetText(), "_3201");
    EXPECT_EQ(CurrentTarget.get(), before);
    // The global outlives the test, so it is emptied here; otherwise later tests would start with
    // this object as the current target.
    CurrentTarget.reset();
}

struct RegisteredClass {
    const char* name;
    // A type_info cannot be copied into a table, whereas type_index wraps one and can be stored
    // and compared.
    std::type_index type;
};

// The list has 22 entries and NameCount must be 22 as well, so a newly registered name fails here
// until it is added to both. The eight registrations beyond that carry names that are already
// taken. In gtest's default order this runs before the test below that calls Register on the same
// instance.
TEST(ClassRegistry, HoldsTwentyTwoNamesFromThirtyRegistrations) {
    const RegisteredClass classes[] = {
        {"QZ32MCU", typeid(QZ32MCU)},
        {"QZ32MCU_3205", typeid(QZ32MCU_3205)},
        {"QZ32MCU_32101", typeid(QZ32MCU_32101)},
        {"QZ32MCU_32101_0Flash", typeid(QZ32MCU_32101_0Flash)},
        {"QZ32MCU_32103", typeid(QZ32MCU_32103)},
        {"QZ32MCU_3215", typeid(QZ32MCU_3215)},
        {"QZ32MCU_3219", typeid(QZ32MCU_3219)},
        {"QZ32MCU_32201", typeid(QZ32MCU_32201)},
        {"QZ32MCU_32203", typeid(QZ32MCU_32203)},
        {"QZ32MCU_3225", typeid(QZ32MCU_3225)},
        {"QZ32MCU_32301", typeid(QZ32MCU_32301)},
        {"QZ32MCU_32303", typeid(QZ32MCU_32303)},
        {"QZ32MCU_32305", typeid(QZ32MCU_32305)},
        {"QZ32MCU_32305L", typeid(QZ32MCU_32305L)},
        {"QZ32MCU_3231", typeid(QZ32MCU_3231)},
        {"QZ32MCU_3235", typeid(QZ32MCU_3235)},
        {"QZ32MCU_3237", typeid(QZ32MCU_3237)},
        {"QZ32MCU_3239", typeid(QZ32MCU_3239)},
        {"QZ32MCU_32501", typeid(QZ32MCU_32501)},
        {"QZ32MCU_3255", typeid(QZ32MCU_3255)},
        {"QZ32MCU_3273", typeid(QZ32MCU_3273)},
        {"QZ32MCU_3271", typeid(QZ32MCU_3271)},
    };
    const MCUClassRegistry& registry = MCUClassRegistry::Instance();
    EXPECT_EQ(registry.NameCount(), 22u);
    EXPECT_EQ(registry.RegistrationCount(), 30u);
    for (const RegisteredClass& c : classes) {
        auto made = registry.Create(c.name);
        // ASSERT leaves the test at the first name without an object, because the next line
        // dereferences the pointer.
        ASSERT_NE(made, nullptr) << c.name;
        // typeid applied to a reference to a polymorphic object yields its dynamic type. The
        // comparison is therefore exact: an object of a class derived from the expected one fails
        // too.
        const QZ32MCU& object = *made;
        EXPECT_EQ(std::type_index(typeid(object)), c.type) << c.name;
    }
}

// Series that differ from their base class only in settings are rows, not classes: the registry
// makes their base class's object with the row's settings.
TEST(ClassRegistry, DataOnlyRowsMakeTheirBaseClass) {
    struct DataRow {
        const char* name;
        // Names a class, not another row: QZ32MCU_3233S rests on QZ32MCU and not on QZ32MCU_3233,
        // while QZ32MCU_3231S rests on the registered QZ32MCU_3231.
        const char* base;
        std::type_index type;
    };
    const DataRow rows[] = {
        {"QZ32MCU_3201", "QZ32MCU", typeid(QZ32MCU)},
        {"QZ32MCU_3203", "QZ32MCU", typeid(QZ32MCU)},
        {"QZ32MCU_3231S", "QZ32MCU_3231", typeid(QZ32MCU_3231)},
        {"QZ32MCU_3233", "QZ32MCU", typeid(QZ32MCU)},
        {"QZ32MCU_3233S", "QZ32MCU", typeid(QZ32MCU)},
    };
    const MCUClassRegistry& registry = MCUClassRegistry::Instance();
    for (const DataRow& r : rows) {
        SCOPED_TRACE(r.name);
        // IsRegistered is false although Create succeeds with the same name below, so IsRegistered
        // alone cannot tell whether a name can be created.
        EXPECT_FALSE(registry.IsRegistered(r.name));
        const qz::targets::SeriesFacts* row = qz::targets::FindSeriesFacts(r.name);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->baseClass, nullptr);
        EXPECT_STREQ(row->baseClass, r.base);
        auto made = registry.Create(r.name);
        ASSERT_NE(made, nullptr);
        const QZ32MCU& object = *made;
        EXPECT_EQ(std::type_index(typeid(object)), r.type);
    }
}

TEST(ClassRegistry, UnknownNamesMakeNoObject) {
    EXPECT_EQ(MCUClassRegistry::Instance().Create("QZ32MCU_32100"), nullptr);
    // Series 14 gets a name from the suffix rules but has no creator and no row. Callers must
    // therefore expect a null object even for a name that MCUClassName returned.
    EXPECT_EQ(MCUClassRegistry::Instance().Create(MCUClassName(14, 128).GetText()), nullptr);
    EXPECT_EQ(MCUClassRegistry::Instance().Create(""), nullptr);
    EXPECT_EQ(MCUClassRegistry::Instance().Create(nullptr), nullptr);
}

// The second creator would build a plain QZ32MCU, so the cast to QZ32MCU_3271 succeeds only if the
// first creator is still the one in use. Eight of the 30 registrations rely on this rule: if the
// last one won, their order would decide which class a name makes.
TEST(ClassRegistry, ARepeatedNameKeepsItsFirstCreator) {
    MCUClassRegistry& registry = MCUClassRegistry::Instance();
    const size_t names = registry.NameCount();
    registry.Register("QZ32MCU_3271", [] { return std::make_unique<QZ32MCU>(); });
    EXPECT_EQ(registry.NameCount(), names);
    auto made = registry.Create("QZ32MCU_3271");
    EXPECT_NE(dynamic_cast<QZ32MCU_3271*>(made.get()), nullptr);
}

// Every part of the chip table names the class MCUClassSuffix picks (CreateForPart makes the same
// object from its row), and that class's constructor agrees with the table on the bank boundary,
// the bank-1 page size and the SRAM base.
TEST(ClassRegistry, EveryTablePartGetsAClassThatAgreesWithItsLayout) {
    for (const qz::chipdb::ChipModel& model : qz::chipdb::ChipModels()) {
        const qz::chipdb::ChipRecord& chip = qz::chipdb::ChipOf(model);
        SCOPED_TRACE(chip.partNo);
        // Held in a local because its text is used twice; a pointer taken from a temporary would
        // dangle after the first statement.
        const SimpleStr name = MCUClassName(chip.series, chip.flashKB);
        EXPECT_STREQ(name.GetText(), chip.className);
        auto target = MCUClassRegistry::Instance().Create(name.GetText());
        // Made from the part's row directly, the object is the same.
        auto fromRow = MCUClassRegistry::Instance().CreateForPart(chip.series, chip.flashKB);
        // Both ways must agree on whether there is an object at all. The block below tests only
        // target before it dereferences both pointers, so a mismatch has to end the test here.
        ASSERT_EQ(fromRow == nullptr, target == nullptr);
        if (target != nullptr) {
            const QZ32MCU& byName = *target;
            const QZ32MCU& byRow = *fromRow;
            EXPECT_EQ(std::type_index(typeid(byRow)), std::type_index(typeid(byName)));
            // The type alone cannot tell apart rows that share a base class, such as QZ32MCU_3201
            // and QZ32MCU_3233, so two settings are compared as well.
            EXPECT_EQ(byRow.UIDAddress, byName.UIDAddress);
            EXPECT_EQ(byRow.OneTPSize, byName.OneTPSize);
        }
        // Parts of this series stay in the table without a class. The null check comes before the
        // continue, so giving the series a class makes this branch fail and not pass unnoticed.
        if (chip.series == 14) {
            EXPECT_EQ(target, nullptr);
            continue;
        }
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->SRAMBase, model.sramBase);
        EXPECT_EQ(target->FlashBase, model.flashBase);
        if (chip.series != 20) {  // series 3239 sets its bank boundary from the chip's flash size
            EXPECT_EQ(target->Bank1Start, chip.bank1Start);
        }
        // The std::string on the right makes this a comparison of text and not of pointers. Page
        // 256 stands for the pages past the boundary: with 2 KB pages it starts 512 KB into the
        // flash, which is 0x08080000.
        if (chip.bank2PageCount != 0 && chip.className != std::string("QZ32MCU_3215") &&
            chip.className != std::string("QZ32MCU_3219")) {
            // A class without a bank-1 page size keeps its one page size past the boundary.
            EXPECT_EQ(target->Bank1PageSize != 0 ? target->Bank1PageSize : chip.pageSize,
                      qz::chipdb::FindPage(chip, 256)->size);
        }
    }
}

// One row of expected values, written out as numbers and not taken from the settings rows under
// test, so a wrong edit there cannot also change what is expected.
struct Settings {
    const char* name;
    uint32_t uidAddress;
    int32_t optBytesSize;
    uint32_t oneTPBase;
    int32_t oneTPSize;
    // Separate from oneTPSize because an area does not imply a buffer: QZ32MCU_32301 has 512 and
    // no buffer, QZ32MCU_3237 has 1024 for both. In the rows below it is either 0 or equal to
    // oneTPSize.
    size_t oneTPBuffer;
    int32_t wpRegionCount;
    uint32_t wpRegionSize;
    int32_t unitBits;
    uint32_t fmcBase;
    uint32_t bank1Start;
};

class ConstructorSettings : public ::testing::TestWithParam<Settings> {};

TEST_P(ConstructorSettings, MatchTheSeries) {
    const Settings& s = GetParam();
    auto target = MCUClassRegistry::Instance().Create(s.name);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->UIDAddress, s.uidAddress);
    EXPECT_EQ(target->OPTBytesSize, s.optBytesSize);
    // The image must be allocated to the declared size by the time construction ends, for example
    // 120 bytes for QZ32MCU_32305.
    EXPECT_EQ(target->OPTBytesImage.size(), size_t(s.optBytesSize));
    EXPECT_EQ(target->OneTPBase, s.oneTPBase);
    EXPECT_EQ(target->OneTPSize, s.oneTPSize);
    EXPECT_EQ(target->OneTPBuffer.size(), s.oneTPBuffer);
    EXPECT_EQ(target->WPRegionCount, s.wpRegionCount);
    EXPECT_EQ(target->WPRegionSize, s.wpRegionSize);
    EXPECT_EQ(target->ProgramUnitBits, s.unitBits);
    EXPECT_EQ(target->FMCBase, s.fmcBase);
    // A new object starts with the active controller address equal to FMCBase, which is why one
    // column serves both fields.
    EXPECT_EQ(target->ActiveFMCBase, s.fmcBase);
    EXPECT_EQ(target->Bank1Start, s.bank1Start);
}

constexpr uint32_t kUid = 0x1FFFF7E8;
constexpr uint32_t kUidAlt = 0x1FFFF7AC;
constexpr uint32_t kFmc = 0x40022000;
// 512 KB above the flash base 0x08000000. Rows with another boundary spell it out, such as
// 0x08100000 for QZ32MCU_3215, which is 1 MB above it.
constexpr uint32_t kBank1 = 0x08080000;

// The generator at the end names each test after its row. gtest wants these names unique and made
// of letters, digits and underscores, so a class can have only one row here.
INSTANTIATE_TEST_SUITE_P(
    Classes, ConstructorSettings,
    ::testing::Values(
        Settings{"QZ32MCU", kUid, 16, 0, 0, 0, 32, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_3201", kUid, 16, 0, 0, 0, 32, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_3205", kUidAlt, 16, 0, 0, 0, 32, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_3225", kUid, 16, 0, 0, 0, 16, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_32201", kUid, 26, 0, 0, 0, 40, 4096, 64, kFmc, 0x08040000},
        Settings{"QZ32MCU_32301", kUid, 16, 0x1FFF7000, 512, 0, 32, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_32303", kUid, 16, 0, 0, 0, 32, 4096, 64, kFmc, kBank1},
        Settings{"QZ32MCU_3231S", kUid, 16, 0, 0, 0, 32, 4096, 64, kFmc, kBank1},
        Settings{"QZ32MCU_3233", kUid, 16, 0, 0, 0, 32, 8192, 32, kFmc, kBank1},
        Settings{"QZ32MCU_3233S", kUid, 16, 0, 0, 0, 32, 8192, 64, kFmc, kBank1},
        Settings{"QZ32MCU_3235", kUidAlt, 16, 0, 0, 0, 32, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_3237", kUidAlt, 16, 0x1FFF7000, 1024, 1024, 32, 4096, 64, kFmc, kBank1},
        Settings{"QZ32MCU_3239", kUid, 16, 0x1FFF7000, 4096, 0, 32, 4096, 64, kFmc, kBank1},
        Settings{"QZ32MCU_3255", kUid, 32, 0x1FFF7000, 512, 512, 32, 4096, 128, kFmc, kBank1},
        Settings{"QZ32MCU_3215", 0x1FFF7A10, 32, 0x1FFF7800, 528, 0, 24, 4096, 32, 0x40023C00, 0x08100000},
        Settings{"QZ32MCU_3219", 0x1FFF7A1B, 32, 0x1FFF7800, 64, 0, 40, 4096, 64, 0x40023C00, 0x08200000},
        Settings{"QZ32MCU_32305", kUid, 120, 0x1FFF7000, 1024, 1024, 32, 4096, 64, kFmc, kBank1},
        Settings{"QZ32MCU_32305L", kUid, 120, 0x1FFF7000, 512, 512, 32, 4096, 64, kFmc, kBank1},
        Settings{"QZ32MCU_32101", kUid, 40, 0x40022808, 260, 260, 32, 4096, 32, kFmc, 0x08040000},
        Settings{"QZ32MCU_32101_0Flash", kUid, 40, 0x40022808, 260, 260, 32, 4096, 32, kFmc, 0x08040000},
        Settings{"QZ32MCU_32501", kUid, 16, 0, 0, 0, 32, 4096, 32, kFmc, kBank1},
        Settings{"QZ32MCU_32103", kUid, 16, 0x40022808, 140, 140, 32, 4096, 32, kFmc, 0x08400000},
        Settings{"QZ32MCU_3271", 0x1FF0F7E8, 60, 0x40022814, 48, 48, 22, 4096, 64, 0x52002004, 0x083C0000},
        Settings{"QZ32MCU_32203", 0x1FFF7A10, 62, 0x40022814, 48, 48, 64, 4096, 64, 0x49002014, 0x08200000},
        Settings{"QZ32MCU_3273", 0x1FFFB3E8, 88, 0x1FFF7000, 2048, 2048, 40, 4096, 64, kFmc, kBank1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeriesConstructors, SectorTableOf3215CoversThirtyOneSectors) {
    QZ32MCU_3215 target;
    EXPECT_EQ(target.SectorTable[12].Start, 0x08100000u);
    EXPECT_EQ(target.SectorTable[24].Start, 0x08200000u);
    // End is the last byte of the sector, not the first one behind it: the table stops just below
    // 0x083C0000.
    EXPECT_EQ(target.SectorTable[30].End, 0x083BFFFFu);
    EXPECT_EQ(target.SectorIndexOf(0x08100000), 12);
    EXPECT_EQ(target.SectorIndexOf(0x08000000), 0);
    // This address lies behind the last sector and still gives 0, the same answer as the first
    // sector. A caller has to check the range itself, unlike with QZ32MCU_3273, whose lookup below
    // returns -1.
    EXPECT_EQ(target.SectorIndexOf(0x09000000), 0);
    EXPECT_EQ(target.HasSectorTable(), 1);
}

TEST(SeriesConstructors, SpecialSettingsOfSingleClasses) {
    QZ32MCU_3237 otp;
    // Two different values are expected within the first five bytes, so filling the whole buffer
    // with one value, be it 0xFF or 0, fails the test.
    EXPECT_EQ(otp.OneTPBuffer[0], 0xFF);
    EXPECT_EQ(otp.OneTPBuffer[4], 0x00);

    QZ32MCU_32305 secondGen;
    EXPECT_EQ(secondGen.OPTBytesBase, 0x1FFF7800u);
    EXPECT_EQ(secondGen.OPTBytesImage[0], 0xFF);
    EXPECT_EQ(secondGen.OPTBytesImage[4], 0x00);
    // 0xC00 is 3072, which is three pages of 1 KB. No PageSize is assigned first, so the lookup
    // must work straight after construction.
    EXPECT_EQ(secondGen.PageIndexOf(0x08000C00), 3);
    EXPECT_EQ(QZ32MCU_32305L().WPAreaUnit2, 512u);

    QZ32MCU_32101 secure;
    EXPECT_EQ(secure.FlashEnd, 0x08080000u);
    EXPECT_EQ(secure.OPTBytesBase, 0x40022040u);
    EXPECT_EQ(secure.OptionRegBase, 0x40022800u);
    // Set by hand before the two lookups. Both addresses lie 0x1000 past the base of their alias,
    // which is two pages of 2048 bytes.
    secure.PageSize = 2048;
    EXPECT_EQ(secure.PageIndexOf(0x0C001000), secure.PageIndexOf(0x08001000)) << "both aliases, one page";
    EXPECT_EQ(QZ32MCU_32101_0Flash().UniformPages, 1);

    // Preset to a nonzero value so that the reset becomes visible. Building a QZ32MCU_32103 has an
    // effect outside the object: it clears the global connect state, even if that state belongs to
    // another target.
    TargetConnectState = 3;
    QZ32MCU_32103 riscv;
    EXPECT_EQ(TargetConnectState.load(), 0);
    EXPECT_EQ(riscv.CoreKind, 1);
    EXPECT_EQ(riscv.OPTBytesBase, 0x40022040u);

    QZ32MCU_3271 highPerformance;
    EXPECT_EQ(highPerformance.SRAMBase, 0x24000000u);
    // The same address is kept as a number and as text, so a change to one must be made to the
    // other.
    EXPECT_STREQ(highPerformance.SRAMBaseText.GetText(), "0x24000000");
    EXPECT_EQ(highPerformance.ActiveFWDGTBase, 0x58004800u);
    // Zero means the class has no bank-1 page size of its own; the chip table test then falls back
    // to the part's single page size.
    EXPECT_EQ(highPerformance.Bank1PageSize, 0u);

    QZ32MCU_32203 dualCore;
    EXPECT_EQ(dualCore.HSMSizeCode, -1);
    EXPECT_EQ(dualCore.ExtraAddressStart, 0x08440000u);
    EXPECT_EQ(dualCore.ActiveWWDGTBase, 0x40002C00u);
    // This is the FMCBase of QZ32MCU_3271, while the FMCBase of this class is 0x49002014. The
    // object thus holds two controller addresses, and setting them equal would redirect the
    // inherited sequences.
    EXPECT_EQ(dualCore.ControllerBase, 0x52002004u) << "inherited sequences keep the 3271 controller";

    QZ32MCU_3273 pageTable;
    EXPECT_EQ(pageTable.PageTableCount, 512);
    EXPECT_EQ(pageTable.PageTable[300].Start, 0x08000000u + 300 * 1024);
    // Page 300 starts at 0x0804B000 (300 * 1024 = 0x4B000), so this is its last byte and must not
    // round up to 301.
    EXPECT_EQ(pageTable.PageIndexOf(0x0804B3FF), 300);
    // The 512 entries of 1 KB cover 0x80000 bytes, which makes this the first address behind the
    // table.
    EXPECT_EQ(pageTable.PageIndexOf(0x08080000), -1) << "no entry";
    ASSERT_EQ(pageTable.ExtraRegions.size(), 2u);
    // The settings row places 2048 one-time bytes at 0x1FFF7000, so this address is the first one
    // behind them and must count as special for another reason than lying in that area.
    EXPECT_EQ(pageTable.IsSpecialAddress(0x1FFF7800), 1);
}

}  // namespace
