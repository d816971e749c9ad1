// Every text of the program against its GBK bytes, written out here by hand:
// the build converts the UTF-8 Texts.h.in files, and a conversion to another
// code page, a lost trail byte or a UTF-8 leftover changes the bytes. The
// names come from the lists the build writes beside each header, so a text
// added without its bytes here fails too.
#include "platform/registry/posix/Texts.h"
#include "settings/Texts.h"
#include "window/Texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

const std::map<std::string_view, std::string_view> kExpected = {
    // settings/Texts.h
    {"kServerEmpty", "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
    {"kDatabaseEmpty", "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
    {"kLoginEmpty", "\xB5\xC7\xC2\xBD\xD5\xCB\xBA\xC5\xC3\xFB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
    {"kPasswordEmpty", "\xC3\xDC\xC2\xEB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
    {"kSectionServer", "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB"},
    {"kSectionDatabase", "\xCA\xFD\xBE\xDD\xBF\xE2"},
    {"kSectionLogin", "\xD3\xC3\xBB\xA7"},
    {"kSectionPassword", "\xC3\xDC\xC2\xEB"},
    {"kSectionReport", "\xB1\xA8\xB1\xED"},
    {"kSectionLogUser", "\xB5\xC7\xC2\xBD\xC3\xFB"},
    {"kIdeographicSpace", "\xA1\xA1"},
    // window/Texts.h
    {"kCaption", "\xCA\xFD\xBE\xDD\xBF\xE2\xC9\xE8\xB6\xA8"},
    {"kCannotConnect", "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xCA\xFD\xBE\xDD\xBF\xE2"},
    {"kTestPassed", "\xCA\xFD\xBE\xDD\xBF\xE2\xB2\xE2\xCA\xD4\xD5\xFD\xB3\xA3"},
    {"kLabelServer", "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB\xA3\xBA"},
    {"kLabelDatabase", "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB\xA3\xBA"},
    {"kLabelLogin", "\xB5\xC7\xC2\xBD\xD5\xCB\xBA\xC5\xA3\xBA"},
    {"kLabelPassword", "\xB5\xC7\xC2\xBD\xC3\xDC\xC2\xEB\xA3\xBA"},
    {"kLabelReport", "\xB1\xA8\xB1\xED\xC2\xB7\xBE\xB6\xA3\xBA"},
    {"kToRegistry", "\xD0\xB4\xC8\xEB\xD7\xA2\xB2\xE1\xB1\xED"},
    {"kToIniFile", "\xD0\xB4\xC8\xEB\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE"},
    {"kTest", "\xB2\xE2\xCA\xD4"},
    {"kSave", "\xB1\xA3\xB4\xE6"},
    {"kClose", "\xB9\xD8\xB1\xD5"},
    {"kLogoDescription", "\xB9\xAB\xCB\xBE\xB1\xEA\xD6\xBE"},
    {"kDefaultPlaces", "1.\xD7\xA2\xB2\xE1\xB1\xED\xC4\xAC\xC8\xCF\xC2\xB7\xBE\xB6\xA3\xBA\r\n"
                       "HKEY_CURRENT_USER\\Software\\Tolvex\r\n"
                       "2.\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE\xC4\xAC\xC8\xCF\xC2\xB7\xBE\xB6\xA3\xBA\r\n"
                       "c:\\window\\system32\\sysconfig.ini"},
    {"kOpenQuote", "\xA1\xB0"},
    {"kUnrepresentable", "\xA1\xB1\xD6\xD0\xD3\xD0\xCF\xB5\xCD\xB3\xB4\xFA\xC2\xEB"
                         "\xD2\xB3\xCE\xDE\xB7\xA8\xB1\xED\xCA\xBE\xB5\xC4\xD7\xD6\xB7\xFB"},
    {"kLabelColon", "\xA3\xBA"},
    {"kLineBreakInIni", "\xA1\xB1\xD6\xD0\xD3\xD0\xBB\xBB\xD0\xD0\xA3\xAC\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB"
                        "\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE"},
    {"kNotCarried", "\xA1\xB1\xD6\xD0\xB5\xC4\xD7\xD6\xB7\xFB\xD7\xE9\xBA\xCF\xCE\xDE\xB7\xA8"
                    "\xB4\xAB\xB8\xF8\xCA\xFD\xBE\xDD\xBF\xE2\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2"
                    "\xA3\xAC\xB2\xE2\xCA\xD4\xCE\xB4\xBD\xF8\xD0\xD0"},
    {"kBrowsedPathUnrepresentable",
     "\xCB\xF9\xD1\xA1\xCE\xC4\xBC\xFE\xB5\xC4\xC2\xB7\xBE\xB6\xD6\xD0\xD3\xD0\xCF\xB5\xCD\xB3\xB4\xFA\xC2\xEB\xD2\xB3"
     "\xCE\xDE\xB7\xA8\xB1\xED\xCA\xBE\xB5\xC4\xD7\xD6\xB7\xFB\xA3\xAC\xA1\xB0\xB1\xA8\xB1\xED\xC2\xB7\xBE\xB6\xA1\xB1"
     "\xB1\xA3\xB3\xD6\xB2\xBB\xB1\xE4"},
    {"kFromRegistry", "\xD7\xA2\xB2\xE1\xB1\xED"},
    {"kFromIniFile", "\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE"},
    {"kClustered", "\xC8\xBA\xBC\xAF"},
    {"kNoTcp", "\xCE\xDE TCP"},
    {"kSearching", "\xD5\xFD\xD4\xDA\xB2\xE9\xD5\xD2\xB7\xFE\xCE\xF1\xC6\xF7\xA1\xAD"},
    {"kNoServerFound", "\xCE\xB4\xD5\xD2\xB5\xBD\xB7\xFE\xCE\xF1\xC6\xF7"},
    {"kFoundBefore", "\xD5\xD2\xB5\xBD "},
    {"kFoundAfter", " \xCC\xA8\xB7\xFE\xCE\xF1\xC6\xF7"},
    {"kAnswersDropped", "\xA3\xA8\xB2\xBF\xB7\xD6\xBB\xD8\xB4\xF0\xCE\xB4\xC1\xD0\xB3\xF6\xA3\xA9"},
    // platform/registry/posix/Texts.h
    {"kUnreadableHive", "\xD7\xA2\xB2\xE1\xB1\xED\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC"
                        "\xCE\xB4\xD7\xF7\xB8\xC4\xB6\xAF ("},
    {"kLineBefore", ", \xB5\xDA "},
    {"kLineAfter", " \xD0\xD0)"},
};

// What the build made, by name, from the lists beside the headers.
#define TOLVEX_TEXT(name) {#name, tolvex::text::name},
const std::map<std::string_view, std::string_view> kBuilt = {
#include "platform/registry/posix/TextNames.inc"
#include "settings/TextNames.inc"
#include "window/TextNames.inc"
};
#undef TOLVEX_TEXT

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

TEST(TextBytes, EveryTextIsItsGbkBytes) {
    for (const auto& [name, bytes] : kBuilt) {
        const auto expected = kExpected.find(name);
        if (expected == kExpected.end()) {
            ADD_FAILURE() << name << " has no expected bytes in this test; it is " << Hex(bytes);
            continue;
        }
        EXPECT_EQ(Hex(bytes), Hex(expected->second)) << name;
    }
}

TEST(TextBytes, EveryExpectedTextIsBuilt) {
    for (const auto& entry : kExpected) {
        EXPECT_TRUE(kBuilt.contains(entry.first)) << entry.first << " is no longer among the built texts";
    }
}

} // namespace
