// The registry store over the POSIX hive file: what a load and a save leave
// in the file, and what they do when the hive cannot be used.
#include "settings/RegistryStore.h"

#include "Error.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/posix/Hive.h"
#include "registry/HiveTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace tolvex {
namespace {

using namespace std::string_literals;
using platform::posix::Hive;
using platform::posix::HiveKey;
using platform::posix::ParseHive;
using test::UserHive;

const std::string kEmptyKey = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\r\n";

std::string SaveError(const ConnectionSettings& settings) {
    try {
        SaveToRegistry(settings);
    } catch (const Error& error) {
        return error.what();
    }
    return "saved";
}

std::string LoadError() {
    try {
        LoadFromRegistry();
    } catch (const Error& error) {
        return error.what();
    }
    return "loaded";
}

TEST(RegistryStore, LoadOnACleanMachineGivesEmptyValuesAndLeavesTheKey) {
    UserHive hive;
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_EQ(hive.Read(), kEmptyKey);
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_EQ(hive.Read(), kEmptyKey);
}

TEST(RegistryStore, FirstSaveWritesSixTrimmedValues) {
    UserHive hive;
    // 报表 in GBK; an empty report path stays a value with its NUL alone.
    const std::string reportPath = "D:\\\xB1\xA8\xB1\xED\\";
    SaveToRegistry({"  srv01 \t", "\tdb", "sa ", "p\"w", "  " + reportPath + " "});
    EXPECT_EQ(hive.Read(), "REGEDIT4\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n"
                           "\"server\"=\"srv01\"\r\n"
                           "\"dbname\"=\"db\"\r\n"
                           "\"login\"=\"sa\"\r\n"
                           "\"pass\"=\"p\\\"w\"\r\n"
                           "\"report\"=\"D:\\\\\xB1\xA8\xB1\xED\\\\\"\r\n"
                           "\"loguser\"=\"test\"\r\n"
                           "\r\n");
    EXPECT_EQ(LoadFromRegistry(), (ConnectionSettings{"srv01", "db", "sa", "p\"w", reportPath}));
}

TEST(RegistryStore, EmptyReportPathIsOneNulByteAndReadsBackEmpty) {
    UserHive hive;
    SaveToRegistry({"s", "d", "l", "p", "   "});
    const Hive parsed = ParseHive(hive.Read());
    const HiveKey* key = parsed.FindKey("Software\\Tolvex");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue("report"), nullptr);
    EXPECT_EQ(*key->FindValue("report"), (platform::posix::HiveValue{"report", platform::kRegSz, "\0"s}));
    EXPECT_EQ(LoadFromRegistry(), (ConnectionSettings{"s", "d", "l", "p", ""}));
}

TEST(RegistryStore, ExpandableStringIsReadVerbatim) {
    UserHive hive;
    // "%USERPROFILE%\r" as REG_EXPAND_SZ
    hive.Write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n"
               "\"report\"=hex(2):25,55,53,45,52,50,52,4f,46,49,4c,45,25,5c,72,00\r\n\r\n");
    EXPECT_EQ(LoadFromRegistry().ReportPath, "%USERPROFILE%\\r");
}

TEST(RegistryStore, AValueOfAnotherTypeStopsTheLoadNamingIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"server\"=dword:00000001\r\n", "Invalid data type for 'server'"},
        {"\"server\"=\"s\"\r\n\"pass\"=hex:70,77\r\n\"report\"=dword:00000001\r\n", "Invalid data type for 'pass'"},
    };
    for (const auto& [values, expected] : cases) {
        UserHive hive;
        hive.Write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n" + values + "\r\n");
        EXPECT_EQ(LoadError(), expected);
    }
}

TEST(RegistryStore, SaveKeepsEveryOtherKeyAndValue) {
    UserHive hive;
    const std::string before =
        "REGEDIT4\n"
        "; kept in meaning, not in layout\n"
        "[HKEY_CURRENT_USER\\Software]\n"
        "@=\"software default\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tolvex]\n"
        "\"extra\"=dword:0000002a\n"
        "\"SERVER\"=\"old\"\n"
        "\"pass\"=hex(2):25,54,25,00\n"
        "[HKEY_CURRENT_USER\\Software\\Other App\\\xC9\xE8\xD6\xC3]\n" // 设置
        "\"dw\"=dword:ffffffff\n"
        "\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
        "  17,18,19,1a,1b,1c,1d,1e,1f,20\n"
        "\"multi\"=hex(7):61,00,62,00,00\n"
        "\"expand\"=hex(2):25,50,41,54,48,25,00\n"
        "\"q\"=hex(b):01,02,03,04,05,06,07,08\n"
        "\"none\"=hex(0):\n"
        "\"quoted \\\"name\\\"\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\n"
        "\"lines\"=hex(1):61,0d,0a,62,00\n"
        "\"nonul\"=hex(1):61\n"
        "\"gbk\"=\"\xB1\xA8\x81\x5C\"\n"
        "[HKEY_CURRENT_USER\\Console]\n"
        "\"x\"=\"y\"\n";
    hive.Write(before);
    SaveToRegistry({"srv", "db", "sa", "pw", ""});

    const Hive was = ParseHive(before);
    const Hive now = ParseHive(hive.Read());
    ASSERT_EQ(now.Keys().size(), was.Keys().size());
    for (const HiveKey& key : was.Keys()) {
        if (key.path == "Software\\Tolvex") continue;
        ASSERT_NE(now.FindKey(key.path), nullptr) << key.path;
        EXPECT_EQ(*now.FindKey(key.path), key);
    }
    const HiveKey* tolvex = now.FindKey("Software\\Tolvex");
    ASSERT_NE(tolvex, nullptr);
    using platform::posix::HiveValue;
    EXPECT_EQ(tolvex->values, (std::vector<HiveValue>{
                                  {"extra", platform::kRegDword, "\x2A\0\0\0"s},
                                  {"SERVER", platform::kRegSz, "srv\0"s},
                                  {"pass", platform::kRegSz, "pw\0"s},
                                  {"dbname", platform::kRegSz, "db\0"s},
                                  {"login", platform::kRegSz, "sa\0"s},
                                  {"report", platform::kRegSz, "\0"s},
                                  {"loguser", platform::kRegSz, "test\0"s},
                              }));

    // A second save changes nothing else, down to the byte.
    const std::string once = hive.Read();
    SaveToRegistry({"srv", "db", "sa", "pw", ""});
    EXPECT_EQ(hive.Read(), once);
}

