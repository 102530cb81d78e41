// The simulator pieces outside clients depend on: the chip of a part number, the CoreSight
// identification a ROM-table walk finds, and the MEM-AP's packed-transfer and auto-increment
// behaviour that OpenOCD probes.
#include "sim/ap/mem_ap.h"
#include "sim/bus/ram_device.h"
#include "sim/chip/coresight_components.h"
#include "sim/chip/part_chip.h"
#include "sim/core/coresight_ids.h"
#include "sim/core/cortex_m_regs.h"
#include "sim/target/target_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace qz::sim {
namespace {

// A failed read is recorded with its address in hex, but the function still returns, so the
// caller's later checks run as well.
uint32_t Word(MemoryBus& bus, uint32_t address) {
    uint32_t value = 0;
    EXPECT_EQ(bus.Read(address, 4, value), BusStatus::Ok) << std::hex << address;
    return value;
}

// CIDR and PIDR of the component at `base`, as a debugger assembles them from the byte registers.
struct Ids {
    uint32_t cidr;
    uint64_t pidr;
};

// Each identification register is a word that carries one byte in its low bits. The CIDR bytes
// 0x0D, 0x10, 0x05 and 0xB1, read from 0xFF0 upwards, become 0xB105100D.
Ids ReadIds(MemoryBus& bus, uint32_t base) {
    Ids ids{0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        ids.cidr |= (Word(bus, base + 0xFF0 + 4 * i) & 0xFF) << (8 * i);
        ids.pidr |= uint64_t{Word(bus, base + 0xFE0 + 4 * i) & 0xFF} << (8 * i);
        // The second half of the PIDR sits at the lower addresses, from 0xFD0. The value is
        // widened to 64 bits before the shift, since shifting a 32-bit value by 32 or more is
        // undefined.
        ids.pidr |= uint64_t{Word(bus, base + 0xFD0 + 4 * i) & 0xFF} << (32 + 8 * i);
    }
    return ids;
}

PartChipConfig ClassicPart() {
    PartChipConfig config;
    config.part = "QZ3201C064";
    return config;
}

TEST(PartChipComponents, RomTableLeadsToScsDwtAndFpbWithArmIds) {
    MemoryBus bus;
    PartChip chip(bus, ClassicPart());

    Ids rom = ReadIds(bus, coresight::kRomTableBase);
    // Bits 12 to 15 of the CIDR give the component class: 1 for the ROM table here, 0xE for the
    // components checked below.
    EXPECT_EQ(rom.cidr, 0xB105100Du);
    EXPECT_EQ(Word(bus, coresight::kRomTableBase + 0xFCC) & 1u, 1u);  // system memory present

    // The order matters: element i is compared with the ROM table entry at offset 4 * i.
    struct Component {
        uint32_t base;
        uint16_t part;
    } const expected[] = {{cortexm::kScsBase, coresight::kPartScsV7m},
                          {coresight::kDwtBase, coresight::kPartDwtV7m},
                          {coresight::kFpbBase, coresight::kPartFpbV7m}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        uint32_t entry = Word(bus, coresight::kRomTableBase + 4 * static_cast<uint32_t>(i));
        // An assertion, so that the address of an absent entry is not followed.
        ASSERT_EQ(entry & 3u, 3u) << "entry " << i << " present, 32-bit format";
        // The upper 20 bits are an offset from the table's own base. For a component below the
        // table it is negative, and the unsigned addition wraps to the right address: 0xFFFFF000
        // means one 4 KB page lower.
        uint32_t base = coresight::kRomTableBase + (entry & 0xFFFFF000u);
        EXPECT_EQ(base, expected[i].base);
        Ids ids = ReadIds(bus, base);
        EXPECT_EQ(ids.cidr, 0xB105E00Du) << std::hex << base;
        // The low 12 bits of the PIDR are the part number, the field that tells the three
        // components apart.
        EXPECT_EQ(ids.pidr & 0xFFF, expected[i].part) << std::hex << base;
        EXPECT_EQ((ids.pidr >> 12) & 0x7F, 0x3Bu);  // JEP106 identity of Arm
        EXPECT_EQ((ids.pidr >> 32) & 0xF, 0x4u);    // its continuation code
        EXPECT_EQ((ids.pidr >> 19) & 1, 1u);        // JEP106 code used
    }
    // The ITM and TPIU entries say "not present", and a zero entry ends the table.
    EXPECT_EQ(Word(bus, coresight::kRomTableBase + 12) & 1u, 0u);
    EXPECT_EQ(Word(bus, coresight::kRomTableBase + 16) & 1u, 0u);
    EXPECT_EQ(Word(bus, coresight::kRomTableBase + 20), 0u);
}

TEST(PartChipComponents, FpbAndDwtReportNoComparatorsAndFpbEnableNeedsTheKey) {
    MemoryBus bus;
    PartChip chip(bus, ClassicPart());
    // 0x7FF0 covers bits 4 to 14, where FP_CTRL holds its counts of code and literal comparators.
    // The DWT keeps its count in the top four bits, hence the shift by 28 below.
    EXPECT_EQ(Word(bus, coresight::kFpbBase) & 0x7FF0u, 0u);
    EXPECT_EQ(Word(bus, coresight::kDwtBase) >> 28, 0u);
    // Without the key the bus still answers Ok: the write is ignored, not refused, so only reading
    // back shows the difference.
    ASSERT_EQ(bus.Write(coresight::kFpbBase, 4, coresight::kFpCtrlEnable), BusStatus::Ok);
    EXPECT_EQ(Word(bus, coresight::kFpbBase), 0u);
    ASSERT_EQ(bus.Write(coresight::kFpbBase, 4, coresight::kFpCtrlEnable | coresight::kFpCtrlKey),
              BusStatus::Ok);
    // The key bit is not kept, so the register reads back as the enable bit alone.
    EXPECT_EQ(Word(bus, coresight::kFpbBase), coresight::kFpCtrlEnable);
}

TEST(ScsIdentification, PartFollowsTheCoreOfTheCpuid) {
    // The core is named by bits 4 to 15 of the CPUID, which are 0xC23, 0xC24 and 0xC60 in these
    // three values.
    EXPECT_EQ(coresight::ScsPart(0x411FC231), coresight::kPartScsV7m);  // Cortex-M3
    EXPECT_EQ(coresight::ScsPart(0x410FC241), coresight::kPartScsM4);
    EXPECT_EQ(coresight::ScsPart(0x410CC601), coresight::kPartScsV6m);  // Cortex-M0+
    // 0xF00 lies outside the identification registers that ReadIds uses, and it must read as zero.
    EXPECT_EQ(coresight::IdRegister(coresight::kPartScsV7m, coresight::kClassGenericIp, 0xF00), 0u);
}

class MemApForClients : public ::testing::Test {
protected:
    MemoryBus bus;
    void SetUp() override { bus.Map(0x20000000, 0x4000, std::make_shared<RamDevice>(0x4000, 0)); }
};

TEST_F(MemApForClients, PackedIncrementReadsBackAsOffSoDebuggersDoNotUseIt) {
    MemAp ap(bus, MemApConfig{});
    // Bits 4 and 5 of CSW select the increment: 0x20 asks for packed and 0x10 for single. A
    // debugger that reads back a cleared field learns that packed transfers are unsupported.
    ap.Write(kMemApCsw, 0xA2000020);  // size 8, AddrInc packed: how OpenOCD probes for packed transfers
    EXPECT_EQ(ap.Read(kMemApCsw).value & kCswAddrIncMask, 0u);
    // The control case: single increment must survive the read-back, so the field is not simply
    // stuck at zero.
    ap.Write(kMemApCsw, 0xA2000012);
    EXPECT_EQ(ap.Read(kMemApCsw).value & kCswAddrIncMask, kCswAddrIncSingle);
}

// A write at 0x200003FC moves the address by 4. With a span of 1024 only the low ten bits advance,
// giving 0x20000000; with 4096 the carry passes on and gives 0x20000400.
TEST_F(MemApForClients, AutoIncrementWrapsAtTheConfiguredSpan) {
    struct Case {
        uint32_t span;
        uint32_t afterCrossing;
    } const cases[] = {{1024, 0x20000000}, {4096, 0x20000400}};
    for (const Case& c : cases) {
        MemApConfig config;
        config.autoIncrementSpan = c.span;
        MemAp ap(bus, config);
        ap.Write(kMemApCsw, 0x23000000 | kCswAddrIncSingle | kCswSize32);
        ap.Write(kMemApTar, 0x200003FC);
        ap.Write(kMemApDrw, 1);
        EXPECT_EQ(ap.Read(kMemApTar).value, c.afterCrossing) << c.span;
    }
}

TEST(TargetConfigForClients, AutoIncrementMustBeAPowerOfTwoOfAtLeast1K) {
    EXPECT_EQ(ParseTargetConfig(nlohmann::json::parse(R"({"aps": [{"autoIncrement": 4096}]})"))
                  .aps[0]
                  .mem.autoIncrementSpan,
              4096u);
    // An access port without the key gets the smallest span that is accepted.
    EXPECT_EQ(ParseTargetConfig(nlohmann::json::parse(R"({"aps": [{}]})")).aps[0].mem.autoIncrementSpan,
              1024u);
    // Each value breaks one half of the rule: 512 is a power of two but too small, and 3000 is
    // large enough but no power of two.
    for (const char* bad :
         {R"({"aps": [{"autoIncrement": 512}]})", R"({"aps": [{"autoIncrement": 3000}]})"}) {
        EXPECT_THROW(ParseTargetConfig(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace qz::sim
