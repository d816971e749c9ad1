// The registry accessor over the hive file: reading each type, when writes
// land, other writers, refusals, and where the hive lives.
#include "platform/registry/RegistryKey.h"

#include "Error.h"
#include "formats/reg/Hive.h"
#include "platform/codepage/TextRules.h"
#include "platform/registry/posix/HiveFile.h"
#include "registry/HiveTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvex::platform {
namespace {

using namespace std::string_literals;
using test::UserHive;

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

formats::Hive ParsedHive(const UserHive& hive) { return formats::ParseHive(hive.Read()); }

std::string Data(const UserHive& hive, std::string_view key, std::string_view name) {
    const formats::Hive parsed = ParsedHive(hive);
    const formats::HiveKey* found = parsed.FindKey(key);
    const formats::HiveValue* value = found ? found->FindValue(name) : nullptr;
    return value ? value->data : "<missing>";
}

TEST(RegistryKey, ReadStringGivesTextOfStringTypesAndRefusesOthers) {
    UserHive hive;
    hive.Write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n"
               "@=\"default\"\r\n"
               "\"sz\"=\"text\"\r\n"
               "\"empty\"=\"\"\r\n"
               "\"nul\"=hex(1):61,00,62,00\r\n"
               "\"nonul\"=hex(1):61,62\r\n"
               "\"expand\"=hex(2):25,54,45,4d,50,25,5c,78,00\r\n"
               "\"nodata\"=hex(1):\r\n"
               "\"emptydword\"=hex(4):\r\n"
               "\"dword\"=dword:00000001\r\n"
               "\"binary\"=hex:00\r\n"
               "\"multi\"=hex(7):61,00,00\r\n"
               "\"none\"=hex(0):01\r\n\r\n");
    RegistryKey registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
    const std::pair<const char*, std::string> cases[] = {
        {"", "default"},
        {"sz", "text"},
        {"SZ", "text"},
        {"empty", ""},
        {"nul", "a"},
        {"nonul", "ab"},
        {"expand", "%TEMP%\\x"},
        {"nodata", ""},
        {"emptydword", ""},
        {"missing", ""},
        {"dword", "Invalid data type for 'dword'"},
        {"binary", "Invalid data type for 'binary'"},
        {"multi", "Invalid data type for 'multi'"},
        {"none", "Invalid data type for 'none'"},
    };
    for (const auto& [name, expected] : cases) {
        std::string got;
        try {
            got = registry.ReadString(name);
        } catch (const Error& error) {
            got = error.what();
        }
        EXPECT_EQ(got, expected) << name;
    }
}

TEST(RegistryKey, WithoutACurrentKeyReadsAndWritesFail) {
    UserHive hive;
    RegistryKey registry;
    EXPECT_EQ(ErrorOf([&] { registry.ReadString("server"); }), "Failed to get data for 'server'");
    EXPECT_EQ(ErrorOf([&] { registry.WriteString("server", "x"); }), "Failed to set data for 'server'");

    // CreateKey leaves no key open; CloseKey closes it.
    registry.CreateKey("\\Software\\Tolvex");
    EXPECT_EQ(ErrorOf([&] { registry.WriteString("a", "x"); }), "Failed to set data for 'a'");
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
    registry.CloseKey();
    EXPECT_EQ(ErrorOf([&] { registry.ReadString("b"); }), "Failed to get data for 'b'");
    EXPECT_EQ(ErrorOf([&] { registry.WriteString("b", "x"); }), "Failed to set data for 'b'");
}

