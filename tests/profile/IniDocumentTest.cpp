// The engine alone: bytes in, bytes out, compared byte for byte with what the
// Windows profile functions produce.
#include "Error.h"
#include "formats/ini/IniDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvex::formats {
namespace {

using namespace std::string_literals;

// GBK: 服务器名, 主机 ("host").
const std::string kServerSection = "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB";
const std::string kHost = "\xD6\xF7\xBB\xFA";

// Builds a UTF-16LE file: the mark FF FE, then two bytes per code unit, low byte first, so U+2603
// becomes 03 26. A character above U+FFFF is already two units in the literal: U+1F600 gives 3D D8
// 00 DE.
std::string Utf16File(std::u16string_view text) {
    std::string bytes("\xFF\xFE", 2);
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Counts repeats, not bytes: a double-byte character repeated 1023 times is 2046 bytes. Zero or a
// negative count gives an empty text.
std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

struct WriteCase {
    // Also becomes the test's name through the lambda at the end of the instantiation, so
    // GoogleTest needs it unique within the suite and made of letters and digits, without blanks.
    const char* name;
    std::string before; // empty: no file yet
    // Applied by one call in this order, and a later write must see what an earlier one did:
    // setting Key to 1 and then KEY to 2 leaves the single line Key=2.
    std::vector<IniWrite> writes;
    // The whole file, not just the changed line. Text holding a NUL needs the s suffix, as a plain
    // literal would end at the first NUL.
    std::string after;
};

// Cases are known by their names; their bytes would make unreadable titles.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class ApplyWrites : public testing::TestWithParam<WriteCase> {};

// The result is the returned string, so the comparison also covers each byte the writes should
// have left alone.
TEST_P(ApplyWrites, GivesTheBytesWindowsWrites) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(ApplyIniWrites(c.before, c.writes), c.after);
}

// In OnlyFirstSectionAndFirstKeyChange, K finds the first k of the first [S], so k=1 becomes k=9
// and k=2 stays. The write to section s also resolves to that first [S], so new=x lands after k=2
// and before [s]. A replaced line keeps its own line end, LF in the LF-only file, while an added
// line ends in CRLF even among lone carriage returns. In Utf16OddLastByteStaysLast the byte left
// over after the last whole unit stays at the very end, behind the line break the edit adds.
INSTANTIATE_TEST_SUITE_P(
    Engine, ApplyWrites,
    testing::Values(
        // New files, sections in call order, text before the first section, a last line without a break,
        // names trimmed while values keep their blanks.
        WriteCase{"NewFile", "", {{"Conn", "Server", "srv01"}}, "[Conn]\r\nServer=srv01\r\n"},
        WriteCase{"KeysGoToTheirSectionInCallOrder",
                  "",
                  {{"A", "k1", "s1"}, {"A", "k2", "s2"}, {"B", "k3", "s3"}, {"A", "k4", "s4"}},
                  "[A]\r\nk1=s1\r\nk2=s2\r\nk4=s4\r\n[B]\r\nk3=s3\r\n"},
        WriteCase{"DataBeforeAnySectionWithoutLineBreak",
                  "Data \0 before \0 first \0 section"s,
                  {{"section1", "key1", "string1"}},
                  "Data \0 before \0 first \0 section\r\n[section1]\r\nkey1=string1\r\n"s},
        WriteCase{
            "ReplaceKeepsFileSpellingAndEndsTheLine", "[S]\r\nkey=value", {{"S", "KEY", "v2"}}, "[S]\r\nkey=v2\r\n"},
        WriteCase{"NamesTrimmedValueNot", "", {{"   sec   ", "  key  ", " value "}}, "[sec]\r\nkey= value \r\n"},
        // Editing in place keeps every byte the write does not change.
        WriteCase{"CommentsBlanksAndSpacingStay",
                  "; top\r\n\r\n  [ Sec ]  ; note\r\n  Key = old value  \r\n\r\n;tail\r\nother=1",
                  {{"sec", "key", "new"}},
                  "; top\r\n\r\n  [ Sec ]  ; note\r\n  Key =new\r\n\r\n;tail\r\nother=1"},
        WriteCase{"LineFeedOnlyFileKeepsItsLineEnds", "[S]\nk=1\nj=2\n", {{"S", "k", "9"}}, "[S]\nk=9\nj=2\n"},
        WriteCase{"NewKeyAfterLastEntryNotAfterTrailingBlankLines",
                  "[A]\r\na=1\r\n\r\n\r\n[B]\r\nb=2\r\n",
                  {{"A", "n", "x"}},
                  "[A]\r\na=1\r\nn=x\r\n\r\n\r\n[B]\r\nb=2\r\n"},
        WriteCase{"NewKeyBeforeCommentLeadingTheNextSection",
                  "[A]\r\na=1\r\n; B follows\r\n[B]\r\n",
                  {{"A", "n", "x"}},
                  "[A]\r\na=1\r\nn=x\r\n; B follows\r\n[B]\r\n"},
        WriteCase{"NewKeyIntoEmptySectionGoesAfterHeader",
                  "[A]\r\n\r\n[B]\r\nb=2\r\n",
                  {{"A", "n", "x"}},
                  "[A]\r\nn=x\r\n\r\n[B]\r\nb=2\r\n"},
        WriteCase{"NewKeyAfterLastLineWithoutLineBreak", "[A]\r\na=1", {{"A", "b", "2"}}, "[A]\r\na=1\r\nb=2\r\n"},
        WriteCase{"NewKeyAfterHeaderWithoutLineBreak", "[A]", {{"A", "b", "2"}}, "[A]\r\nb=2\r\n"},
        WriteCase{"EmptyLastValueReplacedThenKeyAdded",
                  "[S]\r\nk=",
                  {{"S", "k", "1"}, {"S", "j", "2"}},
                  "[S]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"LoneCarriageReturnsStay", "[A]\ra=1\r[B]\rb=2\r", {{"A", "c", "3"}}, "[A]\ra=1\rc=3\r\n[B]\rb=2\r"},
        WriteCase{"NewSectionAppendedWithoutBlankLine",
                  "[A]\r\na=1\r\n\r\n",
                  {{"B", "b", "2"}},
                  "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
        WriteCase{"OnlyFirstSectionAndFirstKeyChange",
                  "[S]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n",
                  {{"S", "K", "9"}, {"s", "new", "x"}},
                  "[S]\r\nk=9\r\nk=2\r\nnew=x\r\n[s]\r\nk=3\r\n"},
        WriteCase{"SameEntryTwiceKeepsFirstSpellingAndLastValue",
                  "",
                  {{"S", "Key", "1"}, {"s", "KEY", "2"}},
                  "[S]\r\nKey=2\r\n"},
        WriteCase{"EntryBeforeFirstSectionIsNotTheSectionsEntry",
                  "k=1\r\n[S]\r\n",
                  {{"S", "k", "2"}},
                  "k=1\r\n[S]\r\nk=2\r\n"},
        WriteCase{"CommentedOutKeyIsNotTheKey", "[S]\r\n;k=1\r\n", {{"S", "k", "2"}}, "[S]\r\nk=2\r\n;k=1\r\n"},
        WriteCase{"EmptyValueIsKeyWithNothingAfterEquals", "[S]\r\nk=old\r\n", {{"S", "k", ""}}, "[S]\r\nk=\r\n"},
        WriteCase{"Utf8MarkHidesTheFirstSection",
                  "\xEF\xBB\xBF[S]\r\nk=1\r\n",
                  {{"S", "k", "2"}},
                  "\xEF\xBB\xBF[S]\r\nk=1\r\n[S]\r\nk=2\r\n"},
        // 0x81 0x5D is one GBK character whose second byte is "]"; 0x81 0x41
        // and 0x81 0x61 are two characters, not one in two cases.
        WriteCase{
            "GbkSecondByteIsNotAClosingBracket", "[\x81]x]\r\nk=1\r\n", {{"\x81]x", "k", "2"}}, "[\x81]x]\r\nk=2\r\n"},
        WriteCase{"GbkSecondBytesAreNotFolded",
                  "[\x81\x41]\r\nk=1\r\n",
                  {{"\x81\x61", "k", "2"}},
                  "[\x81\x41]\r\nk=1\r\n[\x81\x61]\r\nk=2\r\n"},
        WriteCase{"GbkNamesMatch",
                  "[" + kServerSection + "]\r\nserver=old\r\n",
                  {{kServerSection, "server", kHost}},
                  "[" + kServerSection + "]\r\nserver=" + kHost + "\r\n"},
        // A UTF-16 file stays UTF-16, and text GBK cannot hold (the snowman)
        // survives the edit.
        WriteCase{"Utf16FileStaysUtf16",
                  Utf16File(u"; \u2603\r\n[S]\r\nk=1\r\n"),
                  {{"S", "k", "2"}, {kServerSection, "server", kHost}},
                  Utf16File(u"; \u2603\r\n[S]\r\nk=2\r\n[\u670D\u52A1\u5668\u540D]\r\nserver=\u4E3B\u673A\r\n")},
        WriteCase{"Utf16OddLastByteStaysLast",
                  Utf16File(u"[S]\r\nk=1") + "\x7F",
                  {{"S", "k", "2"}},
                  Utf16File(u"[S]\r\nk=2\r\n") + "\x7F"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    // The raw bytes. A leading FF FE makes them UTF-16; an empty string stands for a file that
    // does not exist.
    std::string file;
    // As a caller passes it, in GBK even when the file is UTF-16. Spaces around it do not count,
    // but a tab does.
    std::string section;
    std::string key;
    // An empty string is a different answer: "k=" reads as "", while a line "k" without an equals
    // sign reads as nothing.
    std::optional<std::string> value; // nothing: absent, the caller's fallback
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadEntry : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadEntry, GivesWhatWindowsReads) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ReadIniEntry(c.file, c.section, c.key), c.value);
}

// The order of the steps shows in the results. In QuotesKeepInnerBlanks the blanks outside the
// quotes go first, then the quotes, which leaves " v " with its inner blanks. In
// QuotedValueEndsAtNul the quotes must go before the text is cut at the NUL: cutting first would
// lose the closing quote and leave the opening one in the value. A lone quote cannot be both ends
// of a pair, so it stays. LongValueCut keeps 2047 of 3000 characters.
INSTANTIATE_TEST_SUITE_P(
    Engine, ReadEntry,
    testing::Values(
        // Values: blanks trimmed, one outer pair of matching quotes removed, cut at the buffer's size;
        // the first of two equal keys or sections wins.
        ReadCase{"ValueTrimmed", "[sec]\r\nkey= value \r\n", "sec", "key", "value"},
        ReadCase{"QuotesKeepInnerBlanks", "[S]\r\nc= \" v \" \r\nd=\"v'\r\n", "S", "c", " v "},
        ReadCase{"MismatchedQuotesStay", "[S]\r\nc= \" v \" \r\nd=\"v'\r\n", "S", "d", "\"v'"},
        ReadCase{"SingleQuotes", "[S]\r\nk='a b'\r\n", "S", "k", "a b"},
        ReadCase{"OnlyOuterPairGoes", "[S]\r\nk=\"'x'\"\r\n", "S", "k", "'x'"},
        ReadCase{"LoneQuoteStays", "[S]\r\nk=\"\r\n", "S", "k", "\""},
        ReadCase{"LongValueCut", "[S]\r\nk=" + std::string(3000, 'x') + "\r\n", "S", "k", std::string(2047, 'x')},
        // 1023 characters are 2046 bytes; the 1024th would make 2048.
        ReadCase{"CutNeverSplitsADoubleByteCharacter", "[S]\r\nk=" + Repeat("\xC4\xE3", 1500) + "\r\n", "S", "k",
                 Repeat("\xC4\xE3", 1023)},
        // A lead byte that no trail byte follows is a character of one byte, so it fits as the 2047th.
        ReadCase{"CutKeepsALoneLeadByte", "[S]\r\nk=" + std::string(2046, 'a') + "\x81!x\r\n", "S", "k",
                 std::string(2046, 'a') + "\x81"},
        ReadCase{"TextAfterClosingBracketIgnored", "[sec]whoops]\r\nkey=value\r\n", "sec", "key", "value"},
        ReadCase{"FirstKeyWins", "[S]\r\nk=1\r\nk=2\r\n[s]\r\nj=4\r\n", "S", "k", "1"},
        ReadCase{"SecondSectionOfANameUnseen", "[S]\r\nk=1\r\nk=2\r\n[s]\r\nj=4\r\n", "S", "j", std::nullopt},
        // Names.
        ReadCase{"NamesIgnoreAsciiCase", "[SeC]\r\nKeY=v\r\n", "sEc", "kEy", "v"},
        ReadCase{"SpacesAroundNamesPassedIgnored", "[S]\r\nk=v\r\n", "  S ", " k  ", "v"},
        ReadCase{"TabAroundNamePassedCounts", "[S]\r\nk=v\r\n", "S", "\tk", std::nullopt},
        ReadCase{"BlanksInsideBracketsIgnored", " \t[ \tS \v]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"MissingClosingBracket", "[sec\r\nk=v\r\n", "sec", "k", "v"},
        ReadCase{"OpeningBracketInName", "[[sec]\r\nk=v\r\n", "[sec", "k", "v"},
        ReadCase{"GbkSecondByteIsNotAClosingBracket", "[\x81]]\r\nk=v\r\n", "\x81]", "k", "v"},
        ReadCase{"GbkSecondBytesAreNotFolded", "[\x81\x41]\r\nk=v\r\n", "\x81\x61", "k", std::nullopt},
        ReadCase{"LettersAfterGbkCharacterFold",
                 "[\xC4\xE3"
                 "A]\r\nk=v\r\n",
                 "\xC4\xE3"
                 "a",
                 "k", "v"},
        // Lines.
        ReadCase{"EqualsAndSemicolonInValue", "[S]\r\nmy key = a=b ; c\r\n", "S", "my key", "a=b ; c"},
        ReadCase{"EmptyValueIsNotAbsent", "[S]\r\nk=\r\n", "S", "k", ""},
        // The Windows functions hand back a NUL-terminated text.
        ReadCase{"ValueEndsAtNul", "[S]\r\nk=ab\0cd\r\n"s, "S", "k", "ab"},
        ReadCase{"QuotedValueEndsAtNul", "[S]\r\nk=\" a\0b \"\r\n"s, "S", "k", " a"},
        ReadCase{"ValueStartingWithNulIsEmpty", "[S]\r\nk=\0x\r\n"s, "S", "k", ""},
        ReadCase{"CommentLineIsNoEntry", "[S]\r\n ;k=1\r\nk=2\r\n", "S", "k", "2"},
        ReadCase{"LineWithoutEqualsIsNoEntry", "[S]\r\nk\r\n", "S", "k", std::nullopt},
        ReadCase{"EntryBeforeFirstSectionUnreadable", "k=1\r\n[S]\r\n", "", "k", std::nullopt},
        ReadCase{"LoneCarriageReturnEndsLines", "[S]\rk=v\rj=w", "S", "j", "w"},
        ReadCase{"LineFeedEndsLines", "[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"Utf8MarkIsPartOfTheFirstLine", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", std::nullopt},
        ReadCase{"NoFile", "", "S", "k", std::nullopt},
        // UTF-16: converted to GBK; a character GBK lacks becomes "?".
        ReadCase{"Utf16ReadAsGbk", Utf16File(u"[\u670D\u52A1\u5668\u540D]\r\nSERVER= \u4E3B\u673A \r\n"),
                 kServerSection, "server", kHost},
        ReadCase{"Utf16CharacterGbkLacks", Utf16File(u"[S]\r\nk=a\U0001F600\u2603b\r\n"), "S", "k", "a??b"},
        ReadCase{"Utf16ValueEndsAtNul", Utf16File(u"[S]\r\nk=ab\0cd\r\n"s), "S", "k", "ab"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The first lookups scan the file, later ones use a map of its entries: both
// must give the same answers.
TEST(IniReader, ManyLookupsGiveTheSameAnswersAsFew) {
    // One text with a trap for each lookup: an entry before any section, a key given twice, a
    // commented-out entry, a second section whose name differs in case, and a section named by a
    // GBK character.
    const IniReader reader(
        "k=0\r\n[A]\r\na=1\r\na=9\r\n; c=7\r\n[B]\r\nb= \"2 \" \r\n[a]\r\nc=3\r\n[\x81\x41]\r\nd=4\r\n");
    // "A" with "c" finds nothing, because "; c=7" is a comment and c=3 stands in the second
    // section of that name. "B" with "a" makes sure a key is not found through another section,
    // and the empty section name must not reach k=0. The GBK pair differs in the second byte
    // alone, which is not folded.
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } lookups[] = {
        {"a", "A", "1"},         {"B", "b", "2 "},       {"A", "c", std::nullopt},        {"B", "a", std::nullopt},
        {"", "k", std::nullopt}, {"\x81\x41", "D", "4"}, {"\x81\x61", "d", std::nullopt}, {" A ", " a", "1"},
    };
    // Five rounds of eight lookups put 40 on the same reader, so each answer is checked both early
    // and late. A new reader for each round would start again with scanning.
    for (int round = 0; round < 5; ++round) {
        for (const auto& lookup : lookups) {
            EXPECT_EQ(reader.Find(lookup.section, lookup.key), lookup.value)
                << "round " << round << ": " << lookup.section << "/" << lookup.key;
        }
    }
}

// A line break inside a name or value would start a new line in the file, which could then read as
// an entry or a section of its own; a NUL would end the value early when read back.
TEST(IniWriteCheck, RefusesLineBreakOrNulNamingTheEntryAndChangesNothing) {
    const std::string before = "[S]\r\nk=1\r\n";
    // The break or NUL appears in each of the three parts: value, key and section. The s suffix
    // keeps the NUL inside the string.
    const std::vector<IniWrite> refused = {
        {"S", "password", "a\r\nb"}, {"S", "password", "a\nb"}, {"S", "password", "a\rb"},
        {"S", "password", "a\0b"s},  {"S", "pass\nword", "x"},  {"S\r\n[T]", "password", "x"},
        {"S\0"s, "password", "x"},
    };
    for (const auto& write : refused) {
        // PrintToString escapes line breaks and NULs, so the trace stays readable on one line.
        SCOPED_TRACE(testing::PrintToString(write.section + "/" + write.key + "=" + write.value));
        // A valid write goes first, so the refusal has to stop the whole batch and not just the
        // bad entry: the call must throw instead of returning a text with k=2.
        const std::vector<IniWrite> writes = {{"S", "k", "2"}, write};
        try {
            ApplyIniWrites(before, writes);
            ADD_FAILURE() << "the write was not refused";
        } catch (const Error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("line break or NUL"), std::string::npos) << text;
            // "word" occurs in "password" and also in the key "pass\nword" however its break is
            // shown, so one check serves all the entries.
            EXPECT_NE(text.find("word"), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << "the message itself holds a line break";
        }
    }
}

} // namespace
} // namespace tolvex::formats
