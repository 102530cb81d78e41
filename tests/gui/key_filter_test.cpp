// The dialogs' key filters: which typed characters reach a filtered edit.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <initializer_list>

#include "gui/frame/window/key_filter.h"

namespace qz::gui {
namespace {

// KeyAllowed is asked about one character code at a time for each kind of edit. Codes 8 and 127,
// backspace and delete, pass both kinds so that typed text can be corrected, while signs and
// blanks are refused by both.
TEST(KeyFilter, HexAndDecimalEditsTakeOnlyTheirDigits) {
    for (int c :
         std::initializer_list<int>{'0', '9', 'A', 'F', 'a', 'f', 8, 127, WXK_TAB, WXK_RETURN, WXK_ESCAPE})
        EXPECT_TRUE(KeyAllowed(c, TypedKind::Hex)) << c;
    for (int c : std::initializer_list<int>{'G', 'g', 'x', '-', ' ', '.', 22 /* Ctrl+V */})
        EXPECT_FALSE(KeyAllowed(c, TypedKind::Hex)) << c;
    for (int c : std::initializer_list<int>{'0', '5', '9', 8, 127})
        EXPECT_TRUE(KeyAllowed(c, TypedKind::Decimal)) << c;
    for (int c : std::initializer_list<int>{'A', 'f', '-', '+', ' '})
        EXPECT_FALSE(KeyAllowed(c, TypedKind::Decimal)) << c;
}

}  // namespace
}  // namespace qz::gui
