#pragma once
// The cases of the registry store that hold on every platform, run by each
// platform's test binary with its own fixture (the hive file on Linux, the
// real registry on Windows). Keys are relative to HKEY_CURRENT_USER. A
// fixture is a class with:
//   Fixture();  void Reset();                 // no key Software\Tolvex
//   std::optional<std::vector<RawValue>> Values(const std::string& key) const;
//                                             // as stored; nothing when no key
//   void Plant(const std::string& key, const RawValue& value); // someone else's
//   std::string Snapshot() const;             // all a save could change
//   std::vector<Refusal> Refusals() const;    // the ways it makes writes fail
//   Outcome Refused(const Refusal&, const std::function<Outcome()>& step);
//                                             // runs `step` while they do
//   std::string Place() const;                // what a refusal's cause names
#include "Error.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/ValueTypes.h"
#include "settings/RegistryStore.h"
#include "stores/Outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::test {

using platform::kRegBinary, platform::kRegDword, platform::kRegExpandSz, platform::kRegMultiSz, platform::kRegNone,
    platform::kRegQword, platform::kRegSz;

struct RawValue {
    std::string name;
    std::uint32_t type = kRegNone;
    std::string data; // the bytes held; a REG_SZ ends with its NUL

    bool operator==(const RawValue&) const = default;
};

inline void PrintTo(const RawValue& value, std::ostream* out) {
    *out << '"' << value.name << "\" type " << value.type << ' ' << testing::PrintToString(value.data);
}

struct Refusal {
    const char* what;
    bool keyHolds; // Software\Tolvex is there, with a value, when it starts
    int how = 0;   // the fixture's own
};

