// The code page layer against the system's own conversions, with the ANSI
// code page of the machines the program is made for (936, GBK); and the
// text rules' tables against the system's code page, registry and profile
// functions, which the rules follow.
#include "Error.h"
#include "codepage/TextRulesTable.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"
#include "platform/handles/win32/ScopedHandles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using tolvex::platform::AnsiToUtf16;
using tolvex::platform::IsWellFormedGbk;
using tolvex::platform::SameName;
using tolvex::platform::Utf16ToAnsi;
using tolvex::platform::win32::ScopedKey;
using tolvex::test::HexBytes;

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
    EXPECT_EQ(AnsiToUtf16("\x81\x0A"
                          "c\xD6\xD0"),
              u"\uFFFD\nc\u4E2D");
}

TEST(WindowsCodepage, RefusesCharactersTheCodePageCannotHold) {
    // Hangul, a Latin letter that a best-fit table would turn into "A", and
    // a lone surrogate: each would otherwise be stored as '?' or a lookalike.
    const std::u16string refused[] = {u"\uAC00", u"x\u00C5y", std::u16string(1, char16_t(0xD800))};
    for (const std::u16string& text : refused) {
        EXPECT_THROW(Utf16ToAnsi(text), tolvex::Error) << "character " << int(text[text.size() / 2]);
    }
}

TEST(WindowsCodepage, WellFormedGbkIsWhatTheCodePageConvertsWithoutError) {
    for (const auto& text : tolvex::test::GbkTexts()) {
        const bool converts =
            text.bytes.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.bytes.data(),
                                                      static_cast<int>(text.bytes.size()), nullptr, 0) > 0;
        EXPECT_EQ(converts, text.wellFormed) << HexBytes(text.bytes);
        EXPECT_EQ(IsWellFormedGbk(text.bytes), text.wellFormed) << HexBytes(text.bytes);
    }
}

// A scratch key under HKEY_CURRENT_USER, removed with all it holds.
class ScratchKey {
public:
    ScratchKey() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kPath);
        RegCreateKeyExA(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.Put(), nullptr);
    }
    ~ScratchKey() {
        key_.Reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, kPath);
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    HKEY Get() const { return key_; }

private:
    static constexpr const char* kPath = "Software\\TolvexNameRules";
    ScopedKey key_;
};

// Whether a value, and a key, named `a` is found by the name `b`.
bool SameValueName(HKEY parent, const std::string& a, const std::string& b) {
    RegSetValueExA(parent, a.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    const bool found = RegQueryValueExA(parent, b.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegDeleteValueA(parent, a.c_str());
    return found;
}

bool SameKeyName(HKEY parent, const std::string& a, const std::string& b) {
    bool found = false;
    {
        ScopedKey created, opened;
        RegCreateKeyExA(parent, a.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, created.Put(), nullptr);
        found = RegOpenKeyExA(parent, b.c_str(), 0, KEY_READ, opened.Put()) == ERROR_SUCCESS;
    }
    RegDeleteKeyA(parent, a.c_str());
    return found;
}

// Whether the entry written as section `a`, key `a` is read as section `b`,
// key `b`, in a new file that is ANSI, or UTF-16 when `utf16`.
bool SameProfileName(const std::string& a, const std::string& b, bool utf16) {
    static int files = 0;
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string file = std::string(folder) + "tolvex-names-" + std::to_string(++files) + ".ini";
    std::ofstream(file, std::ios::binary) << (utf16 ? "\xFF\xFE" : "");
    WritePrivateProfileStringA(a.c_str(), a.c_str(), "1", file.c_str());
    char read[8] = "";
    GetPrivateProfileStringA(b.c_str(), b.c_str(), "", read, sizeof read, file.c_str());
    std::remove(file.c_str());
    return std::string(read) == "1";
}

// Whether Windows keeps a name as it is: the code page gives its bytes back
// from UTF-16 (a lead byte that starts no character becomes "?").
bool WindowsKeeps(const std::string& name) {
    if (name.empty()) return true;
    wchar_t wide[64];
    const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide, 64);
    char back[128];
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, back, sizeof back, nullptr, nullptr);
    return std::string(back, static_cast<std::size_t>(std::max(bytes, 0))) == name;
}

TEST(WindowsNames, TheRegistryAndTheProfileFunctionsMatchNamesAsTheTableSays) {
    const ScratchKey scratch;
    for (const auto& pair : tolvex::test::NamePairs()) {
        const std::string a(pair.a), b(pair.b);
        if (!WindowsKeeps(a) || !WindowsKeeps(b)) continue; // the next test
        SCOPED_TRACE(HexBytes(a) + "/ " + HexBytes(b));
        EXPECT_EQ(SameName(a, b), pair.same);
        EXPECT_EQ(SameProfileName(a, b, false), pair.same) << "ANSI profile file";
        EXPECT_EQ(SameProfileName(a, b, true), pair.same) << "UTF-16 profile file";
        EXPECT_EQ(SameValueName(scratch.Get(), a, b), pair.sameInRegistry) << "registry value";
        EXPECT_EQ(SameKeyName(scratch.Get(), a, b), pair.sameInRegistry) << "registry key";
    }
}

TEST(WindowsNames, ANameWindowsCannotKeepIsNoWellFormedGbkAndTheRegistryChangesIt) {
    // Which is why the hive file refuses to write one, and why the rule for
    // matching one is the program's own.
    const ScratchKey scratch;
    int changed = 0;
    for (const auto& pair : tolvex::test::NamePairs()) {
        for (const std::string& name : {std::string(pair.a), std::string(pair.b)}) {
            if (WindowsKeeps(name)) continue;
            ++changed;
            EXPECT_FALSE(IsWellFormedGbk(name)) << HexBytes(name);
            ASSERT_EQ(RegSetValueExA(scratch.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
                      ERROR_SUCCESS);
            char kept[64] = "";
            DWORD length = sizeof kept;
            ASSERT_EQ(RegEnumValueA(scratch.Get(), 0, kept, &length, nullptr, nullptr, nullptr, nullptr),
                      ERROR_SUCCESS);
            EXPECT_NE(std::string(kept, length), name) << HexBytes(name);
            RegDeleteValueA(scratch.Get(), kept);
        }
    }
    EXPECT_GT(changed, 0) << "the table has no name Windows changes";
}

} // namespace
