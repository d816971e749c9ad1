// The text rules on their tables. Windows' own functions are checked
// against the same tables in tests/windows/CodepageTest.cpp.
#include "codepage/TextRulesTable.h"
#include "platform/codepage/TextRules.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex::platform {
namespace {

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

TEST(TextRules, NamesAreTheSameByTheRuleInBothDirectionsAndWhenFolded) {
    for (const auto& pair : test::NamePairs()) {
        SCOPED_TRACE(test::HexBytes(pair.a) + "/ " + test::HexBytes(pair.b));
        EXPECT_EQ(SameName(pair.a, pair.b), pair.same);
        EXPECT_EQ(SameName(pair.b, pair.a), pair.same);
        EXPECT_EQ(FoldedName(pair.a) == FoldedName(pair.b), pair.same);
        EXPECT_TRUE(SameName(pair.a, FoldedName(pair.a)));
        if (IsAscii(pair.a) && IsAscii(pair.b)) {
            // A UTF-16 name: the same rule on its units.
            const std::u16string a(pair.a.begin(), pair.a.end());
            const std::u16string b(pair.b.begin(), pair.b.end());
            EXPECT_EQ(SameName(a, b), pair.same);
            std::u16string folded;
            FoldName(a, folded);
            EXPECT_TRUE(SameName(a, folded));
        }
    }
}

TEST(TextRules, Utf16NamesFoldAsciiLettersOnly) {
    EXPECT_TRUE(SameName(u"Server", u"sERVER"));
    EXPECT_FALSE(SameName(u"\u0391", u"\u03B1")); // Greek
    EXPECT_FALSE(SameName(u"\uFF21", u"\uFF41")); // full-width
}

TEST(TextRules, WellFormedGbk) {
    for (const auto& text : test::GbkTexts()) {
        EXPECT_EQ(IsWellFormedGbk(text.bytes), text.wellFormed) << test::HexBytes(text.bytes);
    }
}

} // namespace
} // namespace tolvex::platform
