// The INI store through the real profile-file layer, with the system
// directory pointed at a temporary folder.
#include "ScratchFiles.h"

#include "Error.h"
#include "settings/IniStore.h"
#include "settings/Texts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvex {
namespace {

using test::Contents;
using test::Put;

namespace fs = std::filesystem;

const std::string kHost = "\xD6\xF7\xBB\xFA"; // 主机, GBK

std::string Section(std::string_view name) { return "[" + std::string(name) + "]\r\n"; }

// The file a save of these values writes into an empty folder.
std::string SavedFile(const ConnectionSettings& s) {
    // The entries stand in the order the store writes them, and values go in as given, with blanks
    // kept. The last entry is the constant "test", which no field of s supplies.
    return Section(text::kSectionServer) + "server=" + s.Server + "\r\n" +
           Section(text::kSectionDatabase) + "data=" + s.Database + "\r\n" +
           Section(text::kSectionLogin) + "user=" + s.Login + "\r\n" +
           Section(text::kSectionPassword) + "password=" + s.Password + "\r\n" +
           Section(text::kSectionReport) + "report=" + s.ReportPath + "\r\n" +
           Section(text::kSectionLogUser) + "loguser=test\r\n";
}

// Each test gets its own scratch folder. The variable that leads the store there belongs to the
// whole process, so it has to be put back after each test.
class IniStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // Mode 0755 lets another user pass through the folder and read it, but not write to it.
        fs::permissions(scratch.path(), fs::perms(0755)); // for the unprivileged child
        fs::create_directory(systemDir);
        // The text is copied before setenv runs, because changing the environment may invalidate
        // the pointer that getenv returned.
        if (const char* old = std::getenv("TOLVEX_SYSTEM_DIR")) savedDir = old;
        ::setenv("TOLVEX_SYSTEM_DIR", systemDir.c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before the test is removed again, which differs from leaving
        // it set to an empty text.
        if (savedDir) ::setenv("TOLVEX_SYSTEM_DIR", savedDir->c_str(), 1);
        else ::unsetenv("TOLVEX_SYSTEM_DIR");
    }

    // This must stay the first member: the paths below are built from it, and members are
    // initialised in the order of their declaration.
    test::TempFolder scratch;
    std::string systemDir = scratch / "system";
    std::string iniPath = systemDir + "/sysconfig.ini";
    std::optional<std::string> savedDir;
};

TEST_F(IniStoreTest, LoadWithoutFileOrFolderGivesFiveEmptyValues) {
    // The first load found the folder without a file; this one does not even find the folder.
    // Neither counts as an error.
    EXPECT_EQ(LoadFromIniFile(), ConnectionSettings{});
    ::setenv("TOLVEX_SYSTEM_DIR", (scratch / "missing").c_str(), 1);
    EXPECT_EQ(LoadFromIniFile(), ConnectionSettings{});
}

TEST_F(IniStoreTest, FirstSaveWritesSixSectionsInOrderValuesUntrimmed) {
    // The password holds "=" and ";" to show that only the first "=" of a line separates key from
    // value and that ";" starts no comment inside a value. The empty report path must still get
    // its line.
    const ConnectionSettings settings{" srv01 ", kHost, "sa", "p=w;1", ""};
    SaveToIniFile(settings);

    EXPECT_EQ(Contents(iniPath), SavedFile(settings));
    EXPECT_EQ(SysConfigPath(), iniPath);
    // Read back as Windows reads it: blanks around a value are not kept.
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{"srv01", kHost, "sa", "p=w;1", ""}));
}

TEST_F(IniStoreTest, SaveKeepsOtherSectionsAndASecondSaveReplaces) {
    const std::string head = "; written by the installer\r\n[Other]\r\nx=1\r\n\r\n";
    const std::string tail = "[Tail]\r\ny=2\r\n";
    Put(iniPath, head + Section(text::kSectionServer) + "server=old\r\n\r\n" + tail);

    SaveToIniFile({"one", "db1", "sa", "pw1", "c:\\r1"});
    const std::string rest = Section(text::kSectionDatabase) + "data=db1\r\n" +
                             Section(text::kSectionLogin) + "user=sa\r\n" +
                             Section(text::kSectionPassword) + "password=pw1\r\n" +
                             Section(text::kSectionReport) + "report=c:\\r1\r\n" +
                             Section(text::kSectionLogUser) + "loguser=test\r\n";
    // The existing server entry changes where it stands, before [Tail], and its blank line stays.
    // The five sections the file lacked are appended after the tail, in saving order.
    const std::string first = head + Section(text::kSectionServer) + "server=one\r\n\r\n" + tail + rest;
    ASSERT_EQ(Contents(iniPath), first);

    SaveToIniFile({"two", "db2", "sa", "pw2", ""});
    std::string second = first;
    for (const auto& [from, to] : {std::pair{"server=one", "server=two"}, {"data=db1", "data=db2"},
                                   {"password=pw1", "password=pw2"}, {"report=c:\\r1", "report="}}) {
        // The length replaced is that of the old text, so the new one may be shorter:
        // "report=c:\r1" shrinks to "report=". The login is the same in both saves and needs no
        // replacement.
        second.replace(second.find(from), std::string_view(from).size(), to);
    }
    EXPECT_EQ(Contents(iniPath), second);
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{"two", "db2", "sa", "pw2", ""}));
}

