/*
 * Formats page records into the texts of a list with functions that share no state; PageRowCells
 * joins the results of the other formatters into a row.
 */
#include "gui/targetmenu/page_rows.h"

#include <cstdio>

namespace qz::gui {

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::string PageWord(const std::vector<PageRecord>& pages) {
    return pages.empty() ? std::string("Page") : pages.front().Name;
}

std::array<std::string, 4> PageColumnTitles(const std::string& pageWord) {
    return {pageWord + " Name", "Start Address", "End Address", pageWord + " Size"};
}

std::string PageSizeText(uint32_t size) {
    char text[48];
    // Exact multiples of 1024 are shown in K, other sizes in bytes: 1536 gives 0x600(1536B).
    if (size % 1024 == 0)
        std::snprintf(text, sizeof text, "0x%X(%uK)", size, size / 1024);
    else
        std::snprintf(text, sizeof text, "0x%X(%uB)", size, size);
    return text;
}

std::array<std::string, 4> PageRowCells(const PageRecord& page) {
    std::string name = page.Name + std::to_string(page.Index);
    // Word1 is the bank number once Word0 is set: name Page, index 3 and Word1 2 give Bank2_Page3.
    if (page.Word0 != 0)
        name = "Bank" + std::to_string(page.Word1) + "_" + name;
    return {name, Hex(page.Start), Hex(page.End), PageSizeText(page.Size)};
}

}  // namespace qz::gui
