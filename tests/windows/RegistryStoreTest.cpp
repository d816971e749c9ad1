// The registry store on the real (Wine) registry of the test run's prefix.
// Values are set up and inspected with the registry functions directly.
#include "Error.h"
#include "platform/registry/RegistryKey.h"
#include "settings/RegistryStore.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>

namespace {

using tolvex::ConnectionSettings;

// Relative to HKEY_CURRENT_USER. LoadFromRegistry and SaveToRegistry use this same key, so the
// fixture's deletes also remove any settings the prefix already held.
constexpr const char* kKey = "Software\\Tolvex";

// The bytes exactly as stored: data keeps the terminating NUL, and any NUL inside, so tests can
// tell "sa" from "sa" plus NUL.
struct RawValue {
    DWORD type;
    std::string data;
};

// A missing key and a missing value both give nullopt. The first query passes no buffer and only
// learns the size, and the second fills a string of that size.
std::optional<RawValue> QueryRaw(const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<RawValue> value;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // The second query writes back the number of bytes it delivered, so the string is cut to
        // that count.
        data.resize(size);
        value = RawValue{type, data};
    }
    RegCloseKey(key);
    return value;
}

// Creates the key when it is missing. ASSERT_EQ needs a void function and leaves only this helper
// when it fails; the calling test runs on.
void SetRaw(const char* name, DWORD type, const std::string& data) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Exactly data.size() bytes are stored and no NUL is added, which lets a test store
    // unterminated or empty data.
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool KeyExists(const char* path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Gives 0 for a missing key as well as for an empty one, so a test that must tell them apart also
// calls KeyExists.
DWORD ValueCount() {
    HKEY key;
    DWORD count = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
    }
    return count;
}

// Catches only tolvex::Error; an exception of another type passes through and fails the test.
std::string ErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const tolvex::Error& error) {
        return error.what();
    }
    return "(no error)";
}

class WindowsRegistryStore : public testing::Test {
protected:
    // Clears what an interrupted run may have left. When the key is absent the delete fails, and
    // that result is ignored on purpose.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
};

TEST_F(WindowsRegistryStore, LoadOnACleanMachineGivesEmptyValuesAndLeavesTheKey) {
    ASSERT_FALSE(KeyExists(kKey));
    EXPECT_EQ(tolvex::LoadFromRegistry(), ConnectionSettings{});
    EXPECT_TRUE(KeyExists(kKey));
    EXPECT_EQ(ValueCount(), 0u);
}

TEST_F(WindowsRegistryStore, SaveWritesSixTrimmedStringValues) {
    const std::string server = "\xB7\xFE\xCE\xF1\xC6\xF7"; // GBK: stored through the ANSI functions unchanged
    // Blanks go from the ends only: "p w" keeps its inner space. The five fields given here become
    // six values, because saving also writes loguser as "test".
    tolvex::SaveToRegistry({" \t" + server + " \r\n", "erp ", " sa", "p w", ""});

    EXPECT_EQ(ValueCount(), 6u);
    const struct {
        const char* name;
        std::string data; // as stored: text and terminating NUL
    } expected[] = {
        {"server", server + '\0'}, {"dbname", std::string("erp\0", 4)}, {"login", std::string("sa\0", 3)},
        {"pass", std::string("p w\0", 4)}, {"report", std::string(1, '\0')}, {"loguser", std::string("test\0", 5)},
    };
    // The lengths in the table are explicit because a std::string built from a bare literal stops
    // at the first NUL: "erp\0" would give 3 bytes instead of 4.
    for (const auto& value : expected) {
        const auto raw = QueryRaw(value.name);
        ASSERT_TRUE(raw) << value.name;
        EXPECT_EQ(raw->type, DWORD(REG_SZ)) << value.name;
        EXPECT_EQ(raw->data, value.data) << value.name;
    }
    EXPECT_EQ(tolvex::LoadFromRegistry(), (ConnectionSettings{server, "erp", "sa", "p w", ""}));
}

TEST_F(WindowsRegistryStore, LoadReadsStringsVerbatimAndEmptyForValuesWithoutData) {
    // 14 characters, the written NUL and the literal's own terminator make 16 bytes.
    SetRaw("server", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 16)); // not expanded
    SetRaw("dbname", REG_SZ, std::string("ab\0cd\0", 6));                  // up to the first NUL
    SetRaw("login", REG_SZ, "no terminator");
    SetRaw("pass", REG_BINARY, "");                                         // no data: whatever the type
    // The last field is empty because report was never stored: a missing value loads like one
    // without data.
    EXPECT_EQ(tolvex::LoadFromRegistry(),
              (ConnectionSettings{"%SystemRoot%\\x", "ab", "no terminator", "", ""}));
}

TEST_F(WindowsRegistryStore, LoadStopsAtAValueOfAnotherType) {
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"server", REG_DWORD, std::string("\x2A\0\0\0", 4)},
        {"pass", REG_BINARY, "\x01\x02"},
        {"report", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
    };
    for (const auto& wrong : cases) {
        // Each case starts from an empty key, so a wrong value from the previous case cannot raise
        // the error instead.
        RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
        // A valid server lets the load get past it in the pass and report cases; in the first case
        // the next line overwrites it with the REG_DWORD.
        SetRaw("server", REG_SZ, "srv");
        SetRaw(wrong.name, wrong.type, wrong.data);
        EXPECT_EQ(ErrorText([] { tolvex::LoadFromRegistry(); }),
                  std::string("Invalid data type for '") + wrong.name + "'");
    }
}

TEST_F(WindowsRegistryStore, KeyLayerErrorsCarryTheOperatorsTexts) {
    tolvex::platform::RegistryKey registry;
    // Nothing open yet.
    EXPECT_EQ(ErrorText([&] { registry.ReadString("server"); }), "Failed to get data for 'server'");
    EXPECT_EQ(ErrorText([&] { registry.WriteString("server", "x"); }), "Failed to set data for 'server'");

    // Without creation a missing key stays missing.
    EXPECT_FALSE(registry.OpenKey("\\Software\\Tolvex", false));
    EXPECT_FALSE(KeyExists(kKey));

    // A leading backslash names the same key as none.
    registry.CreateKey("\\Software\\Tolvex");
    EXPECT_TRUE(KeyExists(kKey));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
    registry.WriteString("v", "1");
    // Written through the path with the backslash and read back through the one without, "1" can
    // only come from the same key.
    ASSERT_TRUE(registry.OpenKey("Software\\Tolvex", true));
    EXPECT_EQ(registry.ReadString("v"), "1");
    registry.CloseKey();
    EXPECT_EQ(ErrorText([&] { registry.ReadString("v"); }), "Failed to get data for 'v'");

    // A key name longer than the registry allows can be neither opened nor
    // created.
    const std::string tooLong = "\\Software\\Tolvex\\" + std::string(300, 'k');
    // The registry limits one key name to 255 characters and this one has 300, so asking for
    // creation does not help either.
    EXPECT_FALSE(registry.OpenKey(tooLong, true));
    EXPECT_EQ(ErrorText([&] { registry.CreateKey(tooLong); }), "Failed to create key " + tooLong);
}

} // namespace