namespace registry_cases {

inline constexpr const char* kKey = "Software\\Tolvex";

inline std::string Folded(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// The order of values is the store's own (the registry sorts them, the
// hive file keeps them as set): compared by name.
inline std::optional<std::vector<RawValue>> ByName(std::optional<std::vector<RawValue>> values) {
    if (values) {
        std::sort(values->begin(), values->end(),
                  [](const RawValue& a, const RawValue& b) { return Folded(a.name) < Folded(b.name); });
    }
    return values;
}

inline RawValue Sz(std::string name, const std::string& text) { return {std::move(name), kRegSz, text + '\0'}; }

} // namespace registry_cases

template <class Fixture>
class RegistryStoreCases : public testing::Test {
protected:
    Fixture store;
};

TYPED_TEST_SUITE_P(RegistryStoreCases);

using registry_cases::ByName;
using registry_cases::kKey;
using registry_cases::Sz;

TYPED_TEST_P(RegistryStoreCases, LoadOnACleanMachineGivesEmptyValuesAndLeavesTheKey) {
    ASSERT_EQ(this->store.Values(kKey), std::nullopt);
    for (int load = 0; load < 2; ++load) {
        EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
        EXPECT_EQ(this->store.Values(kKey), std::vector<RawValue>{});
    }
}

TYPED_TEST_P(RegistryStoreCases, FirstSaveWritesSixTrimmedStringValues) {
    // 服务器 and D:\报表\ in GBK: stored through the ANSI functions unchanged.
    const std::string server = "\xB7\xFE\xCE\xF1\xC6\xF7";
    const std::string reportPath = "D:\\\xB1\xA8\xB1\xED\\";
    SaveToRegistry({" \t" + server + " \r\n", "\terp ", "sa ", "p\"w x", "  " + reportPath + " "});

    EXPECT_EQ(ByName(this->store.Values(kKey)),
              ByName(std::vector<RawValue>{Sz("server", server), Sz("dbname", "erp"), Sz("login", "sa"),
                                           Sz("pass", "p\"w x"), Sz("report", reportPath), Sz("loguser", "test")}));
    EXPECT_EQ(LoadFromRegistry(), (ConnectionSettings{server, "erp", "sa", "p\"w x", reportPath}));
}

TYPED_TEST_P(RegistryStoreCases, EmptyReportPathIsOneNulByteAndReadsBackEmpty) {
    SaveToRegistry({"s", "d", "l", "p", "   "});
    const auto values = this->store.Values(kKey);
    ASSERT_TRUE(values);
    const auto report =
        std::find_if(values->begin(), values->end(), [](const RawValue& v) { return v.name == "report"; });
    ASSERT_NE(report, values->end());
    EXPECT_EQ(*report, (RawValue{"report", kRegSz, std::string(1, '\0')}));
    EXPECT_EQ(LoadFromRegistry(), (ConnectionSettings{"s", "d", "l", "p", ""}));
}

TYPED_TEST_P(RegistryStoreCases, LoadReadsStringsVerbatimAndEmptyForValuesWithoutData) {
    this->store.Plant(kKey, {"server", kRegExpandSz, std::string("%SystemRoot%\\x\0", 16)}); // not expanded
    this->store.Plant(kKey, {"dbname", kRegSz, std::string("ab\0cd\0", 6)});                 // up to the first NUL
    this->store.Plant(kKey, {"login", kRegSz, "no terminator"});
    this->store.Plant(kKey, {"pass", kRegBinary, ""}); // no data: whatever the type
    this->store.Plant(kKey, {"report", kRegExpandSz, std::string("%USERPROFILE%\\r\0", 16)});
    EXPECT_EQ(LoadFromRegistry(),
              (ConnectionSettings{"%SystemRoot%\\x", "ab", "no terminator", "", "%USERPROFILE%\\r"}));
}

TYPED_TEST_P(RegistryStoreCases, AValueOfAnotherTypeStopsTheLoadNamingIt) {
    const struct {
        std::vector<RawValue> values;
        const char* stopsAt;
    } cases[] = {
        {{{"server", kRegDword, std::string("\x2A\0\0\0", 4)}}, "server"},
        {{Sz("server", "s"), {"pass", kRegBinary, "pw"}, {"report", kRegDword, std::string("\1\0\0\0", 4)}}, "pass"},
        {{Sz("server", "srv"), {"pass", kRegBinary, "\x01\x02"}}, "pass"},
        {{Sz("server", "srv"), {"report", kRegMultiSz, std::string("a\0b\0\0", 5)}}, "report"},
    };
    for (const auto& c : cases) {
        this->store.Reset();
        for (const RawValue& value : c.values) this->store.Plant(kKey, value);
        EXPECT_EQ(Outcome::Of([] { LoadFromRegistry(); }).text,
                  std::string("Invalid data type for '") + c.stopsAt + "'");
    }
}

TYPED_TEST_P(RegistryStoreCases, SaveKeepsEveryOtherKeyAndValue) {
    const std::string bin = [] {
        std::string bytes;
        for (char b = 0; b <= 0x20; ++b) bytes += b;
        return bytes;
    }();
    const std::pair<std::string, RawValue> planted[] = {
        {"Software", Sz("", "software default")},
        {kKey, {"extra", kRegDword, std::string("\x2A\0\0\0", 4)}},
        {kKey, Sz("SERVER", "old")},
        {kKey, {"pass", kRegExpandSz, std::string("%T%\0", 4)}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"dw", kRegDword, "\xFF\xFF\xFF\xFF"}}, // 设置
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"bin", kRegBinary, bin}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"multi", kRegMultiSz, std::string("a\0b\0\0", 5)}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"expand", kRegExpandSz, std::string("%PATH%\0", 7)}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"q", kRegQword, "\1\2\3\4\5\6\7\x08"}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"none", kRegNone, ""}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", Sz("quoted \"name\"", "say \"hi\" C:\\dir\\")},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", Sz("lines", "a\r\nb")},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", {"nonul", kRegSz, "a"}},
        {"Software\\Other App\\\xC9\xE8\xD6\xC3", Sz("gbk", "\xB1\xA8\x81\x5C")},
        {"Software\\Tolvex\\Sub", Sz("x", "y")},
        {"Console", Sz("tolvex test", "y")},
    };
    for (const auto& [key, value] : planted) this->store.Plant(key, value);
    std::vector<std::pair<std::string, std::optional<std::vector<RawValue>>>> others;
    for (const auto& [key, value] : planted) {
        if (key != kKey) others.emplace_back(key, this->store.Values(key));
    }

    SaveToRegistry({"srv", "db", "sa", "pw", ""});
    for (const auto& [key, before] : others) EXPECT_EQ(this->store.Values(key), before) << key;
    // Values already there keep their spelling.
    EXPECT_EQ(ByName(this->store.Values(kKey)),
              ByName(std::vector<RawValue>{{"extra", kRegDword, std::string("\x2A\0\0\0", 4)},
                                           Sz("SERVER", "srv"),
                                           Sz("pass", "pw"),
                                           Sz("dbname", "db"),
                                           Sz("login", "sa"),
                                           Sz("report", ""),
                                           Sz("loguser", "test")}));

    // A second save changes nothing.
    const std::string once = this->store.Snapshot();
    SaveToRegistry({"srv", "db", "sa", "pw", ""});
    EXPECT_EQ(this->store.Snapshot(), once);
}

