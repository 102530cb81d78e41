// The texts of the page-selection list without the toolkit: the page word ("Page" or "Sector")
// from the first record, the four column titles and each row's cells.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "targets/target_records.h"

namespace qz::gui {

// The first record's name text; "Page" when the list is empty.
std::string PageWord(const std::vector<PageRecord>& pages);
// Page word + " Name", "Start Address", "End Address", page word + " Size".
std::array<std::string, 4> PageColumnTitles(const std::string& pageWord);
// Name ("Bank<n>_" first when the record's first spare word is set), start, end, size.
std::array<std::string, 4> PageRowCells(const PageRecord& page);
// "0x4000(16K)" for whole kilobytes, else "0x200(512B)".
std::string PageSizeText(uint32_t size);

}  // namespace qz::gui
