// The page-selection list's texts: the page word of the first record, the size texts, the bank
// prefix.
#include <gtest/gtest.h>

#include "gui/targetmenu/page_rows.h"

namespace {

using namespace qz::gui;

TEST(PageRows, ColumnTitlesTakeThePageWordOfTheFirstRecordOrPageWhenEmpty) {
    const std::vector<PageRecord> sectors{{0, "Sector", 0, 0, 0x08000000, 0x08003FFF, 0x4000}};
    // The page word goes into the first and last titles only; the two address titles do not carry
    // it.
    EXPECT_EQ(PageColumnTitles(PageWord(sectors)),
              (std::array<std::string, 4>{"Sector Name", "Start Address", "End Address", "Sector Size"}));
    // With no record to take the word from, the result is still usable in a title.
    EXPECT_EQ(PageWord({}), "Page");
}

TEST(PageRows, CellsShowHexAddressesSizesAndTheBankPrefix) {
    struct Case {
        PageRecord page;
        std::array<std::string, 4> cells;
    };
    // End addresses are inclusive: 0x08014000 + 0x4000 - 1 = 0x08017FFF. Addresses lose their
    // leading zero, and 0x200 stays in bytes while 0x400 becomes 1K. Only the row with 1, 1 after
    // its word gets a bank prefix.
    const Case cases[] = {
        {{5, "Sector", 0, 0, 0x08014000, 0x08017FFF, 0x4000}, {"Sector5", "0x8014000", "0x8017FFF", "0x4000(16K)"}},
        {{3, "Page", 0, 0, 0x08000600, 0x080007FF, 0x200}, {"Page3", "0x8000600", "0x80007FF", "0x200(512B)"}},
        {{7, "Page", 1, 1, 0x08081C00, 0x08081FFF, 0x400}, {"Bank1_Page7", "0x8081C00", "0x8081FFF", "0x400(1K)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageRowCells(c.page), c.cells) << c.cells[0];
}

}  // namespace