TEST(RegistryKey, WritesLandTogetherAtCloseKeyAndAreDroppedWithoutIt) {
    UserHive hive;
    {
        RegistryKey registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", true));
        const std::string created = hive.Read();
        EXPECT_EQ(created, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\r\n");
        registry.WriteString("a", "1");
        registry.WriteString("b", "");
        registry.WriteString("A", "2");
        EXPECT_EQ(registry.ReadString("a"), "2"); // its own writes, before they land
        EXPECT_EQ(hive.Read(), created);
        registry.CloseKey();
        EXPECT_EQ(hive.Read(),
                  "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"a\"=\"2\"\r\n\"b\"=\"\"\r\n\r\n");
    }
    const std::string before = hive.Read();
    {
        RegistryKey registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
        registry.WriteString("c", "3");
    }
    EXPECT_EQ(hive.Read(), before);
}

// A hive file exported by the registry editor (UTF-16LE, Version 5): the
// accessor reads its strings, and a save writes it back in its form, with a
// text outside the code page in another key kept as it was.
TEST(RegistryKey, AUnicodeExportIsReadAndSavedInItsOwnForm) {
    UserHive hive;
    const auto file = [](std::u16string_view body) {
        return "\xFF\xFE" + Utf16LeBytes(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                         u"[HKEY_CURRENT_USER\\Other]\r\n\"t\"=\"\u0E01\"\r\n\r\n"
                                         u"[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n" +
                                         std::u16string(body) + u"\r\n");
    };
    hive.Write(file(u"\"server\"=\"\u62A5\"\r\n"));
    RegistryKey registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
    EXPECT_EQ(registry.ReadString("server"), "\xB1\xA8");
    registry.WriteString("login", "sa");
    registry.CloseKey();
    EXPECT_EQ(hive.Read(), file(u"\"server\"=\"\u62A5\"\r\n\"login\"=\"sa\"\r\n"));
}

TEST(RegistryKey, OpeningAnotherKeyClosesTheCurrentOneWithItsWrites) {
    UserHive hive;
    RegistryKey registry;
    ASSERT_TRUE(registry.OpenKey("\\A", true));
    registry.WriteString("a", "1");
    ASSERT_FALSE(registry.OpenKey("\\Missing", false)); // a failed open keeps A and its writes
    EXPECT_EQ(Data(hive, "A", "a"), "<missing>");
    ASSERT_TRUE(registry.OpenKey("\\B", true));
    EXPECT_EQ(Data(hive, "A", "a"), "1\0"s);
    registry.WriteString("b", "2");
    registry.CloseKey();
    EXPECT_EQ(Data(hive, "B", "b"), "2\0"s);
}

TEST(RegistryKey, OpenWithoutCreateFindsKeysInAnyCaseAndThroughSubkeysAndWritesNothing) {
    UserHive hive;
    RegistryKey registry;
    EXPECT_FALSE(registry.OpenKey("\\Software\\Tolvex", false));
    EXPECT_FALSE(std::filesystem::exists(hive.Folder()));

    const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other\\Deep]\r\n\"V\"=\"old\"\r\n\r\n";
    hive.Write(text);
    EXPECT_FALSE(registry.OpenKey("\\Software\\Tolvex", false));
    EXPECT_TRUE(registry.OpenKey("\\software\\other", false));
    EXPECT_TRUE(registry.OpenKey("software\\OTHER\\deep", false));
    EXPECT_TRUE(registry.OpenKey("", false));
    EXPECT_EQ(hive.Read(), text);
    EXPECT_FALSE(registry.OpenKey("\\Software\\\\Other", true));
    EXPECT_FALSE(registry.OpenKey("\\Bad\nName", true));
    EXPECT_EQ(hive.Read(), text);

    // New keys take the existing spelling of their parents; values keep theirs.
    ASSERT_TRUE(registry.OpenKey("\\software\\other\\deep", true));
    registry.WriteString("v", "new");
    registry.CloseKey();
    registry.CreateKey("\\software\\tolvex");
    EXPECT_EQ(hive.Read(), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other\\Deep]\r\n\"V\"=\"new\"\r\n\r\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\tolvex]\r\n\r\n");
}

TEST(RegistryKey, WritesApplyToTheHiveAsItIsAtCloseKey) {
    UserHive hive;
    RegistryKey first;
    ASSERT_TRUE(first.OpenKey("\\Shared", true));
    first.WriteString("mine", "1");
    first.WriteString("both", "first");
    {
        RegistryKey other;
        ASSERT_TRUE(other.OpenKey("\\Shared", true));
        other.WriteString("theirs", "2");
        other.WriteString("both", "other");
        other.CloseKey();
        ASSERT_TRUE(other.OpenKey("\\Elsewhere", true));
        other.WriteString("x", "3");
        other.CloseKey();
    }
    first.CloseKey();
    EXPECT_EQ(Data(hive, "Shared", "mine"), "1\0"s);
    EXPECT_EQ(Data(hive, "Shared", "theirs"), "2\0"s);
    EXPECT_EQ(Data(hive, "Shared", "both"), "first\0"s);
    EXPECT_EQ(Data(hive, "Elsewhere", "x"), "3\0"s);
}

