/*
 * Checks SimpleStr as a text value that owns its characters: empty construction, copying, moving,
 * joining and formatting. Each test builds its own objects and compares both the text and the
 * stored length, so the two cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "targets/simple_str.h"

namespace {

TEST(SimpleStr, NullAndDefaultAreTheEmptyText) {
    const SimpleStr fromNull(nullptr);
    const SimpleStr byDefault;
    for (const SimpleStr* s : {&fromNull, &byDefault}) {
        EXPECT_STREQ(s->GetText(), "");
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_TRUE(s->IsEmpty());
    }
}

TEST(SimpleStr, CopiesOwnTheirText) {
    char buffer[] = "Page";
    SimpleStr original(buffer);
    buffer[0] = 'X';
    SimpleStr copy(original);
    // Changing the buffer and then the original shows that neither shares storage with the copy.
    original = SimpleStr("Sector");
    EXPECT_STREQ(copy.GetText(), "Page");
    EXPECT_EQ(copy.GetLength(), 4);
    EXPECT_STREQ(original.GetText(), "Sector");
}

TEST(SimpleStr, SelfAssignmentKeepsTheText) {
    SimpleStr s("halt error code :7");
    const SimpleStr& alias = s;
    // Source and destination are one object here, so an assignment that released the old text
    // before copying would lose it.
    s = alias;
    EXPECT_STREQ(s.GetText(), "halt error code :7");
    EXPECT_EQ(s.GetLength(), 18);
}

TEST(SimpleStr, MovedFromObjectReadsEmpty) {
    SimpleStr source("QZ3201C064");
    SimpleStr target(std::move(source));
    EXPECT_STREQ(target.GetText(), "QZ3201C064");
    EXPECT_STREQ(source.GetText(), "");  // NOLINT(bugprone-use-after-move): the state is defined
    EXPECT_EQ(source.GetLength(), 0);
}

TEST(SimpleStr, PlusJoinsBothTexts) {
    const SimpleStr name = SimpleStr("QZ32MCU") + SimpleStr("_3201");
    EXPECT_STREQ(name.GetText(), "QZ32MCU_3201");
    EXPECT_EQ(name.GetLength(), 12);
    EXPECT_STREQ((SimpleStr() + SimpleStr()).GetText(), "");
}

TEST(SimpleStr, FormatReplacesTheTextAndKeepsAtMost4095Characters) {
    SimpleStr s("old");
    // The format does not pad, so the leading zero of 0x08000000 is dropped: two characters of
    // prefix and seven digits make 9.
    s.Format("0x%0X", 0x08000000u);
    EXPECT_STREQ(s.GetText(), "0x8000000");
    EXPECT_EQ(s.GetLength(), 9);

    const std::string longText(5000, 'a');
    s.Format("%s", longText.c_str());
    // Of 5000 characters the first 4095 stay and the rest is cut without an error.
    EXPECT_EQ(s.GetLength(), 4095);
    EXPECT_EQ(std::string(s.GetText()), longText.substr(0, 4095));

    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
