// The INI store on the system's profile functions, in the system folder of
// the test run's own Wine prefix.
#include "Error.h"
#include "platform/profile/ProfileFile.h"
#include "platform/sysdir/SystemDirectory.h"
#include "settings/IniStore.h"
#include "settings/Texts.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

namespace {

using tolvex::ConnectionSettings;

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

class WindowsIniStore : public testing::Test {
protected:
    void SetUp() override {
        path_ = tolvex::SysConfigPath();
        DeleteFileA(path_.c_str());
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }

    std::string path_;
};

TEST_F(WindowsIniStore, FileLiesInTheSystemDirectory) {
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(tolvex::platform::SystemDirectory(), std::string(system, length));
    EXPECT_EQ(path_, std::string(system, length) + "\\sysconfig.ini");
    EXPECT_EQ(Lower(path_), "c:\\windows\\system32\\sysconfig.ini");
}

TEST_F(WindowsIniStore, LoadWithoutFileGivesEmptyValuesAndWritesNothing) {
    EXPECT_EQ(tolvex::LoadFromIniFile(), ConnectionSettings{});
    EXPECT_FALSE(Exists(path_));
}

TEST_F(WindowsIniStore, FirstSaveWritesSixSectionsInOrder) {
    const std::string server = "\xB7\xFE\xCE\xF1\xC6\xF7 01"; // GBK bytes pass through unchanged
    tolvex::SaveToIniFile({server, "erp", "sa", "p#1;x", ""});

    using namespace tolvex::text;
    const std::string expected = "[" + std::string(kSectionServer) + "]\r\nserver=" + server + "\r\n" +
                                 "[" + std::string(kSectionDatabase) + "]\r\ndata=erp\r\n" +
                                 "[" + std::string(kSectionLogin) + "]\r\nuser=sa\r\n" +
                                 "[" + std::string(kSectionPassword) + "]\r\npassword=p#1;x\r\n" +
                                 "[" + std::string(kSectionReport) + "]\r\nreport=\r\n" +
                                 "[" + std::string(kSectionLogUser) + "]\r\nloguser=test\r\n";
    EXPECT_EQ(ReadFileBytes(path_), expected);
    EXPECT_EQ(tolvex::LoadFromIniFile(), (ConnectionSettings{server, "erp", "sa", "p#1;x", ""}));
}

TEST_F(WindowsIniStore, SaveKeepsOtherSectionsAndReplacesItsOwnValues) {
    WriteFileBytes(path_, "[Other]\r\nkeep=1\r\n");
    tolvex::SaveToIniFile({"s1", "d1", "u1", "p1", "r1"});
    tolvex::SaveToIniFile({"s2", "d2", "u2", "p2", "r2"});

    const std::string bytes = ReadFileBytes(path_);
    EXPECT_EQ(bytes.rfind("[Other]\r\nkeep=1\r\n", 0), 0u) << bytes;
    EXPECT_EQ(bytes.find("s1"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("server="), bytes.rfind("server=")) << "one server entry only:\n" << bytes;
    EXPECT_EQ(tolvex::LoadFromIniFile(), (ConnectionSettings{"s2", "d2", "u2", "p2", "r2"}));
    EXPECT_EQ(tolvex::platform::ProfileFile(path_).ReadString("Other", "keep", ""), "1");
}

TEST_F(WindowsIniStore, ReadsBackAsTheProfileFunctionsGiveIt) {
    const std::string longValue(3000, 'x');
    tolvex::SaveToIniFile({"  srv  ", "db", "sa", "pw", longValue});
    // The whole value lands in the file; a read gives at most 2047 bytes.
    EXPECT_NE(ReadFileBytes(path_).find("report=" + longValue + "\r\n"), std::string::npos);
    const ConnectionSettings loaded = tolvex::LoadFromIniFile();
    EXPECT_EQ(loaded.ReportPath, std::string(2047, 'x'));
    // Blanks around a value do not survive a read of the profile functions.
    EXPECT_EQ(loaded.Server, "srv");
}

TEST_F(WindowsIniStore, RefusedWriteNamesTheFileAndStopsTheSave) {
    tolvex::SaveToIniFile({"old", "old", "old", "old", "old"});
    // Another program holding the file without sharing makes the system
    // refuse the write, as a folder the user may not write to would.
    const HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        tolvex::SaveToIniFile({"new", "new", "new", "new", "new"});
        ADD_FAILURE() << "the save went through";
    } catch (const tolvex::Error& error) {
        EXPECT_STREQ(error.what(), ("Unable to write to " + path_).c_str());
    }
    CloseHandle(held);
    EXPECT_EQ(tolvex::LoadFromIniFile().Server, "old");
}

TEST_F(WindowsIniStore, ProfileLayerRefusesLineBreaksAndMissingFolders) {
    tolvex::platform::ProfileFile ini(path_);
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"S", "k", "a\r\n[Injected]"}, {"S", "k", "a\nb"}, {"S", "k", std::string("a\0b", 3)},
        {"S\r\n", "k", "v"},            {"S", "k\n", "v"},   {"S", std::string("k\0", 2), "v"},
    };
    for (const auto& entry : refused) {
        EXPECT_THROW(ini.WriteString(entry.section, entry.key, entry.value), tolvex::Error);
    }
    ini.Flush();
    EXPECT_FALSE(Exists(path_));

    const std::string nowhere = "C:\\no such folder\\sysconfig.ini";
    tolvex::platform::ProfileFile missing(nowhere);
    try {
        missing.WriteString("S", "k", "v");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const tolvex::Error& error) {
        EXPECT_STREQ(error.what(), ("Unable to write to " + nowhere).c_str());
    }
}

} // namespace