TEST(RegistryKey, ACloseKeyThatCannotLandWritesNothingAndNamesTheFirstValue) {
    UserHive hive;
    RegistryKey registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", true));
    registry.WriteString("server", "a");
    registry.WriteString("dbname", "b");
    const std::string broken = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"server\"=\"a\r\n";
    hive.Write(broken);
    EXPECT_EQ(ErrorOf([&] { registry.CloseKey(); }), "Failed to set data for 'server'");
    EXPECT_EQ(hive.Read(), broken);
    EXPECT_EQ(ErrorOf([&] { registry.WriteString("x", "y"); }), "Failed to set data for 'x'"); // closed
}

// A hive file with a key the registry could not hold is one the accessor
// cannot read: the open raises the error naming the file and the line, and
// the file stays as it was. Such a path given to the accessor opens nothing
// and is not created.
TEST(RegistryKey, AKeyPathTheRegistryCannotHoldIsRefusedInTheFileAndWhenGiven) {
    std::string deep = "\\a";
    for (std::size_t level = 1; level < formats::kMaxKeyDepth; ++level) deep += "\\a";
    const std::pair<std::string, std::string> refused[] = {
        {"a name of 256 characters", "\\" + std::string(formats::kMaxKeyNameLength + 1, 'n')},
        {"513 levels", deep + "\\a"},
    };
    for (const auto& [what, path] : refused) {
        SCOPED_TRACE(what);
        UserHive hive;
        const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"server\"=\"s\"\r\n"
                                 "[HKEY_CURRENT_USER" +
                                 path + "]\r\n";
        hive.Write(text);
        RegistryKey registry;
        // 注册表文件无法读取，未作改动 (<file>, 第 5 行)
        EXPECT_EQ(
            ErrorOf([&] { registry.OpenKey("\\Software\\Tolvex", true); }),
            "\xD7\xA2\xB2\xE1\xB1\xED\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC\xCE\xB4\xD7\xF7\xB8\xC4\xB6\xAF (" +
                hive.File().string() + ", \xB5\xDA 5 \xD0\xD0)");
        EXPECT_EQ(hive.Read(), text);

        hive.Write("REGEDIT4\r\n");
        EXPECT_FALSE(registry.OpenKey(path, true));
        EXPECT_NE(ErrorOf([&] { registry.CreateKey(path); }), "no error");
        EXPECT_EQ(hive.Read(), "REGEDIT4\r\n");
    }
    // At the limits themselves the key is made.
    UserHive hive;
    RegistryKey registry;
    ASSERT_TRUE(registry.OpenKey(deep, true));
    registry.WriteString("v", "deep");
    registry.CloseKey();
    EXPECT_EQ(Data(hive, deep.substr(1), "v"), "deep\0"s);
    const std::string longName = "\\Software\\" + std::string(formats::kMaxKeyNameLength, 'n');
    EXPECT_TRUE(registry.OpenKey(longName, true));
}

// A hive file of 80,000 values under the program's key loads, and a save
// into it keeps every one of them.
TEST(RegistryKey, AHiveOfManyValuesLoadsAndASaveKeepsThemAll) {
    constexpr int kValues = 80000;
    UserHive hive;
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n";
    for (int i = 0; i < kValues; ++i) text += "\"v" + std::to_string(i) + "\"=\"value " + std::to_string(i) + "\"\r\n";
    text += "\"server\"=\"old\"\r\n\r\n";
    hive.Write(text);
    RegistryKey registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", false));
    EXPECT_EQ(registry.ReadString("V0"), "value 0");
    EXPECT_EQ(registry.ReadString("v79999"), "value 79999");
    EXPECT_EQ(registry.ReadString("server"), "old");
    registry.WriteString("SERVER", "new");
    registry.WriteString("login", "sa");
    registry.CloseKey();

    const formats::Hive saved = ParsedHive(hive);
    const formats::HiveKey* key = saved.FindKey("Software\\Tolvex");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), static_cast<std::size_t>(kValues + 2));
    EXPECT_EQ(key->values[kValues], (formats::HiveValue{"server", kRegSz, "new\0"s}));
    EXPECT_EQ(key->values[kValues + 1], (formats::HiveValue{"login", kRegSz, "sa\0"s}));
    std::string expected = text.substr(0, text.size() - std::string("\"server\"=\"old\"\r\n\r\n").size());
    expected += "\"server\"=\"new\"\r\n\"login\"=\"sa\"\r\n\r\n";
    EXPECT_TRUE(hive.Read() == expected);
}

