// The registry store over the POSIX hive file: the shared cases, and what
// only the hive file has (its text, a file that cannot be parsed, processes
// saving at the same time, a configuration folder that cannot exist).
#include "registry/HiveTestSupport.h"
#include "stores/RegistryStoreCases.h"

#include "formats/reg/Hive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using formats::Hive;
using formats::HiveKey;
using formats::ParseHive;

// The hive file as the shared cases see it. They use this class to plant and read values without
// going through the store, to compare states and to set up refusals. It owns one temporary hive at
// a time.
class LinuxRegistry {
public:
    LinuxRegistry() { Reset(); }

    // An empty configuration folder: a refusal of the folder needs one, and
    // a save must leave nothing else in it.
    void Reset() {
        // Assigning alone would build the new hive while the old one still lives. The old one
        // would then restore XDG_CONFIG_HOME on its way out and undo the new setting.
        hive_.reset(); // the old one gives its environment back first
        hive_ = std::make_unique<UserHive>();
        // Makes the folder but no file, so a fresh fixture has no hive yet.
        fs::create_directories(hive_->Folder());
    }

    // Gives nothing when there is no file or no such key, and an empty list for a key without
    // values. The data are the raw bytes, with the closing NUL of a string if it has one.
    std::optional<std::vector<RawValue>> Values(const std::string& key) const {
        if (!fs::exists(hive_->File())) return std::nullopt;
        const Hive parsed = ParseHive(hive_->Read());
        const HiveKey* found = parsed.FindKey(key);
        if (!found) return std::nullopt;
        std::vector<RawValue> values;
        for (const auto& value : found->values) values.push_back({value.name, value.type, value.data});
        return values;
    }

    // Reads the hive, sets one value and writes the whole file back, starting from an empty hive
    // when there is none. The type and bytes are taken as given, so a case can plant data that the
    // store itself would not write.
    void Plant(const std::string& key, const RawValue& value) const {
        Hive hive = fs::exists(hive_->File()) ? ParseHive(hive_->Read()) : Hive();
        hive.AddKey(key).SetValue(value.name, value.type, value.data);
        hive_->Write(formats::SerialiseHive(hive));
    }

    // The folder's names (no temporary file left behind) and the hive's
    // bytes: a save that changes nothing does not rewrite a byte.
    std::string Snapshot() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(hive_->Folder())) names.push_back(entry.path().filename());
        // A folder is listed in no fixed order; without sorting, two snapshots of the same state
        // could differ.
        std::sort(names.begin(), names.end());
        std::string snapshot;
        for (const auto& name : names) snapshot += name + '\n';
        return snapshot + '\n' + hive_->Read();
    }

    // Goes into the `how` of a Refusal and tells Refused which of the two to block.
    enum { kFolder, kFile };
    std::vector<Refusal> Refusals() const {
        return {{"no hive, folder read-only", false, kFolder},
                {"hive with the key, folder read-only", true, kFolder},
                {"hive with the key, file read-only", true, kFile}};
    }

    // The step runs in a child that the file modes bind (uid 65534 for root).
    Outcome Refused(const Refusal& way, const std::function<Outcome()>& step) const {
        // kFile needs the hive file to be there already, because DenyWriting raises when it cannot
        // change the target.
        const auto undo = DenyWriting(hive_->root.path(), way.how == kFile ? hive_->File() : hive_->Folder());
        // The step's result is made in another process, so it travels back as text: encoded in the
        // child, decoded in the parent.
        const ChildOutcome child = RunInChild([&] {
            if (IsRoot() && !BecomeNobody()) return Outcome::NotRun("could not drop root's rights").Encode();
            return step().Encode();
        });
        // Done as soon as the child has ended and before its result is looked at, so the folder is
        // usable again whatever happened there.
        undo();
        // A child that crashed is reported as NotRun, which keeps it apart from an outcome of the
        // step itself.
        return child.Ended() ? Outcome::Decode(child.text) : Outcome::NotRun("the child process failed");
    }

    std::string Place() const { return hive_->Folder().string(); }

private:
    std::unique_ptr<UserHive> hive_;
};

// Runs each of the shared cases with LinuxRegistry as its fixture type.
INSTANTIATE_TYPED_TEST_SUITE_P(Linux, RegistryStoreCases, LinuxRegistry);

// The whole file after a first load: the heading and the program's key, without values.
const std::string kEmptyKey = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\r\n";

// Turns what a save raises into its message, so that a test can compare it as text.
std::string SaveError(const ConnectionSettings& settings) {
    return Outcome::Of([&] { SaveToRegistry(settings); }).text;
}

std::string LoadError() {
    return Outcome::Of([] { LoadFromRegistry(); }).text;
}

