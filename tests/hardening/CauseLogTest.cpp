// The reason line shows what its cause holds and nothing more: whatever a
// server, a file name or another program put into the text, it stays one
// line and sends no byte a terminal would act on.
#include "platform/errors/CauseLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tolvex::platform {
namespace {

using namespace std::string_literals;

// One row of a table: Check passes cause through OneLine and compares the result with shown, while
// what labels the row in a failure message. The first three tests each build such a table; the
// last goes through WriteCause and captured standard error instead.
struct Case {
    const char* what;
    // A std::string rather than a char pointer, so that a row can hold a NUL: "a\0b\bc\x7f"s keeps
    // all six bytes, where a plain literal would end after the a.
    std::string cause;
    std::string shown;
};

void Check(LineEncoding encoding, const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->what);
        EXPECT_EQ(OneLine(c->cause, encoding), c->shown);
    }
}

// These bytes are below 0x80 and read the same in both encodings, so one table serves both. Line
// feed, CR and tab get their short names, other controls two hex digits: 0x1b becomes \x1b.
TEST(CauseLog, ControlCharactersAreWrittenOutInEitherEncoding) {
    const Case cases[] = {
        {"plain text", "/etc/sysconfig.ini: Permission denied", "/etc/sysconfig.ini: Permission denied"},
        {"a forged second line", "x\ntolvex: /etc/sysconfig.ini: forged", "x\\ntolvex: /etc/sysconfig.ini: forged"},
        {"CR, LF and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"a colour and a title sequence", "\x1b[31mred\x1b[0m \x1b]0;title\x07",
         "\\x1b[31mred\\x1b[0m \\x1b]0;title\\x07"},
        {"NUL, backspace, DEL", "a\0b\bc\x7f"s, "a\\x00b\\x08c\\x7f"},
        {"a backslash stays", "HKEY_CURRENT_USER\\Software\\Tolvex\\n", "HKEY_CURRENT_USER\\Software\\Tolvex\\n"},
    };
    for (const LineEncoding encoding : {LineEncoding::Utf8, LineEncoding::Gbk}) {
        SCOPED_TRACE(encoding == LineEncoding::Utf8 ? "UTF-8" : "GBK");
        Check(encoding, std::begin(cases), std::end(cases));
    }
}

TEST(CauseLog, InUtf8WhatIsNoCharacterOrMisleadsIsWrittenOut) {
    const Case cases[] = {
        {"characters of two, three and four bytes", "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
         "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"C1 controls: CSI, NEL",
         "\xc2\x9b"
         "2J\xc2\x85",
         "\\u009b2J\\u0085"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\u2028b\\u2029"},
        {"a right-to-left override and an isolate",
         "\xe2\x80\xae"
         "fdp.exe\xe2\x81\xa6",
         "\\u202efdp.exe\\u2066"},
        {"GBK text is no UTF-8", "\xd6\xd0\xce\xc4", "\\xd6\\xd0\\xce\\xc4"},
        {"a continuation byte alone",
         "a\x80"
         "b",
         "a\\x80b"},
        {"a sequence cut short, at the end and before ASCII", "\xe4\xb8 \xe4\xb8", "\\xe4\\xb8 \\xe4\\xb8"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"bytes UTF-8 never uses", "\xfe\xff", "\\xfe\\xff"},
        {"a C1 control's byte alone is no UTF-8", "\x9b", "\\x9b"},
    };
    Check(LineEncoding::Utf8, std::begin(cases), std::end(cases));
}

// A lead byte takes the next byte with it only if the two form a character: 81 5c stays whole, but
// in 81 0a the line feed is judged by itself and written as \n. Swallowing it would break the
// line.
TEST(CauseLog, InGbkOnlyWhatIsNoCharacterIsWrittenOut) {
    const Case cases[] = {
        {"Chinese text", "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
        {"a trail byte that looks like a backslash or a letter",
         "\x81\\\x81"
         "A",
         "\x81\\\x81"
         "A"},
        {"bytes that are UTF-8's C1 are a GBK character", "\xc2\x9b", "\xc2\x9b"},
        {"0x80 alone is the euro sign", "\x80", "\x80"},
        {"a lead byte at the end", "ab\x81", "ab\\x81"},
        {"a lead byte before a line feed", "\x81\n", "\\x81\\n"},
        {"a lead byte before DEL", "\x81\x7f", "\\x81\\x7f"},
        {"0xFF", "\xff", "\\xff"},
    };
    Check(LineEncoding::Gbk, std::begin(cases), std::end(cases));
}

TEST(CauseLog, WriteCauseWritesOneLineInThePlatformsEncoding) {
    const std::string cause = "srv: Login failed\r\ntolvex: forged\x1b[2J \xd6\xd0\xc2\x9b";
    testing::internal::CaptureStderr();
    WriteCause(cause);
    // An empty cause must write nothing, not even the prefix; a second line would fail the
    // comparison below.
    WriteCause("");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "tolvex: " + OneLine(cause, LineEncoding::TOLVEX_TEST_LINE_ENCODING) + "\n");
    // The expected text above comes from OneLine itself, so these two checks look at the raw bytes
    // independently of it.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(written.find_first_of("\r\x1b"), std::string::npos) << written;
}

} // namespace
} // namespace tolvex::platform