TEST_F(IniStoreTest, WindowsWrittenFileReadsAsWindowsReadsIt) {
    // One trap for each entry: a blank inside the brackets and a key in capitals, with quotes that
    // protect the blanks of " host "; a second data key and a second login section, both ignored;
    // a commented-out user; quotes that do not match and so stay; and a report path of 3000 bytes,
    // of which 2047 are read.
    Put(iniPath, "[" + std::string(text::kSectionServer) + " ]\r\n  SERVER =  \" host \"  \r\n" +
                     Section(text::kSectionDatabase) + "data='db'\r\ndata=second\r\n" +
                     Section(text::kSectionLogin) + "; user=commented\r\nuser=sa\r\n" +
                     Section(text::kSectionLogin) + "user=other\r\n" +
                     Section(text::kSectionPassword) + "password=\"p'\r\n" +
                     Section(text::kSectionReport) + "report=" + std::string(3000, 'r') + "\r\n");
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{" host ", "db", "sa", "\"p'", std::string(2047, 'r')}));
}

TEST_F(IniStoreTest, LongValueIsWrittenWholeAndReadBackCut) {
    const std::string report(3000, 'r');
    SaveToIniFile({"s", "d", "l", "p", report});
    // The prefix and the line end in the searched text prove that the line holds exactly the 3000
    // characters. A missing file counts as empty text, so it fails the check.
    EXPECT_NE(Contents(iniPath).value_or("").find("report=" + report + "\r\n"), std::string::npos);
    EXPECT_EQ(LoadFromIniFile().ReportPath, std::string(2047, 'r'));
}

TEST_F(IniStoreTest, ValueWithLineBreakIsRefusedNamingTheEntryAndFileUntouched) {
    const std::string before = "[Other]\r\nx=1\r\n";
    Put(iniPath, before);
    const struct {
        std::string ConnectionSettings::*field;
        const char* key;
    } fields[] = {
        {&ConnectionSettings::Server, "server"},  {&ConnectionSettings::Database, "data"},
        {&ConnectionSettings::Login, "user"},     {&ConnectionSettings::Password, "password"},
        {&ConnectionSettings::ReportPath, "report"},
    };
    for (const auto& field : fields) {
        // The length 3 is needed: without it the text would end at the NUL and become the
        // acceptable value "a".
        for (const std::string& bad : {std::string("a\r\n[x]"), std::string("a\nb"), std::string("a\0b", 3)}) {
            ConnectionSettings settings{"s", "d", "l", "p", "r"};
            settings.*field.field = bad;
            try {
                SaveToIniFile(settings);
                ADD_FAILURE() << "saved a line break in " << field.key;
            } catch (const Error& error) {
                EXPECT_NE(std::string(error.what()).find(std::string("'") + field.key + "'"), std::string::npos)
                    << error.what();
            }
            // The entries other than the bad one are valid, so an unchanged file shows that a
            // refusal leaves none of them behind, even when the bad one is the report path, the
            // last of the five.
            EXPECT_EQ(Contents(iniPath), before);
        }
    }
}

TEST_F(IniStoreTest, MissingFolderGivesUnableToWriteWithTheFullPath) {
    const std::string missing = scratch / "missing";
    ::setenv("TOLVEX_SYSTEM_DIR", missing.c_str(), 1);
    try {
        SaveToIniFile({"s", "d", "l", "p", "r"});
        FAIL() << "saved into a missing folder";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + missing + "/sysconfig.ini");
    }
    // A save does not create the missing folder.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(IniStoreTest, FolderTheUserMayNotWriteGivesUnableToWriteAndKeepsTheFile) {
    // Only root can take on another user's identity, so any other user skips the test.
    if (!test::IsRoot()) GTEST_SKIP() << "needs root to act as another user";
    const std::string before = Section(text::kSectionServer) + "server=old\r\n";
    Put(iniPath, before);
    // The save runs in a child process, so this process keeps its rights for the checks below. The
    // text that comes back is "saved", or "error: " and the message if the save threw.
    const std::string result = test::InChild(
        [] {
            SaveToIniFile({"s", "d", "l", "p", "r"});
            return std::string("saved");
        },
        true);
    EXPECT_EQ(result, "error: Unable to write to " + iniPath);
    EXPECT_EQ(Contents(iniPath), before);
}

} // namespace
} // namespace tolvex
