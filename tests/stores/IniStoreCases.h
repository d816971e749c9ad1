#pragma once
// The cases of the INI store that hold on every platform, run by each
// platform's test binary with its own fixture (the store's own engine on
// Linux, the system's profile functions on Windows). A fixture is a class
// with:
//   Fixture();                                  // no sysconfig.ini yet
//   std::string Path() const;                   // where a save must write,
//                                               // found without SysConfigPath
//   std::optional<std::string> Raw() const;     // that file's bytes, if any
//   void Plant(const std::string& bytes) const; // a file someone else wrote
//   std::string MissingFolder() const;          // a folder that does not exist
//   Outcome SaveRefused(const ConnectionSettings&); // SaveToIniFile while the
//                                               // system refuses to write the file
//   static constexpr bool kRefusalIsForWantOfRights; // that refusal's kind
#include "Error.h"
#include "platform/profile/ProfileFile.h"
#include "platform/sysdir/SystemDirectory.h"
#include "settings/IniStore.h"
#include "settings/Texts.h"
#include "stores/Outcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace tolvex::test {

namespace ini_cases {

const std::string kHost = "\xD6\xF7\xBB\xFA";              // 主机, GBK
const std::string kServer = "\xB7\xFE\xCE\xF1\xC6\xF7 01"; // 服务器 01: GBK passes through unchanged

inline std::string Section(std::string_view name) { return "[" + std::string(name) + "]\r\n"; }

// The file a save of these values writes where there was none.
inline std::string SavedFile(const ConnectionSettings& s) {
    return Section(text::kSectionServer) + "server=" + s.Server + "\r\n" + Section(text::kSectionDatabase) +
           "data=" + s.Database + "\r\n" + Section(text::kSectionLogin) + "user=" + s.Login + "\r\n" +
           Section(text::kSectionPassword) + "password=" + s.Password + "\r\n" + Section(text::kSectionReport) +
           "report=" + s.ReportPath + "\r\n" + Section(text::kSectionLogUser) + "loguser=test\r\n";
}

} // namespace ini_cases

template <class Fixture>
class IniStoreCases : public testing::Test {
protected:
    Fixture store;
};

TYPED_TEST_SUITE_P(IniStoreCases);

TYPED_TEST_P(IniStoreCases, LoadWithoutFileGivesEmptyValuesAndWritesNothing) {
    EXPECT_EQ(LoadFromIniFile(), ConnectionSettings{});
    EXPECT_EQ(this->store.Raw(), std::nullopt);
}

TYPED_TEST_P(IniStoreCases, FirstSaveWritesSixSectionsInOrder) {
    const ConnectionSettings settings{ini_cases::kServer, ini_cases::kHost, "sa", "p=w;1#x", ""};
    SaveToIniFile(settings);

    EXPECT_EQ(this->store.Raw(), ini_cases::SavedFile(settings));
    EXPECT_EQ(SysConfigPath(), this->store.Path());
    EXPECT_EQ(LoadFromIniFile(), settings);
}

// Layout the profile functions keep everywhere: comments, the order of the
// sections, new sections at the end.
TYPED_TEST_P(IniStoreCases, SaveKeepsOtherSectionsAndASecondSaveReplaces) {
    using ini_cases::Section;
    const std::string head = "; written by the installer\r\n[Other]\r\nx=1\r\n";
    const std::string tail = "[Tail]\r\ny=2\r\n";
    this->store.Plant(head + Section(text::kSectionServer) + "server=old\r\n" + tail);

    SaveToIniFile({"one", "db1", "sa", "pw1", "c:\\r1"});
    const std::string rest = Section(text::kSectionDatabase) + "data=db1\r\n" + Section(text::kSectionLogin) +
                             "user=sa\r\n" + Section(text::kSectionPassword) + "password=pw1\r\n" +
                             Section(text::kSectionReport) + "report=c:\\r1\r\n" + Section(text::kSectionLogUser) +
                             "loguser=test\r\n";
    const std::string first = head + Section(text::kSectionServer) + "server=one\r\n" + tail + rest;
    ASSERT_EQ(this->store.Raw(), first);

    SaveToIniFile({"two", "db2", "sa", "pw2", ""});
    std::string second = first;
    for (const auto& [from, to] : {std::pair{"server=one", "server=two"},
                                   {"data=db1", "data=db2"},
                                   {"password=pw1", "password=pw2"},
                                   {"report=c:\\r1", "report="}}) {
        second.replace(second.find(from), std::string_view(from).size(), to);
    }
    EXPECT_EQ(this->store.Raw(), second);
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{"two", "db2", "sa", "pw2", ""}));
    EXPECT_EQ(platform::ProfileFile(this->store.Path()).ReadString("Other", "x", ""), "1");
}

TYPED_TEST_P(IniStoreCases, WindowsWrittenFileReadsAsWindowsReadsIt) {
    using ini_cases::Section;
    this->store.Plant("[" + std::string(text::kSectionServer) + " ]\r\n  SERVER =  \" host \"  \r\n" +
                      Section(text::kSectionDatabase) + "data='db'\r\ndata=second\r\n" + Section(text::kSectionLogin) +
                      "; user=commented\r\nuser=sa\r\n" + Section(text::kSectionLogin) + "user=other\r\n" +
                      Section(text::kSectionPassword) + "password=\"p'\r\n" + Section(text::kSectionReport) +
                      "report=" + std::string(3000, 'r') + "\r\n");
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{" host ", "db", "sa", "\"p'", std::string(2047, 'r')}));
}