// What the registry editor exports: CRLF, escapes, GBK bytes as they are,
// values in the order they were first set. A file written by hand is read
// in meaning, saved in that form, and a second save leaves it byte for byte.
TEST(LinuxRegistryStore, TheHiveFileIsARegedit4ExportInWriteOrder) {
    UserHive hive;
    // Loading without a hive gives the default settings and still creates the key in the file. The
    // second load finds the key and must leave the bytes as they are.
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_EQ(hive.Read(), kEmptyKey);
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_EQ(hive.Read(), kEmptyKey);

    // 报表 in GBK; an empty report path stays a value with its NUL alone.
    const std::string reportPath = "D:\\\xB1\xA8\xB1\xED\\";
    // Spaces and tabs around each setting are removed before it is stored: "  srv01 \t" lands as
    // srv01. In the file a quote becomes \" and each backslash is doubled. "loguser" is written
    // with every save although no setting here supplies it.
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

    // Line ends without CR, a comment, no empty lines between most keys and a value of each kind.
    // In "gbk" the last character is the byte pair 81 5C, whose second byte looks like a
    // backslash. Taken as an escape, it would swallow the closing quote and leave the string open.
    const std::string before = "REGEDIT4\n"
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

    // The old text and the new file are both parsed and compared as hives, since the layout is
    // allowed to change and the content is not.
    const Hive was = ParseHive(before);
    const Hive now = ParseHive(hive.Read());
    // Equal counts, together with the lookups below, show that no key was lost and none was added.
    ASSERT_EQ(now.Keys().size(), was.Keys().size());
    for (const HiveKey& key : was.Keys()) {
        // The one key that the save changes; it is checked value by value further down.
        if (key.path == "Software\\Tolvex") continue;
        ASSERT_NE(now.FindKey(key.path), nullptr) << key.path;
        EXPECT_EQ(*now.FindKey(key.path), key);
    }
    const HiveKey* tolvex = now.FindKey("Software\\Tolvex");
    ASSERT_NE(tolvex, nullptr);
    using formats::HiveValue;
    // Values that were there keep their place and spelling, so "SERVER" stays second with new
    // data. "pass" changes from an expandable string to a plain one. The four that were missing
    // follow in the order they are written. "extra" is not the store's and stays, its dword 2a
    // held as the bytes 2A 00 00 00, lowest first.
    EXPECT_EQ(tolvex->values, (std::vector<HiveValue>{
                                  {"extra", platform::kRegDword, "\x2A\0\0\0"s},
                                  {"SERVER", platform::kRegSz, "srv\0"s},
                                  {"pass", platform::kRegSz, "pw\0"s},
                                  {"dbname", platform::kRegSz, "db\0"s},
                                  {"login", platform::kRegSz, "sa\0"s},
                                  {"report", platform::kRegSz, "\0"s},
                                  {"loguser", platform::kRegSz, "test\0"s},
                              }));

    const std::string once = hive.Read();
    // The first save already brought the file into the saved form, so the same settings again must
    // not change a byte.
    SaveToRegistry({"srv", "db", "sa", "pw", ""});
    EXPECT_EQ(hive.Read(), once);
}

TEST(LinuxRegistryStore, ConfigurationFolderThatCannotExistFailsTheSave) {
    // Under a regular file.
    TempFolder root;
    WriteBytes(root.path() / "file", "x");
    // "file" is a regular file, so no folder can be created beneath it, for root as little as for
    // others.
    ScopedEnv configHome("XDG_CONFIG_HOME", root / "file/config");
    // The load does not raise here but gives the defaults; the save with the same folder has to
    // fail, since its settings would be lost unnoticed.
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_EQ(SaveError({"a", "b", "c", "d", "e"}), "Failed to create key \\Software\\Tolvex");
    EXPECT_EQ(ReadBytes(root.path() / "file"), "x");
}

TEST(LinuxRegistryStore, UnparseableHiveIsAnErrorNamingFileAndLineAndIsLeftUntouched) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"REGEDIT5\r\n", 1},
        {"Windows Registry Editor Version 4.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n", 1},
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
        // An unreadable hive must not pass for an empty one: the load raises instead of giving
        // defaults, and the save raises the same message instead of starting a new file over the
        // old.
        EXPECT_EQ(LoadError(), expected);
        EXPECT_EQ(SaveError({"a", "b", "c", "d", "e"}), expected);
        EXPECT_EQ(hive.Read(), c.text);
    }
}

// Processes saving at the same time, each into its own key, and one through
// the store: every write of every one is in the hive at the end.
TEST(LinuxRegistryStore, ConcurrentSaversLoseNothing) {
    UserHive hive;
    constexpr int kWriters = 4;
    constexpr int kRounds = 20;
    std::vector<pid_t> children;
    // The bound is included, so five children run: 0 to 3 write through the accessor, each into
    // its own key, and number 4 uses the store.
    for (int writer = 0; writer <= kWriters; ++writer) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Failures are counted and handed over as the exit status, as an expectation failing
            // in a child would not reach the parent. The child leaves by _exit, so it does not run
            // the destructor of `hive`, which would remove the folder the others are still using.
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                const std::string n = std::to_string(round);
                try {
                    if (writer == kWriters) {
                        SaveToRegistry({"srv" + n, "db" + n, "sa" + n, "pw" + n, "r" + n});
                        continue;
                    }
                    platform::RegistryKey registry;
                    // Each round opens, writes and closes anew, so the children keep meeting at
                    // the file: 20 rounds, with the key opened and two values saved in each.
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
    // All children must have ended before the hive is read; otherwise late writes would look like
    // lost ones.
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Being ended by a signal counts as a failure too, not only a status other than 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const Hive parsed = ParseHive(hive.Read());
    for (int writer = 0; writer < kWriters; ++writer) {
        const HiveKey* key = parsed.FindKey("Software\\Tolvex\\Writer" + std::to_string(writer));
        ASSERT_NE(key, nullptr) << writer;
        // Two new names in each of 20 rounds make 40 values; a single lost save would show as a
        // smaller number.
        EXPECT_EQ(key->values.size(), 2u * kRounds) << writer;
    }
    // The store's child saves its rounds in order, so the settings of round 19 are the ones left.
    const std::string last = std::to_string(kRounds - 1);
    EXPECT_EQ(LoadFromRegistry(),
              (ConnectionSettings{"srv" + last, "db" + last, "sa" + last, "pw" + last, "r" + last}));
}

} // namespace
} // namespace tolvex::test