// A key the user may not write behaves as one that cannot be had: the load
// finds nothing, the save fails naming the key and writes nothing, and the
// cause says why. Not a refusal someone with more rights is asked about:
// the registry is the user's own.
TYPED_TEST_P(RegistryStoreCases, KeyTheUserMayNotWriteFailsTheSaveAndWritesNothing) {
    for (const Refusal& way : this->store.Refusals()) {
        SCOPED_TRACE(way.what);
        this->store.Reset();
        if (way.keyHolds) this->store.Plant(kKey, Sz("server", "s"));
        const std::string before = this->store.Snapshot();
        const Outcome outcome = this->store.Refused(way, [] {
            const bool loadedNothing = LoadFromRegistry() == ConnectionSettings{};
            Outcome saved = Outcome::Of([] { SaveToRegistry({"a", "b", "c", "d", "e"}); });
            if (!loadedNothing) saved.text = "load found values; " + saved.text;
            return saved;
        });
        EXPECT_EQ(outcome.text, "Failed to create key \\Software\\Tolvex");
        EXPECT_NE(outcome.cause.find(this->store.Place()), std::string::npos) << outcome.cause;
        EXPECT_FALSE(outcome.denied);
        EXPECT_EQ(this->store.Snapshot(), before);
    }
}

TYPED_TEST_P(RegistryStoreCases, KeyLayerErrorsCarryTheOperatorsTexts) {
    platform::RegistryKey registry;
    // Nothing open yet.
    EXPECT_EQ(Outcome::Of([&] { registry.ReadString("server"); }).text, "Failed to get data for 'server'");
    EXPECT_EQ(Outcome::Of([&] { registry.WriteString("server", "x"); }).text, "Failed to set data for 'server'");

    // Without creation a missing key stays missing, and the next write
    // tells whoever looks after the machine which key it was.
    EXPECT_FALSE(registry.OpenKey("\\Software\\Tolvex", false));
    EXPECT_EQ(this->store.Values(kKey), std::nullopt);
    const Outcome unopened = Outcome::Of([&] { registry.WriteString("server", "x"); });
    EXPECT_EQ(unopened.text, "Failed to set data for 'server'");
    EXPECT_NE(unopened.cause.find("Software\\Tolvex"), std::string::npos) << unopened.cause;

    // A leading backslash names the same key as none.
    registry.CreateKey("\\Software\\Tolvex");
    EXPECT_NE(this->store.Values(kKey), std::nullopt);
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
    registry.WriteString("v", "1");
    ASSERT_TRUE(registry.OpenKey("Software\\Tolvex", true));
    EXPECT_EQ(registry.ReadString("v"), "1");
    registry.CloseKey();
    EXPECT_EQ(Outcome::Of([&] { registry.ReadString("v"); }).text, "Failed to get data for 'v'");
}

REGISTER_TYPED_TEST_SUITE_P(RegistryStoreCases, LoadOnACleanMachineGivesEmptyValuesAndLeavesTheKey,
                            FirstSaveWritesSixTrimmedStringValues, EmptyReportPathIsOneNulByteAndReadsBackEmpty,
                            LoadReadsStringsVerbatimAndEmptyForValuesWithoutData,
                            AValueOfAnotherTypeStopsTheLoadNamingIt, SaveKeepsEveryOtherKeyAndValue,
                            KeyTheUserMayNotWriteFailsTheSaveAndWritesNothing, KeyLayerErrorsCarryTheOperatorsTexts);

} // namespace tolvex::test
