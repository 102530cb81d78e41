// The 32203 flash layout rebuilt from the HSM option register or from arguments: HSM areas, the
// shrinking mode, the page list as page erases erase it, the flash regions, the write-protection
// regions and the areas addresses fall in.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "targets/dual/series_32203.h"
#include "targets/target_globals.h"

namespace {

// Checks the layout arithmetic of QZ32MCU_32203 with no chip behind it. Load picks a part and
// hands the target a bus that knows only the words a test puts into it. The tests then pass a mode
// and size code to RebuildLayout, or let the HSM option register supply them, and compare the
// resulting regions, pages and protection state. SelectedAP and the message sink are global, so
// the test that changes them also resets them.
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kHsmOptionRegister = 0x49002014 + 0x38;

// A bus with a few words and nothing else.
class WordBus : public qz::targets::TargetBus {
public:
    std::map<uint32_t, uint32_t> words;
    // An address missing from the map fails the read and gives 0, which is how a test makes a
    // register unreadable.
    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        const auto word = words.find(address);
        value = word == words.end() ? 0 : word->second;
        return word != words.end();
    }
    qz::targets::BusResult WriteWord(uint32_t, uint32_t) override { return false; }
    qz::targets::BusResult ReadHalfWord(uint32_t, uint16_t&) override { return false; }
    qz::targets::BusResult WriteHalfWord(uint32_t, uint16_t) override { return false; }
    qz::targets::BusResult ReadBlock(uint32_t, uint8_t*, uint32_t) override { return false; }
    qz::targets::BusResult WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return false; }
};

// An object that only loaded the parameters of a part, as the offline dialog makes one.
class Layout32203 : public ::testing::Test {
protected:
    void Load(const char* partNo) {
        // The part has to be picked first, since LoadChipParameters is not told which one to load.
        // A failing ASSERT leaves only Load; the test body would still go on.
        ASSERT_NE(QZ32MCU_InitParaByPartNo(partNo), 0);
        target_.LoadChipParameters();
        target_.UseBus(bus_);
    }
    uint64_t PagedBytes(uint32_t start, uint32_t end) const {
        uint64_t bytes = 0;
        for (const PageRecord& page : target_.PageList) {
            // Only pages lying wholly inside the inclusive range count, so a page crossing a
            // region's edge makes the sum fall short.
            if (page.Start >= start && page.End <= end) {
                bytes += page.Size;
            }
        }
        return bytes;
    }

    WordBus bus_;
    QZ32MCU_32203 target_;
};

TEST_F(Layout32203, SizeCode4GivesTwoHsmAreasAndMode3ShrinksTheFlashAlikeEachTime) {
    Load("QZ32203Z4096");
    // The second round shows that shrinking starts from the full size. Subtracting from the
    // already shrunk flash would end it at 0x083BFFFF instead of 0x083DFFFF.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(target_.RebuildLayout(1, 3, 4), 1);
        EXPECT_EQ(target_.HSMAreaSize, 0x10000u);
        EXPECT_EQ(target_.HSMAreaAStart, 0x08440000u);
        // This end is exclusive, while the region table below holds the inclusive 0x0848FFFF.
        EXPECT_EQ(target_.HSMAreaBEnd, 0x08490000u);
        EXPECT_EQ(target_.FlashEnd, kFlash + 4096 * 1024 - 0x20000 - 1);
        // The flash loses two areas in total, 0x20000, but bank 1 moves down by just one, to
        // 0x081F0000, so both banks stay equally long.
        EXPECT_EQ(target_.Bank1Start, 0x08200000u - 0x10000);
        EXPECT_EQ(target_.FlashKB, 4096u - 128);
        EXPECT_EQ(target_.HSMSizeCode, 4);
        const std::vector<FlashRegion> regions = {{kFlash, target_.FlashEnd, 0, 0},
                                                  {0x08440000, 0x0844FFFF, 0, 1},
                                                  {0x08480000, 0x0848FFFF, 0, 1},
                                                  {0x08800000, 0x0881FFFF, 1, 0},
                                                  {0x08880000, 0x08897FFF, 1, 1}};
        ASSERT_EQ(target_.FlashRegions.size(), regions.size());
        for (size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(target_.FlashRegions[i].Start, regions[i].Start) << i;
            EXPECT_EQ(target_.FlashRegions[i].End, regions[i].End) << i;
            EXPECT_EQ(target_.FlashRegions[i].Subtype, regions[i].Subtype) << i;
        }
        // Pages tile every region, 8 KB in bank 0 and 64 KB from Bank1Start.
        EXPECT_EQ(PagedBytes(kFlash, target_.FlashEnd), uint64_t(target_.FlashKB) * 1024);
        EXPECT_EQ(PagedBytes(0x08800000, 0x0881FFFF), 0x20000u);
        EXPECT_EQ(PagedBytes(0x08880000, 0x08897FFF), 0x18000u);
        // Each bank now spans 0x1F0000 bytes: 248 pages of 8 KB in bank 0 and 31 pages of 64 KB in
        // bank 1.
        EXPECT_EQ(target_.PageList.front().Size, 0x2000u);
        const auto bank1 = std::find_if(target_.PageList.begin(), target_.PageList.end(),
                                        [&](const PageRecord& p) { return p.Start == target_.Bank1Start; });
        ASSERT_NE(bank1, target_.PageList.end());
        EXPECT_EQ(bank1->Size, 0x10000u);
        EXPECT_EQ(target_.PageCount, target_.PageList.size());
        // Page indexes start at 0, so the last one is the count less one.
        EXPECT_EQ(target_.PageList.back().Index + 1, target_.PageCount);
    }
    ASSERT_EQ(target_.RebuildLayout(1, 0, 4), 1) << "another mode shrinks nothing";
    EXPECT_EQ(target_.FlashEnd, kFlash + 4096 * 1024 - 1);
    EXPECT_EQ(target_.Bank1Start, 0x08200000u);
}

