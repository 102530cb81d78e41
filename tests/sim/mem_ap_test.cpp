/*
 * Exercises a simulated memory access port against a small bus holding RAM, read-only flash and a
 * region that answers with bus errors. Tests set the access size and increment through CSW, put an
 * address in TAR and then move data through DRW or the banked registers. Results are checked both
 * through the port and directly on the bus, so a mistake in the port cannot hide behind its own
 * read path. A register-only port is covered at the end.
 */
#include "sim/ap/mem_ap.h"

#include <gtest/gtest.h>

#include "sim/ap/memory_regions.h"
#include "sim/bus/ram_device.h"

namespace qz::sim {
namespace {

class MemApTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the regions are mapped on a bus that ap was
    // already given.
    MemApTest() {
        bus.Map(0x20000000, 0x1000, ram);
        bus.Map(0x08000000, 0x400, flash);
        bus.Map(0x40000000, 0x400, std::make_shared<BusErrorRegion>());
    }
    void SetCsw(uint32_t size, bool increment) {
        ap.Write(kMemApCsw, 0x23000000 | size | (increment ? kCswAddrIncSingle : 0));
    }
    // Reads the bus directly and so leaves TAR alone. The bus status is dropped, so pass mapped,
    // word-aligned addresses only.
    uint32_t Peek(uint32_t address) {
        uint32_t v = 0;
        bus.Read(address, 4, v);
        return v;
    }

    // Has to stay declared ahead of ap: members are initialised in declaration order, and ap is
    // built from bus.
    MemoryBus bus;
    std::shared_ptr<RamDevice> ram = std::make_shared<RamDevice>(0x1000);
    std::shared_ptr<ReadOnlyMemory> flash = std::make_shared<ReadOnlyMemory>(0x400, 0xFF);
    MemAp ap{bus, MemApConfig{}};
};

struct WrapCase {
    uint32_t tar;
    uint32_t size;
    int accesses;
    uint32_t tarAfter;
};

class TarAutoIncrement : public MemApTest, public ::testing::WithParamInterface<WrapCase> {};

// The increment changes only the address within a 1 KB block. Three word reads from 0x200003F8
// step to 0x200003FC, wrap to 0x20000000 and end at 0x20000004, not at 0x20000404.
TEST_P(TarAutoIncrement, WrapsInsideItsKilobyte) {
    const WrapCase& c = GetParam();
    SetCsw(c.size, true);
    ap.Write(kMemApTar, c.tar);
    for (int i = 0; i < c.accesses; ++i) {
        // A failed read ends the test here, so the TAR check below speaks only of successful
        // accesses.
        ASSERT_FALSE(ap.Read(kMemApDrw).error);
    }
    EXPECT_EQ(ap.Tar(), c.tarAfter);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TarAutoIncrement,
                         ::testing::Values(WrapCase{0x20000000, kCswSize32, 3, 0x2000000C},
                                           WrapCase{0x200003F8, kCswSize32, 3, 0x20000004},
                                           WrapCase{0x200007FC, kCswSize32, 1, 0x20000400},
                                           WrapCase{0x200003FE, kCswSize16, 2, 0x20000002},
                                           WrapCase{0x200003FF, kCswSize8, 1, 0x20000000},
                                           WrapCase{0x20000010, kCswSize8, 5, 0x20000015}));

TEST_F(MemApTest, IncrementOffKeepsTar) {
    SetCsw(kCswSize32, false);
    ap.Write(kMemApTar, 0x20000100);
    ap.Write(kMemApDrw, 1);
    ap.Read(kMemApDrw);
    EXPECT_EQ(ap.Tar(), 0x20000100u);
}

// Data sits in DRW at the bit position its address has within the word: the byte at offset 2
// travels in bits 16 to 23. The second write must keep that 0xAB while it replaces the lower half.
TEST_F(MemApTest, SubWordWritesTakeTheirByteLanes) {
    bus.Write(0x20000000, 4, 0);
    SetCsw(kCswSize8, false);
    ap.Write(kMemApTar, 0x20000002);
    ap.Write(kMemApDrw, 0x00AB0000);  // lane 2
    EXPECT_EQ(Peek(0x20000000), 0x00AB0000u);
    SetCsw(kCswSize16, false);
    ap.Write(kMemApTar, 0x20000000);
    ap.Write(kMemApDrw, 0xFFFF1234);  // lane 0-1; the other half is not written
    EXPECT_EQ(Peek(0x20000000), 0x00AB1234u);
}

TEST_F(MemApTest, SubWordReadsReturnDataInTheirLanesOnly) {
    bus.Write(0x20000000, 4, 0x44332211);
    // Lanes outside the access read as zero, so the byte at offset 1 of 0x44332211 comes back as
    // 0x00002200. In the last row a word read with TAR at offset 2 still returns the whole aligned
    // word.
    struct {
        uint32_t size;
        uint32_t tar;
        uint32_t drw;
    } const rows[] = {{kCswSize8, 0x20000000, 0x00000011},  {kCswSize8, 0x20000001, 0x00002200},
                      {kCswSize8, 0x20000003, 0x44000000},  {kCswSize16, 0x20000002, 0x44330000},
                      {kCswSize32, 0x20000000, 0x44332211}, {kCswSize32, 0x20000002, 0x44332211}};
    for (const auto& r : rows) {
        SetCsw(r.size, false);
        ap.Write(kMemApTar, r.tar);
        const ApRead read = ap.Read(kMemApDrw);
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.value, r.drw) << "size " << r.size << " tar " << std::hex << r.tar;
    }
}

