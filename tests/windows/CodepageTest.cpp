// The code page layer against the system's own conversions, with the ANSI
// code page of the machines the program is made for (936, GBK).
#include "Error.h"
#include "platform/codepage/Codepage.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using tolvex::platform::AnsiToUtf16;
using tolvex::platform::Utf16ToAnsi;

TEST(WindowsCodepage, RunsWithTheChineseAnsiCodePage) {
    // Everything below, and the stores' GBK section names, assume it.
    ASSERT_EQ(GetACP(), 936u);
}

TEST(WindowsCodepage, GbkTextRoundTrips) {
    const std::string caption = "\xCA\xFD\xBE\xDD\xBF\xE2\xC9\xE8\xB6\xA8"; // 数据库设定
    EXPECT_EQ(AnsiToUtf16(caption), u"\u6570\u636E\u5E93\u8BBE\u5B9A");
    EXPECT_EQ(Utf16ToAnsi(u"\u6570\u636E\u5E93\u8BBE\u5B9A"), caption);
    EXPECT_EQ(Utf16ToAnsi(u"C:\\a b\u00E9"), "C:\\a b\xA8\xA6");
    EXPECT_EQ(AnsiToUtf16(""), u"");
    EXPECT_EQ(Utf16ToAnsi(u""), "");
    EXPECT_EQ(AnsiToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(WindowsCodepage, BytesWithoutMeaningBecomeReplacementCharacters) {
    // A lead byte at the end, and one followed by a byte that cannot trail.
    EXPECT_EQ(AnsiToUtf16("ab\x81"), u"ab\uFFFD");
    EXPECT_EQ(AnsiToUtf16("\x81\x0A" "c\xD6\xD0"), u"\uFFFD\nc\u4E2D");
}

TEST(WindowsCodepage, RefusesCharactersTheCodePageCannotHold) {
    // Hangul, a Latin letter that a best-fit table would turn into "A", and
    // a lone surrogate: each would otherwise be stored as '?' or a lookalike.
    const std::u16string refused[] = {u"\uAC00", u"x\u00C5y", std::u16string(1, char16_t(0xD800))};
    for (const std::u16string& text : refused) {
        EXPECT_THROW(Utf16ToAnsi(text), tolvex::Error) << "character " << int(text[text.size() / 2]);
    }
}

} // namespace