TEST_F(Layout32203, SizeCode31GivesNoHsmPagesAndAnOversizedAreaIsRefused) {
    Load("QZ32203V2048");
    // Mode 3 is asked for here too, but two areas of size 0 take nothing off the flash.
    ASSERT_EQ(target_.RebuildLayout(1, 3, 31), 1);
    EXPECT_EQ(target_.HSMAreaSize, 0u);
    EXPECT_EQ(target_.FlashRegions.size(), 3u);
    EXPECT_EQ(PagedBytes(0x08440000, 0x084FFFFF), 0u);
    EXPECT_EQ(target_.FlashEnd, kFlash + 2048 * 1024 - 1);

    const std::vector<PageRecord> pages = target_.PageList;
    EXPECT_EQ(target_.RebuildLayout(1, 3, -1), 0);
    EXPECT_EQ(target_.RebuildLayout(1, 3, 40), 0);
    // This object never went through Load, so FlashEnd still holds its initial value and not the
    // 0x0807FFFF that 512 KB would give.
    QZ32MCU_32203 small;
    small.FlashKB = 512;
    EXPECT_EQ(small.RebuildLayout(1, 3, 20), 0) << "two areas of 256 KB take the whole flash";
    EXPECT_EQ(small.FlashEnd, 0x08300000u) << "nothing changed";
    EXPECT_EQ(target_.PageList.size(), pages.size());
}

TEST_F(Layout32203, FromTheOptionRegisterWithTheAreasItAllows) {
    Load("QZ32203Z4096");
    // Has to come before the register word is put on the bus, while the read still fails.
    EXPECT_EQ(target_.RebuildLayout(0, -1, -1), 0) << "the register cannot be read";
    // Mode 3, size code 2 (32 KB areas), HSM only and HSM enable.
    bus_.words[kHsmOptionRegister] = 3u << 30 | 1u << 29 | 1u << 23 | 2u << 16;
    // No RebuildLayout call is needed in between: BuildWPRegions brings the layout up to date from
    // the register itself.
    ASSERT_EQ(target_.BuildWPRegions(), 1);
    EXPECT_EQ(target_.HSMEnable, 1);
    EXPECT_EQ(target_.HSMOnly, 1);
    // Two areas of 32 KB take 0x10000 bytes, so the flash ends at 0x083EFFFF.
    EXPECT_EQ(target_.FlashEnd, kFlash + 4096 * 1024 - 0x10000 - 1);
    ASSERT_EQ(target_.WPRegions.size(), 64u);
    // The last protection region follows the shrunk flash, not the nominal 4096 KB.
    EXPECT_EQ(target_.WPRegions.at(63).End, kFlash + target_.FlashKB * 1024 - 1);

    std::vector<std::string> texts;
    // The sink holds a reference to the local texts, so it must be replaced before this test
    // returns.
    SetMessageSink([&](const SimpleStr& text) { texts.emplace_back(text.View()); });
    struct Case {
        uint32_t address;
        int32_t ap;
        int32_t area;
    };
    // Most cases sit on either side of an edge. With 32 KB areas the first one ends at 0x08447FFF,
    // so 0x08448000 belongs to no area even for access port 2. The same address can also differ by
    // core: 0x08880000 is area 1 through access port 2 and -1 through 0.
    for (const Case c :
         {Case{kFlash, 0, 0}, Case{target_.FlashEnd, 0, 0}, Case{target_.FlashEnd + 1, 0, -1},
          Case{0x0881FFFF, 0, 0}, Case{0x08440000, 2, 0}, Case{0x08447FFF, 2, 0}, Case{0x08448000, 2, -1},
          Case{0x08880000, 2, 1}, Case{0x08880000, 0, -1}, Case{0x1FFF7000, 0, 2}, Case{0x1FFF7800, 0, -1},
          Case{0x1FFFF9E7, 2, 3}, Case{0x1FFFF9E8, 2, -1}}) {
        SelectedAP = c.ap;
        EXPECT_EQ(target_.AreaOf(c.address), c.area) << std::hex << c.address << " AP " << c.ap;
    }
    // The refusals above are silent; the main core asking for an HSM area, below, is the one that
    // gives a message.
    EXPECT_TRUE(texts.empty());
    SelectedAP = 0;
    EXPECT_EQ(target_.AreaOf(0x08480000), -1);
    EXPECT_EQ(texts, std::vector<std::string>{"Must HSM Core"});
    SetMessageSink({});
    SelectedAP = -1;
}

TEST_F(Layout32203, WriteProtectionStateFromTheImageBytes) {
    Load("QZ32203Z4096");
    // Size code 31 means no HSM areas, so the regions cover the full flash.
    bus_.words[kHsmOptionRegister] = 31u << 16;
    ASSERT_EQ(target_.BuildWPRegions(), 1);
    EXPECT_EQ(target_.ReadWPState(), 0);
    // 0xFD has bit 1 clear, and a clear bit means protected. Region 57 is 7 * 8 + 1, bit 1 of its
    // byte, while region 56 is bit 0 and stays open. Only the image changes here, so ReadWPState
    // must work from it and not from the bus.
    target_.OPTBytesImage[22] = 0xFD;  // region 57
    EXPECT_EQ(target_.ReadWPState(), 1);
    EXPECT_EQ(target_.WPRegions.at(57).Protected, 1);
    EXPECT_EQ(target_.WPRegions.at(56).Protected, 0);
}

}  // namespace