// A hive the user may not write behaves as a key with access denied: the
// save fails naming the key and writes nothing; the load finds nothing.
TEST(RegistryStore, UnwritableHiveFailsTheSaveAndWritesNothing) {
    struct Case {
        const char* what;
        std::string existing; // hive text, "" for none
        bool denyFile;        // else the folder
    };
    const std::string saved = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"server\"=\"s\"\r\n\r\n";
    const Case cases[] = {
        {"no hive, folder read-only", "", false},
        {"hive with the key, folder read-only", saved, false},
        {"hive with the key, file read-only", saved, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserHive hive;
        std::filesystem::create_directories(hive.Folder());
        if (!c.existing.empty()) hive.Write(c.existing);
        const auto undo = test::DenyWriting(hive.root.path(), c.denyFile ? hive.File() : hive.Folder());
        const std::string result = test::InChild(
            [] {
                const bool loadedNothing = LoadFromRegistry() == ConnectionSettings{};
                return (loadedNothing ? "" : "load found values; ") + SaveError({"a", "b", "c", "d", "e"});
            },
            true);
        undo();
        EXPECT_EQ(result, "Failed to create key \\Software\\Tolvex");
        if (c.existing.empty()) {
            EXPECT_TRUE(std::filesystem::is_empty(hive.Folder()));
        } else {
            EXPECT_EQ(hive.Read(), c.existing);
        }
    }

    // A configuration folder that cannot exist: under a regular file.
    test::TempFolder root;
    test::WriteBytes(root.path() / "file", "x");
    test::ScopedEnv configHome("XDG_CONFIG_HOME", root / "file/config");
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_EQ(SaveError({"a", "b", "c", "d", "e"}), "Failed to create key \\Software\\Tolvex");
    EXPECT_EQ(test::ReadBytes(root.path() / "file"), "x");
}

TEST(RegistryStore, UnparseableHiveIsAnErrorNamingFileAndLineAndIsLeftUntouched) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"REGEDIT5\r\n", 1},
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n", 1},
        {"\xFF\xFEW\0i\0n\0"s, 1},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"server\"=\"unterminated\r\n", 4},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"a\"=\"1\"\r\n\"server\"=hex:zz\r\n", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UserHive hive;
        hive.Write(c.text);
        // 注册表文件无法读取，未作改动 (<file>, 第 <line> 行)
        const std::string expected = "\xD7\xA2\xB2\xE1\xB1\xED\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC"
                                     "\xCE\xB4\xD7\xF7\xB8\xC4\xB6\xAF (" +
                                     hive.File().string() + ", \xB5\xDA " + std::to_string(c.line) + " \xD0\xD0)";
        EXPECT_EQ(LoadError(), expected);
        EXPECT_EQ(SaveError({"a", "b", "c", "d", "e"}), expected);
        EXPECT_EQ(hive.Read(), c.text);
    }
}

// Processes saving at the same time, each into its own key, and one through
// the store: every write of every one is in the hive at the end.
TEST(RegistryStore, ConcurrentSaversLoseNothing) {
    UserHive hive;
    constexpr int kWriters = 4;
    constexpr int kRounds = 20;
    std::vector<pid_t> children;
    for (int writer = 0; writer <= kWriters; ++writer) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                const std::string n = std::to_string(round);
                try {
                    if (writer == kWriters) {
                        SaveToRegistry({"srv" + n, "db" + n, "sa" + n, "pw" + n, "r" + n});
                        continue;
                    }
                    platform::RegistryKey registry;
                    if (!registry.OpenKey("\\Software\\Tolvex\\Writer" + std::to_string(writer), true)) {
                        ++failures;
                        continue;
                    }
                    registry.WriteString("n" + n, n);
                    registry.WriteString("m" + n, n);
                    registry.CloseKey();
                } catch (const std::exception&) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const Hive parsed = ParseHive(hive.Read());
    for (int writer = 0; writer < kWriters; ++writer) {
        const HiveKey* key = parsed.FindKey("Software\\Tolvex\\Writer" + std::to_string(writer));
        ASSERT_NE(key, nullptr) << writer;
        EXPECT_EQ(key->values.size(), 2u * kRounds) << writer;
    }
    const std::string last = std::to_string(kRounds - 1);
    EXPECT_EQ(LoadFromRegistry(), (ConnectionSettings{"srv" + last, "db" + last, "sa" + last, "pw" + last, "r" + last}));
}

} // namespace
} // namespace tolvex
