// The hive text engine: each value type in its REGEDIT4 form and back, what
// the reader accepts and refuses, and the key model.
#include "formats/reg/Hive.h"
#include "platform/codepage/TextRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tolvex::formats {
namespace {

using namespace std::string_literals;

// Checks the text form of a hive in both directions: SerialiseHive against exact bytes, ParseHive
// against a Hive built in code or the text it serialises to. Most tests are tables walked in a
// loop, with SCOPED_TRACE naming the failing row. Deletions go through two routes, parsing a text
// and calling AddKey, DeleteKey and SetValue, and both must end in the same output. The last tests
// ask the model directly about key lookup, spelling and path forms.
const std::string kHead = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n";
const std::string kTail = "\r\n\r\n";

std::string KeyLineOf(const std::string& path) {
    return "[HKEY_CURRENT_USER" + (path.empty() ? "" : "\\" + path) + "]\r\n";
}

Hive OneValue(HiveValue value) {
    Hive hive;
    // The path has to match the one in kHead, which the expected text starts with.
    hive.AddKey("Software\\T").values.push_back(std::move(value));
    return hive;
}

struct FormCase {
    const char* what;
    HiveValue value;
    std::string line;
};

TEST(HiveText, EachValueHasItsFormAndReadsBackTheSame) {
    const FormCase cases[] = {
        {"plain string", {"server", platform::kRegSz, "srv01\0"s}, R"("server"="srv01")"},
        {"empty string is its NUL alone", {"report", platform::kRegSz, "\0"s}, R"("report"="")"},
        {"quotes and backslashes escaped",
         {"a\"b\\c", platform::kRegSz, "C:\\x \"q\"\\\0"s},
         R"("a\"b\\c"="C:\\x \"q\"\\")"},
        {"default value", {"", platform::kRegSz, "d\0"s}, R"(@="d")"},
        {"tab kept plain", {"t", platform::kRegSz, "a\tb\0"s}, "\"t\"=\"a\tb\""},
        // The second byte of U+4E57 is a backslash: not a character, not escaped.
        {"GBK text", {"\xB1\xA8", platform::kRegSz, "\x81\x5C\xB1\xA8\0"s}, "\"\xB1\xA8\"=\"\x81\x5C\xB1\xA8\""},
        {"line break", {"t", platform::kRegSz, "a\r\nb\0"s}, R"("t"=hex(1):61,0d,0a,62,00)"},
        {"no terminating NUL", {"t", platform::kRegSz, "ab"}, R"("t"=hex(1):61,62)"},
        {"NUL inside", {"t", platform::kRegSz, "a\0b\0"s}, R"("t"=hex(1):61,00,62,00)"},
        {"no data at all", {"t", platform::kRegSz, ""}, R"("t"=hex(1):)"},
        {"lead byte without its second byte", {"t", platform::kRegSz, "\xB1\0"s}, R"("t"=hex(1):b1,00)"},
        {"double byte the code page lacks", {"t", platform::kRegSz, "\xA2\xAB\0"s}, R"("t"=hex(1):a2,ab,00)"},
        {"expandable string", {"p", platform::kRegExpandSz, "%TEMP%\0"s}, R"("p"=hex(2):25,54,45,4d,50,25,00)"},
        {"dword", {"n", platform::kRegDword, "\x2A\x01\0\x80"s}, R"("n"=dword:8000012a)"},
        {"dword of the wrong size", {"n", platform::kRegDword, "\1\2\3"}, R"("n"=hex(4):01,02,03)"},
        {"binary", {"b", platform::kRegBinary, "\xDE\xAD"}, R"("b"=hex:de,ad)"},
        {"multi-string", {"m", platform::kRegMultiSz, "a\0b\0\0"s}, R"("m"=hex(7):61,00,62,00,00)"},
        {"qword", {"q", platform::kRegQword, "\1\0\0\0\0\0\0\0"s}, R"("q"=hex(b):01,00,00,00,00,00,00,00)"},
        {"none, empty", {"z", platform::kRegNone, ""}, R"("z"=hex(0):)"},
        {"unknown type", {"u", 0x12345, "\xFF"}, R"("u"=hex(12345):ff)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Hive hive = OneValue(c.value);
        const std::string text = SerialiseHive(hive);
        EXPECT_EQ(text, kHead + c.line + kTail);
        EXPECT_EQ(ParseHive(text), hive);
    }
}

TEST(HiveText, LongHexWrapsAsTheRegistryEditorDoes) {
    std::string data;
    for (int i = 0; i < 100; ++i) data += static_cast<char>(i);
    const Hive hive = OneValue({"x", platform::kRegBinary, data});
    const std::string text = SerialiseHive(hive);
    ASSERT_EQ(text.substr(0, kHead.size()), kHead);

    std::istringstream lines(text.substr(kHead.size()));
    std::vector<std::size_t> bytesPerLine;
    for (std::string line; std::getline(lines, line) && line != "\r";) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        EXPECT_LE(line.size(), 80u) << line;
        const bool first = bytesPerLine.empty();
        if (!first) {
            EXPECT_EQ(line.substr(0, 2), "  ") << line;
        }
        const std::size_t start = first ? line.find(':') + 1 : 2;
        const std::size_t end = line.back() == '\\' ? line.size() - 1 : line.size();
        bytesPerLine.push_back((end - start + 1) / 3);
    }
    EXPECT_EQ(bytesPerLine, (std::vector<std::size_t>{23, 25, 25, 25, 2}));
    EXPECT_EQ(ParseHive(text), hive);
}

// Keys come out as the registry editor exports them, whatever order they
// were made in: each key before its subkeys, siblings sorted by name as the
// registry compares names (upper-cased UTF-16), a key that is only a path
// to another not written.
TEST(HiveText, KeysAreWrittenInTheRegistryEditorsOrder) {
    const struct {
        const char* what;
        std::vector<std::string> made;
        std::vector<std::string> written;
    } cases[] = {
        {"siblings ignoring case", {"b", "C", "a", "b\\x"}, {"a", "b", "b\\x", "C"}},
        {"letters before '_', as upper-cased names compare", {"_x", "a", "Z", "^"}, {"a", "Z", "^", "_x"}},
        {"subkeys right after their key, before a longer sibling",
         {"A B", "A\\B", "A", "A!"},
         {"A", "A\\B", "A B", "A!"}},
        {"a shorter name first", {"ab", "a", "abc"}, {"a", "ab", "abc"}},
        {"at every level",
         {"S\\z\\2", "S\\Y\\b", "S\\z\\1", "S\\Y\\A", "S"},
         {"S", "S\\Y\\A", "S\\Y\\b", "S\\z\\1", "S\\z\\2"}},
        {"HKEY_CURRENT_USER itself first", {"a", ""}, {"", "a"}},
        // U+4E02 is GBK 81 40, U+0391 (Greek capital alpha) GBK A6 A1: the
        // order is Unicode's, not the bytes'.
        {"double-byte names in Unicode order, after ASCII",
         {"\x81\x40", "\xA6\xA1", "z"},
         {"z", "\xA6\xA1", "\x81\x40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hive hive;
        std::string text = "REGEDIT4\r\n";
        // Each key's value tells it apart: its path, '/' for '\\'.
        const auto valueOf = [](std::string path) {
            std::replace(path.begin(), path.end(), '\\', '/');
            return path;
        };
        for (const std::string& path : c.made) {
            hive.AddKey(path).SetValue("v", platform::kRegSz, valueOf(path) + '\0');
            text += KeyLineOf(path) + "\"v\"=\"" + valueOf(path) + "\"\r\n";
        }
        std::string expected = "REGEDIT4\r\n";
        for (const std::string& path : c.written) {
            const HiveKey* key = hive.FindKey(path);
            ASSERT_NE(key, nullptr) << path;
            expected += "\r\n" + KeyLineOf(key->path) + "\"v\"=\"" + valueOf(key->path) + "\"\r\n";
        }
        expected += "\r\n";
        EXPECT_EQ(SerialiseHive(hive), expected);
        EXPECT_EQ(SerialiseHive(ParseHive(text)), expected);
        EXPECT_EQ(ParseHive(expected), hive);
    }
}

// The lossless forms where the registry editor's export would lose data
// stay, wherever the key sorts: a REG_SZ without data, or holding a NUL.
TEST(HiveText, SortedKeysKeepTheLosslessStringForms) {
    Hive hive;
    hive.AddKey("b").SetValue("empty", platform::kRegSz, "");
    hive.AddKey("A").SetValue("nul", platform::kRegSz, "x\0y\0"s);
    const std::string text = SerialiseHive(hive);
    EXPECT_EQ(text, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"nul\"=hex(1):78,00,79,00\r\n"
                    "\r\n[HKEY_CURRENT_USER\\b]\r\n\"empty\"=hex(1):\r\n\r\n");
    EXPECT_EQ(ParseHive(text), hive);
}

// The reader's leniencies: what it takes and the canonical text it gives.
TEST(HiveText, ReaderAcceptsTheImportSyntax) {
    struct Case {
        const char* what;
        std::string input;
        std::string canonical;
    };
    const Case cases[] = {
        {"zero bytes: an empty hive", "", "REGEDIT4\r\n\r\n"},
        {"header alone", "REGEDIT4", "REGEDIT4\r\n\r\n"},
        {"LF endings, comments, blank lines, indentation",
         "REGEDIT4\n; comment\n\n  [HKEY_CURRENT_USER\\A]  \n\t\"v\"=\"1\"\n  ; another\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n\r\n"},
        {"other spellings of the same data",
         "REGEDIT4\r\n[hkey_current_user\\A]\r\n\"\"=\"d\"\r\n\"b\" = hex(3):A,Bc\r\n\"n\"=DWORD:2A\r\n"
         "\"h\"=HEX:\\\r\n  01,\\\r\n\t02 , 03,\r\n\"u\"=\"a\\qb\"\r\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n@=\"d\"\r\n\"b\"=hex:0a,bc\r\n\"n\"=dword:0000002a\r\n"
         "\"h\"=hex:01,02,03\r\n\"u\"=\"a\\\\qb\"\r\n\r\n"},
        {"root key, a ']' in a key name, a GBK name whose second byte is a backslash",
         "REGEDIT4\r\n[HKEY_CURRENT_USER]\r\n\"r\"=\"1\"\r\n[HKEY_CURRENT_USER\\a]b]\r\n[HKEY_CURRENT_USER\\\x81\x5C]\r\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"r\"=\"1\"\r\n\r\n[HKEY_CURRENT_USER\\a]b]\r\n\r\n"
         "[HKEY_CURRENT_USER\\\x81\x5C]\r\n\r\n"},
        {"a key repeated in another case merges into the first; the last value wins",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\Key]\r\n\"v\"=\"1\"\r\n\"w\"=\"1\"\r\n[HKEY_CURRENT_USER\\KEY]\r\n\"V\"=\"2\"\r\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Key]\r\n\"v\"=\"2\"\r\n\"w\"=\"1\"\r\n\r\n"},
        {"deletions remove what came before them, subkeys too; a deleted key can come back",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n\"y\"=\"2\"\r\n\"x\"=-\r\n\"never\"=-\r\n"
         "[HKEY_CURRENT_USER\\B\\C]\r\n[HKEY_CURRENT_USER\\B\\D]\r\n[HKEY_CURRENT_USER\\Bx]\r\n"
         "[-HKEY_CURRENT_USER\\b]\r\n[-HKEY_CURRENT_USER\\Missing]\r\n[HKEY_CURRENT_USER\\B\\D]\r\n\"z\"=\"3\"\r\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"y\"=\"2\"\r\n\r\n[HKEY_CURRENT_USER\\B\\D]\r\n\"z\"=\"3\"\r\n\r\n"
         "[HKEY_CURRENT_USER\\Bx]\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SerialiseHive(ParseHive(c.input)), c.canonical);
    }
}

TEST(HiveText, ReaderRefusesWhatItCannotTakeAndNamesTheLine) {
    struct Case {
        const char* what;
        std::string input;
        int line;
    };
    const Case cases[] = {
        {"no header", "[HKEY_CURRENT_USER\\A]\r\n", 1},
        {"UTF-16 that is not a Version 5 file", "\xFF\xFER\0E\0G\0E\0D\0I\0T\0004\0"s, 1},
        {"UTF-16 of an odd length", "\xFF\xFEW\0i"s, 1},
        {"value before any key", "REGEDIT4\r\n\r\n\"a\"=\"b\"\r\n", 3},
        {"another root", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 3},
        {"root lookalike", "REGEDIT4\r\n[HKEY_CURRENT_USERS\\A]\r\n", 2},
        {"no closing bracket", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\r\n", 2},
        {"text after the bracket", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A] x\r\n", 2},
        {"empty key name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n", 2},
        {"deleting the root", "REGEDIT4\r\n[-HKEY_CURRENT_USER]\r\n", 2},
        {"value under a deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\"\r\n", 3},
        {"unterminated string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\r\n", 3},
        {"escaped closing quote", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\\\"\r\n", 3},
        {"unterminated name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a=\"b\"\r\n", 3},
        {"no '='", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\" \"b\"\r\n", 3},
        {"text after a string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\" c\r\n", 3},
        {"dword too long", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:123456789\r\n", 3},
        {"dword not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:12g\r\n", 3},
        {"bad hex byte", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:01,zz\r\n", 3},
        {"hex byte of three digits", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:012\r\n", 3},
        {"hex bytes without comma", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:01 02\r\n", 3},
        {"type without ')'", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex(2:00\r\n", 3},
        {"type not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex(x):00\r\n", 3},
        {"unknown data form", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=str(2):\"x\"\r\n", 3},
        {"stray line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\nserver=x\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ParseHive(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const HiveSyntaxError& error) {
            EXPECT_EQ(error.line(), c.line) << error.what();
        }
    }
}

// ---------------------------------------------------------------- import rules
// Files as the registry editor imports them. Each case gives a text, and
// what an import of it holds (as the canonical text) or the line at which
// the reader refuses it: a file the registry editor would import only in
// part (it skips a line it cannot read) is refused whole, on that line.
struct ImportCase {
    const char* what;
    std::string input;
    std::string holds; // the canonical text; empty when refused
    int line = 0;      // the line refused at
};

void CheckImports(const std::vector<ImportCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const std::string text = SerialiseHive(ParseHive(c.input));
            if (c.holds.empty()) {
                ADD_FAILURE() << "accepted as " << text;
            } else {
                EXPECT_EQ(text, c.holds);
            }
        } catch (const HiveSyntaxError& error) {
            if (!c.holds.empty()) {
                ADD_FAILURE() << "refused: " << error.what();
            } else {
                EXPECT_EQ(error.line(), c.line) << error.what();
            }
        }
    }
}

const std::string kKeyA = "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n";

// The text of key A holding `lines` (canonical value lines).
std::string HoldsA(const std::string& lines) { return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n" + lines + "\r\n"; }

// Texts whose meaning the registry editor takes otherwise than a plain
// reading would: expandable and multi-strings get the final NUL the import
// adds; a blank or comment line after a continuation does not end the data;
// a "\0" in a string, or a line of a lone backslash in hex data, makes the
// registry editor skip the value.
TEST(HiveImport, ShapesTheRegistryEditorReadsItsOwnWay) {
    CheckImports({
        {"hex(2) without its final NUL gets one", kKeyA + "\"p\"=hex(2):25,50,41,54,48,25\r\n",
         HoldsA("\"p\"=hex(2):25,50,41,54,48,25,00\r\n")},
        {"hex(2) ending in a comma", kKeyA + "\"p\"=hex(2):25,50,\r\n", HoldsA("\"p\"=hex(2):25,50,00\r\n")},
        {"hex(2) with its NUL keeps one", kKeyA + "\"p\"=hex(2):25,00\r\n", HoldsA("\"p\"=hex(2):25,00\r\n")},
        {"hex(2) empty stays empty", kKeyA + "\"p\"=hex(2):\r\n", HoldsA("\"p\"=hex(2):\r\n")},
        {"hex(7) without its final NUL gets one", kKeyA + "\"m\"=hex(7):4c,69,6e,65\r\n",
         HoldsA("\"m\"=hex(7):4c,69,6e,65,00\r\n")},
        {"hex(7) ending in one NUL is not given a second", kKeyA + "\"m\"=hex(7):4c,00\r\n",
         HoldsA("\"m\"=hex(7):4c,00\r\n")},
        {"hex(7) over lines", kKeyA + "\"m\"=hex(7):4c,\\\r\n  69\r\n", HoldsA("\"m\"=hex(7):4c,69,00\r\n")},
        {"other types as given", kKeyA + "\"b\"=hex:4c\r\n\"s\"=hex(1):4c\r\n\"u\"=hex(100):4c\r\n",
         HoldsA("\"b\"=hex:4c\r\n\"s\"=hex(1):4c\r\n\"u\"=hex(100):4c\r\n")},
        {"a \\0 in a string", kKeyA + "\"s\"=\"Value1\\0\"\r\n", "", 3},
        {"a \\0 inside a string", kKeyA + "\"ok\"=\"1\"\r\n\"s\"=\"a\\0b\"\r\n", "", 4},
        {"an escaped backslash before a 0 is no \\0", kKeyA + "\"s\"=\"a\\\\0\"\r\n", HoldsA("\"s\"=\"a\\\\0\"\r\n")},
        {"a blank line after a continuation: the value line after it is data",
         kKeyA + "\"x\"=hex:01,\\\r\n\r\n\"y\"=\"v\"\r\n", "", 5},
        {"a comment line after a continuation: likewise", kKeyA + "\"x\"=hex:01,\\\r\n; c\r\n\"y\"=\"v\"\r\n", "", 5},
        {"a line of a lone backslash in hex data", kKeyA + "\"x\"=hex:11,22,\\\r\n\\\r\n  33\r\n", "", 4},
        {"an indented lone backslash", kKeyA + "\"x\"=hex:11,\\\r\n  \\\r\n  33\r\n", "", 4},
    });
}

// Texts the registry editor imports whole that a strict reading refuses.
TEST(HiveImport, ShapesTheRegistryEditorImportsWhole) {
    CheckImports({
        {"blanks before the header", " \tREGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n", HoldsA("")},
        {"CR line ends", "REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"v\"=\"1\"\r\"h\"=hex:01,\\\r  02\r",
         HoldsA("\"v\"=\"1\"\r\n\"h\"=hex:01,02\r\n")},
        {"CR, LF and CRLF mixed", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\r\"v\"=\"1\"\r\n\"w\"=\"2\"",
         HoldsA("\"v\"=\"1\"\r\n\"w\"=\"2\"\r\n")},
        {"# comment lines", "REGEDIT4\r\n#c\r\n[HKEY_CURRENT_USER\\A]\r\n  #\"v\"=\"0\"\r\n\"v\"=\"1\"\r\n#",
         HoldsA("\"v\"=\"1\"\r\n")},
        {"a continuation as the file's last byte", kKeyA + "\"x\"=hex:01,02,\\", HoldsA("\"x\"=hex:01,02\r\n")},
        {"hex(2) ending so", kKeyA + "\"p\"=hex(2):25,\\", HoldsA("\"p\"=hex(2):25,00\r\n")},
        {"a continuation, then blank lines to the end", kKeyA + "\"x\"=hex:01,\\\r\n\r\n", HoldsA("\"x\"=hex:01\r\n")},
        {"a ; comment after a continuation", kKeyA + "\"x\"=hex:01,\\;c\r\n  02,  \\  ;c\r\n  03,\\\t;c\r\n  04\r\n",
         HoldsA("\"x\"=hex:01,02,03,04\r\n")},
        {"comment lines inside hex data", kKeyA + "\"x\"=hex:01,\\\r\n;c\r\n  ;c\r\n  02\r\n",
         HoldsA("\"x\"=hex:01,02\r\n")},
        {"blank lines inside hex data", kKeyA + "\"x\"=hex:01,\\\r\n\r\n \t\r\n  02,\\\r\n\r\n  03\r\n",
         HoldsA("\"x\"=hex:01,02,03\r\n")},
        {"blanks after dword:", kKeyA + "\"n\"=dword: 2a\r\n\"m\"=dword:\t0000002b\r\n",
         HoldsA("\"n\"=dword:0000002a\r\n\"m\"=dword:0000002b\r\n")},
        {"a ; comment after a value",
         kKeyA + "\"v\"=\"1\";c\r\n\"w\"=\"2\"  ;c\r\n\"n\"=dword:1234;5678\r\n\"h\"=hex:01,;c\r\n"
                 "\"i\"=hex:01 ;c\r\n\"d\"=\"x\"\r\n\"d\"=- ;c\r\n",
         HoldsA("\"v\"=\"1\"\r\n\"w\"=\"2\"\r\n\"n\"=dword:00001234\r\n\"h\"=hex:01\r\n\"i\"=hex:01\r\n")},
        {"trailing backslashes on a key name",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\]\r\n\"v\"=\"1\"\r\n[HKEY_CURRENT_USER\\A\\\\\\]\r\n\"w\"=\"2\"\r\n",
         HoldsA("\"v\"=\"1\"\r\n\"w\"=\"2\"\r\n")},
        {"the root with a trailing backslash", "REGEDIT4\r\n[HKEY_CURRENT_USER\\]\r\n\"v\"=\"1\"\r\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"v\"=\"1\"\r\n\r\n"},
    });
}

// What the registry editor imports only in part stays refused, on the line
// it would skip.
TEST(HiveImport, WhatTheRegistryEditorImportsInPartIsRefusedOnItsLine) {
    CheckImports({
        {"a blank line before the header", "\r\nREGEDIT4\r\n", "", 1},
        {"text after the header", "REGEDIT4 FOO\r\n", "", 1},
        {"a # comment after a string", kKeyA + "\"v\"=\"1\"#c\r\n", "", 3},
        {"a # comment after a dword", kKeyA + "\"n\"=dword:1 #c\r\n", "", 3},
        {"a # line inside hex data", kKeyA + "\"x\"=hex:01,\\\r\n#c\r\n  02\r\n", "", 4},
        {"a # comment after a continuation", kKeyA + "\"x\"=hex:01,\\#c\r\n  02\r\n", "", 3},
        {"a continuation before a key line", kKeyA + "\"x\"=hex:01,\\\r\n[HKEY_CURRENT_USER\\B]\r\n", "", 4},
        {"a continuation without a comma", kKeyA + "\"x\"=hex:01\\\r\n  02\r\n", "", 3},
        {"a dword of two numbers", kKeyA + "\"n\"=dword:12 34\r\n", "", 3},
        {"an empty name inside a key path", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n", "", 2},
        {"a key path of backslashes only", "REGEDIT4\r\n[HKEY_CURRENT_USER\\\\]\r\n", "", 2},
        // The registry editor reads a line as a NUL-terminated text.
        {"a NUL in a value name", kKeyA + "\"ok\"=\"1\"\r\n\"a\0b\"=\"2\"\r\n"s, "", 4},
        {"a NUL in a string", kKeyA + "\"s\"=\"a\0b\"\r\n"s, "", 3},
        {"a NUL in a comment", "REGEDIT4\r\n; a\0\r\n[HKEY_CURRENT_USER\\A]\r\n"s, "", 2},
        // The registry holds texts in UTF-16: a REGEDIT4 string of bytes
        // that are no text of the code page would come back otherwise.
        {"a lone lead byte in a string", kKeyA + "\"s\"=\"a\x81\"\r\n", "", 3},
        {"a lead byte before a byte that is no trail byte", kKeyA + "\"s\"=\"\x9A\xFFst\"\r\n", "", 3},
    });
}

// ---------------------------------------------------------------- Version 5
// "Windows Registry Editor Version 5.00" files: UTF-16LE with a byte order
// mark, as the registry editor exports them, or ANSI. Texts of hex(1),
// hex(2) and hex(7) data are UTF-16LE there.

// The UTF-16LE file of `text` (UTF-8 here), with its byte order mark.
std::string Utf16File(std::u16string_view text) { return "\xFF\xFE" + platform::Utf16LeBytes(text); }

const std::u16string kHead5 = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n";

struct Version5Case {
    const char* what;
    std::string file;            // a canonical file: written back byte for byte
    std::vector<HiveValue> held; // the values of Software\T
};

TEST(HiveVersion5, FilesReadAsTheRegistryHoldsThemAndAreWrittenBackAsTheyCame) {
    const Version5Case cases[] = {
        {"UTF-16: each form",
         Utf16File(kHead5 + u"@=\"d\"\r\n\"s\"=\"a\\\\b \\\"q\\\"\"\r\n\"e\"=hex(2):25,00,50,00,25,00,00,00\r\n"
                            u"\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n\"n\"=dword:0000002a\r\n\"b\"=hex:01,ff\r\n"
                            u"\"z\"=hex(1):61,00,00,00,62,00,00,00\r\n\"y\"=hex(1):\r\n\r\n"),
         {{"", platform::kRegSz, "d\0"s},
          {"s", platform::kRegSz, "a\\b \"q\"\0"s},
          {"e", platform::kRegExpandSz, "%P%\0"s},
          {"m", platform::kRegMultiSz, "a\0b\0\0"s},
          {"n", platform::kRegDword, "\x2A\0\0\0"s},
          {"b", platform::kRegBinary, "\x01\xFF"},
          {"z", platform::kRegSz, "a\0b\0"s},
          {"y", platform::kRegSz, ""}}},
        // U+62A5 is GBK B1 A8; U+4E57 GBK 81 5C, its trail byte a backslash.
        {"UTF-16: names and texts of the code page",
         Utf16File(
             u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n"
             u"\"\u62A5\"=\"\u4E57\"\r\n\"e\"=hex(2):a5,62,00,00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T\\\u4E57]\r\n\r\n"),
         {{"\xB1\xA8", platform::kRegSz, "\x81\x5C\0"s}, {"e", platform::kRegExpandSz, "\xB1\xA8\0"s}}},
        // U+0E01 (Thai) and U+1F600 are not in GBK: the value reads as the
        // system's ANSI functions give it, and its text is kept.
        {"UTF-16: texts outside the code page kept",
         Utf16File(
             kHead5 +
             u"\"t\"=\"a\u0E01\U0001F600\"\r\n\"e\"=hex(2):01,0e,00,00\r\n\"m\"=hex(1):01,0e,00,00,61,00,00,00\r\n\r\n"),
         {{"t", platform::kRegSz, "a??\0"s, platform::Utf16LeBytes(u"a\u0E01\U0001F600\0"s)},
          {"e", platform::kRegExpandSz, "?\0"s, "\x01\x0E\0\0"s},
          {"m", platform::kRegSz, "?\0a\0"s, "\x01\x0E\0\0a\0\0\0"s}}},
        {"ANSI",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"\xB1\xA8\"=\"\x81\x5C\"\r\n"
         "\"e\"=hex(2):25,00,00,00\r\n\"t\"=hex(2):01,0e,00,00\r\n\r\n",
         {{"\xB1\xA8", platform::kRegSz, "\x81\x5C\0"s},
          {"e", platform::kRegExpandSz, "%\0"s},
          {"t", platform::kRegExpandSz, "?\0"s, "\x01\x0E\0\0"s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Hive hive = ParseHive(c.file);
        const HiveKey* key = hive.FindKey("Software\\T");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->values, c.held);
        EXPECT_EQ(SerialiseHive(hive), c.file);
        EXPECT_EQ(ParseHive(SerialiseHive(hive)), hive);
    }
}

// Changing one value of a UTF-16 file keeps a text outside the code page in
// another key, and the file's form; the changed value is the program's.
TEST(HiveVersion5, AChangeElsewhereKeepsWhatTheCodePageCannotHold) {
    const std::string file =
        Utf16File(kHead5 + u"\"t\"=\"\u0E01\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"v\"=\"1\"\r\n\r\n");
    Hive hive = ParseHive(file);
    EXPECT_EQ(hive.Format(), HiveFormat::Version5Utf16);
    hive.FindKey("Software\\Tolvex")->SetValue("v", platform::kRegSz, "\xB1\xA8\0"s);
    hive.AddKey("Software\\Tolvex\\New").SetValue("w", platform::kRegSz, "x\0"s);
    EXPECT_EQ(SerialiseHive(hive),
              Utf16File(kHead5 +
                        u"\"t\"=\"\u0E01\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"v\"=\"\u62A5\"\r\n\r\n"
                        u"[HKEY_CURRENT_USER\\Software\\Tolvex\\New]\r\n\"w\"=\"x\"\r\n\r\n"));
    // Set again by the program, the value is what it set.
    hive.FindKey("Software\\T")->SetValue("t", platform::kRegSz, "?\0"s);
    EXPECT_EQ(ParseHive(SerialiseHive(hive)).FindKey("Software\\T")->values,
              (std::vector<HiveValue>{{"t", platform::kRegSz, "?\0"s}}));
    // A hive made anew is written as REGEDIT4.
    Hive fresh;
    fresh.AddKey("A");
    EXPECT_EQ(SerialiseHive(fresh), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n");
}

TEST(HiveVersion5, NamesOutsideTheCodePageAndWhatAFileCannotHoldAreRefused) {
    const struct {
        const char* what;
        std::string file;
        int line;
    } cases[] = {
        {"a key name outside the code page",
         Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\\u0E01]\r\n"), 3},
        {"a value name outside the code page", Utf16File(kHead5 + u"\"ok\"=\"\u0E01\"\r\n\"\u0E01\"=\"1\"\r\n"), 5},
        {"the header in another case", Utf16File(u"WINDOWS REGISTRY EDITOR VERSION 5.00\r\n"), 1},
        {"Version 4.00", "Windows Registry Editor Version 4.00\r\n", 1},
        {"the import rules hold: a # after a value", Utf16File(kHead5 + u"\"v\"=\"1\" #\r\n"), 4},
        {"a NUL character", Utf16File(kHead5 + u"\"ok\"=\"1\"\r\n\"s\"=\"a\0b\"\r\n"s), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ParseHive(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const HiveSyntaxError& error) {
            EXPECT_EQ(error.line(), c.line) << error.what();
        }
    }
    // What the program holds but a UTF-16 file cannot: bytes that are no GBK text.
    Hive hive = ParseHive(Utf16File(kHead5));
    hive.FindKey("Software\\T")->SetValue("t", platform::kRegSz, "\xA2\xAB\0"s);
    EXPECT_THROW(SerialiseHive(hive), Error);
}

std::string Repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// `levels` names of one letter.
std::string Levels(std::size_t levels) { return "a" + Repeated("\\a", levels - 1); }

// The registry's limits: a name of 255 characters, a double-byte character
// counting one, and a path of 512 levels. What it holds reads; a name or a
// path one beyond is refused on its line, as a key and as a deletion, and
// as a path given to the registry.
TEST(HiveText, PathsTheRegistryCannotHoldAreRefusedOnTheirLine) {
    const std::string name255(kMaxKeyNameLength, 'n');
    const std::string gbk255 = Repeated("\xB1\xA8", 255);
    const struct {
        const char* what;
        std::string path;
        bool held;
    } cases[] = {
        {"a name of 255 characters", name255, true},
        {"a name of 256", name255 + "n", false},
        {"255 double-byte characters, 510 bytes", "Software\\" + gbk255, true},
        {"256 double-byte characters", "Software\\" + gbk255 + "\xB1\xA8", false},
        // The trail bytes are backslashes: neither levels nor characters of their own.
        {"255 double-byte characters ending in a backslash", Repeated("\x81\x5C", 255), true},
        {"256 of them", Repeated("\x81\x5C", 256), false},
        {"512 levels", Levels(kMaxKeyDepth), true},
        {"513 levels", Levels(kMaxKeyDepth + 1), false},
        {"512 levels, the last a name of 255 characters", Levels(kMaxKeyDepth - 1) + "\\" + name255, true},
        {"a million levels", Levels(1000000), false},
        {"a name of a million characters", std::string(1000000, 'n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + c.path + "]\r\n\"v\"=\"1\"\r\n";
        const std::string deletion = "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n[-HKEY_CURRENT_USER\\" + c.path + "]\r\n";
        if (c.held) {
            const Hive hive = ParseHive(text);
            const HiveKey* key = hive.FindKey(c.path);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->values, (std::vector<HiveValue>{{"v", platform::kRegSz, "1\0"s}}));
            EXPECT_EQ(ParseHive(SerialiseHive(hive)), hive);
            EXPECT_EQ(ParseHive(deletion).Keys().size(), 1u);
            EXPECT_EQ(NormaliseKeyPath("\\" + c.path), c.path);
            continue;
        }
        for (const std::string& refused : {text, deletion}) {
            try {
                ParseHive(refused);
                ADD_FAILURE() << "accepted";
            } catch (const HiveSyntaxError& error) {
                EXPECT_EQ(error.line(), 3);
                EXPECT_NE(std::string(error.what()).find("the registry cannot hold"), std::string::npos)
                    << error.what();
            }
        }
        EXPECT_EQ(NormaliseKeyPath("\\" + c.path), std::nullopt);
    }
}

// 80,000 value lines under one key: 60,000 names, then 10,000 of them set
// again in another case and 10,000 removed, and one removed name set once
// more. The hive holds them as the registry would after importing the file.
TEST(HiveText, AFileOfManyValuesUnderOneKeyReadsAsTheRegistryWouldHoldIt) {
    constexpr int kNames = 60000;
    constexpr int kAgain = 20000;
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n";
    for (int i = 0; i < kNames; ++i) text += "\"v" + std::to_string(i) + "\"=\"a" + std::to_string(i) + "\"\r\n";
    for (int j = 0; j < kAgain; ++j) {
        text += j % 2 == 0 ? "\"V" + std::to_string(j) + "\"=dword:" + std::to_string(j % 10) + "\r\n"
                           : "\"v" + std::to_string(j) + "\"=-\r\n";
    }
    text += "\"V1\"=\"back\"\r\n";

    Hive expected;
    std::vector<HiveValue>& values = expected.AddKey("Software\\Tolvex").values;
    for (int i = 0; i < kNames; ++i) {
        if (i < kAgain && i % 2 == 1) continue;
        if (i < kAgain) {
            values.push_back(
                {"v" + std::to_string(i), platform::kRegDword, std::string(1, static_cast<char>(i % 10)) + "\0\0\0"s});
        } else {
            values.push_back({"v" + std::to_string(i), platform::kRegSz, "a" + std::to_string(i) + '\0'});
        }
    }
    values.push_back({"V1", platform::kRegSz, "back\0"s});

    const Hive read = ParseHive(text);
    ASSERT_EQ(read.Keys().size(), 1u);
    const std::vector<HiveValue>& got = read.Keys()[0].values;
    EXPECT_EQ(got.size(), values.size());
    const auto differs = std::mismatch(got.begin(), got.end(), values.begin(), values.end());
    if (differs.first != got.end())
        ADD_FAILURE() << "first difference at value " << differs.first - got.begin() << ": " << differs.first->name;
    EXPECT_TRUE(read == expected);
}

// Key deletions, each shape run twice: read from a text and made by the
// model's own edits. Lines in short form: "[path]" opens a key, "[-path]"
// deletes one, "name=text" sets a string in the key last opened.
struct DeletionCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> left; // the canonical text, in the same form
    std::vector<std::string> gone; // paths that no longer exist
};

// An empty path is the root itself and gets no backslash after HKEY_CURRENT_USER.
std::string KeyLine(const std::string& path, bool deletion) {
    return std::string(deletion ? "[-" : "[") + "HKEY_CURRENT_USER" + (path.empty() ? "" : "\\" + path) + "]\r\n";
}

// The canonical form has a blank line before each key and one at the end, as SerialiseHive writes
// it; the other form has none. Value names and texts go in unescaped, so the cases must do without
// quotes and backslashes in them.
std::string RegeditText(const std::vector<std::string>& lines, bool canonical) {
    std::string text = "REGEDIT4\r\n";
    for (const std::string& line : lines) {
        if (line.front() == '[') {
            const bool deletion = line[1] == '-';
            if (canonical) text += "\r\n";
            // Cuts off the brackets, and the minus of a deletion: [-a\b] has 6 characters, so 3
            // are taken from position 2, giving a\b.
            text += KeyLine(line.substr(deletion ? 2 : 1, line.size() - (deletion ? 3 : 2)), deletion);
        } else {
            const std::size_t equals = line.find('=');
            text += '"' + line.substr(0, equals) + "\"=\"" + line.substr(equals + 1) + "\"\r\n";
        }
    }
    return canonical ? text + "\r\n" : text;
}

Hive Edited(const std::vector<std::string>& lines) {
    Hive hive;
    std::string current;
    for (const std::string& line : lines) {
        if (line.starts_with("[-")) {
            hive.DeleteKey(line.substr(2, line.size() - 3));
        } else if (line.front() == '[') {
            current = hive.AddKey(line.substr(1, line.size() - 2)).path;
        } else {
            const std::size_t equals = line.find('=');
            hive.FindKey(current)->SetValue(line.substr(0, equals), platform::kRegSz, line.substr(equals + 1) + '\0');
        }
    }
    return hive;
}

TEST(HiveModel, ADeletionRemovesItsKeyAndSubkeysAndNothingElse) {
    const DeletionCase cases[] = {
        {"a parent deleted after its children, through a path never written itself",
         {"[A\\B\\C]", "v=1", "[A\\B\\D]", "[A\\E]", "[-a\\b]"},
         {"[A\\E]"},
         {"A\\B", "A\\B\\C"}},
        {"a sibling sharing the name's start is left alone",
         {"[a\\b]", "[a\\bc]", "[a\\b\\c]", "[a\\b c]", "[-a\\b]"},
         {"[a\\b c]", "[a\\bc]"},
         {"a\\b"}},
        {"a key never defined, twice, and below a key that is",
         {"[A]", "v=1", "[-B]", "[-B]", "[-A\\B\\C]", "[A]", "w=2"},
         {"[A]", "v=1", "w=2"},
         {"B"}},
        {"deleted in another case",
         {"[Soft\\Key]", "v=1", "[Soft\\Other]", "[-SOFT\\KEY]"},
         {"[Soft\\Other]"},
         {"Soft\\Key"}},
        {"deleted and written again: without its old values, in the spelling now known",
         {"[A]", "[Soft\\Key]", "v=1", "[B]", "[-soft\\key]", "[SOFT\\key]", "w=2"},
         {"[A]", "[B]", "[SOFT\\key]", "w=2"},
         {}},
        {"a parent kept by another subkey keeps its spelling",
         {"[Soft\\Key]", "[Soft\\Two]", "[-soft\\key]", "[SOFT\\New]"},
         {"[Soft\\New]", "[Soft\\Two]"},
         {"Soft\\Key"}},
        {"the keys left, a key deleted and made again among them, in order",
         {"[A]", "[B]", "[C]", "[D]", "[-B]", "[-D]", "[B]", "[E]"},
         {"[A]", "[B]", "[C]", "[E]"},
         {"D"}},
        {"HKEY_CURRENT_USER itself stays when all below it goes",
         {"[]", "r=1", "[A]", "[A\\B]", "[-A]"},
         {"[]", "r=1"},
         {"A"}},
        // The second byte of U+4E57 is a backslash: the name is one character.
        {"a GBK name whose second byte is a backslash",
         {"[\x81\x5C]", "[\x81\x5C\\sub]", "[\x81\x5Cx]", "[\x81]b]", "[-\x81\x5C]"},
         {"[\x81\x5Cx]", "[\x81]b]"},
         {"\x81\x5C\\sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = RegeditText(c.left, true);
        const Hive read = ParseHive(RegeditText(c.lines, false));
        const Hive edited = Edited(c.lines);
        EXPECT_EQ(SerialiseHive(read), expected);
        EXPECT_EQ(SerialiseHive(edited), expected);
        for (const Hive* hive : {&read, &edited}) {
            for (const std::string& path : c.gone) EXPECT_FALSE(hive->HasKey(path)) << path;
            for (const HiveKey& key : hive->Keys()) {
                EXPECT_EQ(hive->FindKey(key.path), &key) << key.path;
            }
        }
    }
}

TEST(HiveModel, KeysMatchInAnyCaseExistThroughSubkeysAndKeepTheirSpelling) {
    Hive hive =
        ParseHive("REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other\\Deep]\r\n[HKEY_CURRENT_USER\\\x81\x5C]\r\n");
    EXPECT_TRUE(hive.HasKey("software\\other"));
    EXPECT_TRUE(hive.HasKey("Software"));
    EXPECT_TRUE(hive.HasKey(""));
    EXPECT_FALSE(hive.HasKey("Software\\Oth"));
    EXPECT_FALSE(hive.HasKey("\x81")); // the backslash there is half a character
    EXPECT_EQ(hive.FindKey("software\\OTHER"), nullptr);
    ASSERT_NE(hive.FindKey("software\\other\\deep"), nullptr);

    EXPECT_EQ(hive.AddKey("software\\tolvex").path, "SOFTWARE\\tolvex");
    EXPECT_EQ(hive.AddKey("Software\\Other\\New").path, "SOFTWARE\\Other\\New");
    EXPECT_EQ(&hive.AddKey("SOFTWARE\\TOLVEX"), hive.FindKey("software\\tolvex"));
    EXPECT_EQ(hive.Keys().size(), 4u);

    HiveKey& key = hive.AddKey("K");
    key.SetValue("Name", platform::kRegSz, "1\0"s);
    key.SetValue("NAME", platform::kRegDword, "\0\0\0\0"s);
    ASSERT_EQ(key.values.size(), 1u);
    EXPECT_EQ(key.values[0], (HiveValue{"Name", platform::kRegDword, "\0\0\0\0"s}));
}

TEST(HiveModel, PathsGivenToTheRegistryAreNormalisedOrRefused) {
    // One leading backslash is dropped; a second would mean an empty name and is refused, as is a
    // trailing one. The bytes 81 5C at the end are allowed because that backslash is half of a
    // character. A lead byte alone, B1, is no character and is refused. nullopt stands for a
    // refusal, an empty string for the root.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\\Software\\Tolvex", "Software\\Tolvex"},
        {"Software\\Tolvex", "Software\\Tolvex"},
        {"\\", ""},
        {"", ""},
        {"\\\xB1\xA8\\\x81\x5C", "\xB1\xA8\\\x81\x5C"},
        {"\\\\Software", std::nullopt},
        {"a\\\\b", std::nullopt},
        {"a\\", std::nullopt},
        {"a\nb", std::nullopt},
        {"a\0b"s, std::nullopt},
        {"\xB1", std::nullopt},
        {"\xFF", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(NormaliseKeyPath(path), expected) << path;
}

} // namespace
} // namespace tolvex::formats
