// The INI store through the real profile-file layer, with the system
// directory pointed at a temporary folder: the shared cases, and what only
// this platform has (the variable that moves the system directory, blanks
// and blank lines kept as they were).
#include "ScratchFiles.h"

#include "stores/IniStoreCases.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

class LinuxIni {
public:
    LinuxIni() {
        fs::permissions(scratch_.path(), fs::perms(0755)); // for the unprivileged child
        fs::create_directory(systemDir_);
    }

    std::string Path() const { return systemDir_ + "/sysconfig.ini"; }
    std::optional<std::string> Raw() const { return Contents(Path()); }
    void Plant(const std::string& bytes) const { Put(Path(), bytes); }
    std::string MissingFolder() const { return scratch_ / "missing"; }

    // Root's folder and file, the save made as uid 65534; another user
    // finds the folder read-only.
    static constexpr bool kRefusalIsForWantOfRights = true;
    Outcome SaveRefused(const ConnectionSettings& settings) const {
        if (!IsRoot()) fs::permissions(systemDir_, fs::perms(0555));
        const ChildOutcome child = RunInChild([&] {
            if (const std::string failed = DropRootToNobody(); !failed.empty()) return Outcome::NotRun(failed).Encode();
            return Outcome::Of([&] { SaveToIniFile(settings); }).Encode();
        });
        if (!IsRoot()) fs::permissions(systemDir_, fs::perms(0755));
        return child.Ended() ? Outcome::Decode(child.text) : Outcome::NotRun("the child process failed");
    }

    const std::string& SystemDir() const { return systemDir_; }

private:
    TempFolder scratch_;
    std::string systemDir_ = scratch_ / "system";
    ScopedEnv systemDirVariable_{"TOLVEX_SYSTEM_DIR", systemDir_};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Linux, IniStoreCases, LinuxIni);

using ini_cases::Section;

TEST(LinuxIniStore, SystemDirectoryVariableNamingAMissingFolder) {
    LinuxIni store;
    const std::string missing = store.MissingFolder();
    ScopedEnv elsewhere("TOLVEX_SYSTEM_DIR", missing);
    EXPECT_EQ(LoadFromIniFile(), ConnectionSettings{});
    EXPECT_EQ(SysConfigPath(), missing + "/sysconfig.ini");
    const Outcome outcome = Outcome::Of([] { SaveToIniFile({"s", "d", "l", "p", "r"}); });
    EXPECT_EQ(outcome.text, "Unable to write to " + missing + "/sysconfig.ini");
    EXPECT_FALSE(fs::exists(missing));
}

// The store writes values untrimmed and our engine keeps their blanks in the
// file (Wine's profile functions drop them); a read trims them.
TEST(LinuxIniStore, ValuesAreWrittenUntrimmedAndReadBackTrimmed) {
    LinuxIni store;
    const ConnectionSettings settings{" srv01 ", ini_cases::kHost, "sa", " p=w;1 ", "\t"};
    SaveToIniFile(settings);
    EXPECT_EQ(store.Raw(), ini_cases::SavedFile(settings));
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{"srv01", ini_cases::kHost, "sa", "p=w;1", ""}));
}

// Our engine edits the file in place, blank lines and all, where Wine's
// profile functions write it anew without them.
TEST(LinuxIniStore, SaveKeepsTheBlankLinesOfTheFile) {
    LinuxIni store;
    const std::string head = "[Other]\r\nx=1\r\n\r\n";
    const std::string tail = "\r\n[Tail]\r\ny=2\r\n";
    store.Plant(head + Section(text::kSectionServer) + "server=old\r\n" + tail);
    SaveToIniFile({"one", "db1", "sa", "pw1", "c:\\r1"});
    const ConnectionSettings appended{"", "db1", "sa", "pw1", "c:\\r1"};
    const std::string saved = ini_cases::SavedFile(appended);
    EXPECT_EQ(store.Raw(), head + Section(text::kSectionServer) + "server=one\r\n" + tail +
                               saved.substr(saved.find(Section(text::kSectionDatabase))));
}

} // namespace
} // namespace tolvex::test