TEST_F(MemApTest, BankedRegistersAddressTheTarBlockWithoutIncrement) {
    SetCsw(kCswSize8, true);  // banked transfers are words whatever CSW says
    ap.Write(kMemApTar, 0x20000104);
    for (uint8_t i = 0; i < 4; ++i) {
        // The low four bits of TAR are ignored here: with TAR at 0x20000104, the first banked
        // register reaches 0x20000100 and the fourth 0x2000010C.
        ap.Write(kMemApBd0 + 4 * i, 0xA0000000u + i);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Peek(0x20000100 + 4 * i), 0xA0000000u + i);
        EXPECT_EQ(ap.Read(static_cast<uint8_t>(kMemApBd0 + 4 * i)).value, 0xA0000000u + i);
    }
    EXPECT_EQ(ap.Tar(), 0x20000104u);
}

TEST_F(MemApTest, BusErrorsFlashWritesAndOddHalfwordsFail) {
    SetCsw(kCswSize32, false);
    ap.Write(kMemApTar, 0x40000000);
    EXPECT_TRUE(ap.Read(kMemApDrw).error);
    EXPECT_FALSE(ap.Write(kMemApDrw, 1));
    ap.Write(kMemApTar, 0x08000000);
    EXPECT_EQ(ap.Read(kMemApDrw).value, 0xFFFFFFFFu);
    EXPECT_FALSE(ap.Write(kMemApDrw, 0));
    ap.Write(kMemApTar, 0x10000000);  // unmapped
    EXPECT_TRUE(ap.Read(kMemApDrw).error);
    SetCsw(kCswSize16, false);
    // This address is mapped RAM, so the error can come only from the odd halfword address.
    ap.Write(kMemApTar, 0x20000001);
    EXPECT_TRUE(ap.Read(kMemApDrw).error);
}

TEST_F(MemApTest, IdentificationRegistersAndReadOnlyCswBits) {
    EXPECT_EQ(ap.Read(kApIdr).value, 0x24770011u);
    EXPECT_EQ(ap.Read(kApBase).value, 0xE00FF003u);
    EXPECT_EQ(ap.Read(kApCfg).value, 0u);
    EXPECT_EQ(ap.Read(kMemApCsw).value, 0x03000040u);
    ap.Write(kMemApCsw, 0xFFFFFFFF);
    // Of the ones written, bits 0 to 2, 4, 6 and 24 to 31 read back as set; the rest read as zero.
    EXPECT_EQ(ap.Read(kMemApCsw).value, 0xFF000057u);
}

TEST(RegisterApTest, KeepsItsRegistersAndItsIdr) {
    RegisterAp ap(0x14760010);
    ap.Write(0x04, 0x1234);
    // The write to the identification register must have no effect, unlike the one to 0x04.
    ap.Write(kApIdr, 0);
    EXPECT_EQ(ap.Read(0x04).value, 0x1234u);
    EXPECT_EQ(ap.Read(kApIdr).value, 0x14760010u);
}

}  // namespace
}  // namespace qz::sim