// The profile functions hand back a default with its trailing spaces cut
// (spaces only: a tab stays, and so do leading spaces), wherever the default
// stands in: no file, no section, no key.
TYPED_TEST_P(IniStoreCases, ADefaultComesBackWithoutItsTrailingSpaces) {
    const struct {
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"d  ", "d"}, {"  d ", "  d"}, {"d\t", "d\t"}, {"d \t ", "d \t"}, {"a b", "a b"}, {"", ""},
    };
    for (const bool planted : {false, true}) {
        if (planted) this->store.Plant("[S]\r\nk=v\r\n");
        const platform::ProfileFile ini(this->store.Path());
        for (const auto& c : cases) {
            for (const auto& [section, key] : {std::pair{"S", "missing"}, std::pair{"Missing", "k"}}) {
                EXPECT_EQ(ini.ReadString(section, key, c.fallback), c.expected)
                    << "default '" << c.fallback << "', [" << section << "] " << key << (planted ? "" : ", no file");
            }
        }
    }
}

TYPED_TEST_P(IniStoreCases, LongValueIsWrittenWholeAndReadBackCut) {
    const std::string report(3000, 'r');
    SaveToIniFile({"  srv  ", "d", "l", "p", report});
    EXPECT_NE(this->store.Raw().value_or("").find("report=" + report + "\r\n"), std::string::npos);
    const ConnectionSettings loaded = LoadFromIniFile();
    EXPECT_EQ(loaded.ReportPath, std::string(2047, 'r'));
    // Blanks around a value do not survive a read of the profile functions.
    EXPECT_EQ(loaded.Server, "srv");
}

TYPED_TEST_P(IniStoreCases, ValueWithLineBreakIsRefusedNamingTheEntryAndFileUntouched) {
    const std::string before = "[Other]\r\nx=1\r\n";
    this->store.Plant(before);
    const struct {
        std::string ConnectionSettings::*field;
        const char* key;
    } fields[] = {
        {&ConnectionSettings::Server, "server"},     {&ConnectionSettings::Database, "data"},
        {&ConnectionSettings::Login, "user"},        {&ConnectionSettings::Password, "password"},
        {&ConnectionSettings::ReportPath, "report"},
    };
    for (const auto& field : fields) {
        for (const std::string& bad : {std::string("a\r\n[x]"), std::string("a\nb"), std::string("a\0b", 3)}) {
            ConnectionSettings settings{"s", "d", "l", "p", "r"};
            settings.*field.field = bad;
            const Outcome outcome = Outcome::Of([&] { SaveToIniFile(settings); });
            EXPECT_NE(outcome.text.find(std::string("'") + field.key + "'"), std::string::npos) << outcome.text;
            EXPECT_EQ(this->store.Raw(), before);
        }
    }
}

// The layer under the store refuses the same for sections and keys too,
// before anything reaches the file.
TYPED_TEST_P(IniStoreCases, ProfileLayerRefusesLineBreaksInEveryName) {
    platform::ProfileFile ini(this->store.Path());
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"S", "k", "a\r\n[Injected]"}, {"S", "k", "a\nb"}, {"S", "k", std::string("a\0b", 3)},
        {"S\r\n", "k", "v"},           {"S", "k\n", "v"},  {"S", std::string("k\0", 2), "v"},
    };
    for (const auto& entry : refused) {
        EXPECT_THROW(ini.WriteString(entry.section, entry.key, entry.value), Error);
    }
    ini.Flush();
    EXPECT_EQ(this->store.Raw(), std::nullopt);
}

TYPED_TEST_P(IniStoreCases, SaveIntoAMissingFolderFailsNamingTheFileAndCreatesNothing) {
    const std::string folder = this->store.MissingFolder();
    const std::string nowhere = folder + platform::kPathSeparator + "sysconfig.ini";
    const Outcome outcome = Outcome::Of([&] { SaveToIniFileAt(nowhere, {"s", "d", "l", "p", "r"}); });
    EXPECT_EQ(outcome.text, "Unable to write to " + nowhere);
    EXPECT_NE(outcome.cause.find(folder), std::string::npos) << outcome.cause;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The operator is told which file; whoever looks after the machine finds
// why in the cause. Nothing of the save lands.
TYPED_TEST_P(IniStoreCases, RefusedWriteNamesTheFileKeepsItAndTellsWhy) {
    SaveToIniFile({"old", "old", "old", "old", "old"});
    const auto before = this->store.Raw();
    const Outcome outcome = this->store.SaveRefused({"new", "new", "new", "new", "new"});
    EXPECT_EQ(outcome.text, "Unable to write to " + this->store.Path());
    EXPECT_NE(outcome.cause.find(this->store.Path()), std::string::npos) << outcome.cause;
    EXPECT_EQ(outcome.denied, TypeParam::kRefusalIsForWantOfRights);
    EXPECT_EQ(this->store.Raw(), before);
    EXPECT_EQ(LoadFromIniFile().Server, "old");
}

REGISTER_TYPED_TEST_SUITE_P(IniStoreCases, LoadWithoutFileGivesEmptyValuesAndWritesNothing,
                            FirstSaveWritesSixSectionsInOrder, SaveKeepsOtherSectionsAndASecondSaveReplaces,
                            WindowsWrittenFileReadsAsWindowsReadsIt, ADefaultComesBackWithoutItsTrailingSpaces,
                            LongValueIsWrittenWholeAndReadBackCut,
                            ValueWithLineBreakIsRefusedNamingTheEntryAndFileUntouched,
                            ProfileLayerRefusesLineBreaksInEveryName,
                            SaveIntoAMissingFolderFailsNamingTheFileAndCreatesNothing,
                            RefusedWriteNamesTheFileKeepsItAndTellsWhy);

} // namespace tolvex::test