// Full access is refused when the user may not replace the hive: opening
// fails even for a key that exists, and creating raises.
TEST(RegistryKey, NoWriteAccessRefusesOpenAndCreate) {
    for (const bool denyFolder : {true, false}) {
        SCOPED_TRACE(denyFolder ? "folder" : "file");
        UserHive hive;
        const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"server\"=\"s\"\r\n\r\n";
        hive.Write(text);
        const auto undo = test::DenyWriting(hive.root.path(), denyFolder ? hive.Folder() : hive.File());
        const std::string result = test::InChild(
            [&] {
                RegistryKey registry;
                if (registry.OpenKey("\\Software\\Tolvex", false)) return std::string("opened");
                try {
                    registry.CreateKey("\\Software\\Tolvex");
                } catch (const Error& error) {
                    // The system's reason is kept for the log, naming the hive's folder.
                    if (error.Cause().find(hive.Folder().string()) == std::string::npos)
                        return "no cause: " + error.Cause();
                    return std::string(error.what());
                }
                return std::string("created");
            },
            true);
        undo();
        EXPECT_EQ(result, "Failed to create key \\Software\\Tolvex");
        EXPECT_EQ(hive.Read(), text);
    }
}

TEST(HiveFile, LivesUnderTheUsersConfigFolder) {
    test::TempFolder home;
    struct Case {
        const char* xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"/data/cfg", "/data/cfg/tolvex/HKEY_CURRENT_USER.reg"},
        {"/data/cfg//", "/data/cfg/tolvex/HKEY_CURRENT_USER.reg"},
        {"", home / ".config/tolvex/HKEY_CURRENT_USER.reg"},
        {"relative/cfg", home / ".config/tolvex/HKEY_CURRENT_USER.reg"},
    };
    test::ScopedEnv homeEnv("HOME", home.path().string());
    for (const auto& c : cases) {
        test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(posix::HiveFilePath(), c.expected) << c.xdg;
    }
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

TEST(HiveFile, NewFolderAndFileArePrivateWhateverTheUmask) {
    UserHive hive;
    const mode_t old = ::umask(0);
    RegistryKey registry;
    const bool opened = registry.OpenKey("\\Software\\Tolvex", true);
    ::umask(old);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ModeOf(hive.root.path() / "config"), 0700u);
    EXPECT_EQ(ModeOf(hive.Folder()), 0700u);
    EXPECT_EQ(ModeOf(hive.File()), 0600u);
}

// The hive holds a password: opening it, as every start-up does, takes back
// what someone widened, and says so; a save keeps it private. With the file
// a link, the folder where it really lies is the one made private.
TEST(HiveFile, OpeningMakesAWidenedFileAndFolderPrivateAgainAndSaysSo) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "the hive a link to a file elsewhere" : "the hive itself");
        UserHive hive;
        const std::filesystem::path real = linked ? hive.root.path() / "elsewhere" : hive.Folder();
        std::filesystem::create_directories(hive.Folder());
        std::filesystem::create_directories(real);
        test::WriteBytes(real / "hive.reg",
                         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"kept\"=\"yes\"\r\n\r\n");
        if (linked) {
            std::filesystem::create_symlink(real / "hive.reg", hive.File());
        } else {
            std::filesystem::rename(real / "hive.reg", hive.File());
        }
        const std::filesystem::path file = linked ? real / "hive.reg" : hive.File();
        ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

        testing::internal::CaptureStderr();
        RegistryKey reader;
        const bool opened = reader.OpenKey("\\Software\\Other", false);
        reader.CloseKey();
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened);
        EXPECT_EQ(ModeOf(real), 0700u);
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(said, "tolvex: " + real.string() +
                            ": was mode 0755, made private (mode 0700)\n"
                            "tolvex: " +
                            file.string() + ": was mode 0644, made private (mode 0600)\n");

        RegistryKey registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Tolvex", true));
        registry.WriteString("pass", "secret");
        registry.CloseKey();
        EXPECT_EQ(ModeOf(real), 0700u);
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(linked, std::filesystem::is_symlink(hive.File()));
        EXPECT_NE(test::ReadBytes(file).find("\"kept\"=\"yes\""), std::string::npos);
    }
}

} // namespace
} // namespace tolvex::platform
