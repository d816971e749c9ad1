// The INI store on the system's profile functions, in the system folder of
// the test run's own Wine prefix: the shared cases, where the file lies, and
// a refusal for want of rights.
#include "stores/IniStoreCases.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace tolvex::test {
namespace {

std::string SystemFolder() {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, length);
}

class WindowsIni {
public:
    WindowsIni() { DeleteFileA(path_.c_str()); }
    ~WindowsIni() { DeleteFileA(path_.c_str()); }

    std::string Path() const { return path_; }
    std::optional<std::string> Raw() const {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void Plant(const std::string& bytes) const { std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes; }
    std::string MissingFolder() const { return "C:\\no such folder"; }

    // Another program holds the file without sharing it: the system refuses
    // the write, though not for want of rights.
    static constexpr bool kRefusalIsForWantOfRights = false;
    Outcome SaveRefused(const ConnectionSettings& settings) const {
        const HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) return Outcome::NotRun("could not hold the file");
        const Outcome outcome = Outcome::Of([&] { SaveToIniFile(settings); });
        CloseHandle(held);
        return outcome;
    }

private:
    std::string path_ = SystemFolder() + "\\sysconfig.ini";
};

INSTANTIATE_TYPED_TEST_SUITE_P(Windows, IniStoreCases, WindowsIni);

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

TEST(WindowsIniStore, FileLiesInTheSystemDirectory) {
    const std::string system = SystemFolder();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(platform::SystemDirectory(), system);
    EXPECT_EQ(Lower(SysConfigPath()), "c:\\windows\\system32\\sysconfig.ini");
}

// The system answers "access denied" (here: a folder where the file should
// be): the save raises PermissionDenied, as a refused write does on Linux,
// with the same text; the cause names the file and the system's reason.
TEST(WindowsIniStore, AccessDeniedRaisesPermissionDeniedWithItsCause) {
    const WindowsIni store;
    ASSERT_TRUE(CreateDirectoryA(store.Path().c_str(), nullptr));
    const Outcome outcome = Outcome::Of([] { SaveToIniFile({"s", "d", "l", "p", "r"}); });
    RemoveDirectoryA(store.Path().c_str());
    EXPECT_EQ(outcome.text, "Unable to write to " + store.Path());
    EXPECT_TRUE(outcome.denied);
    EXPECT_GT(outcome.cause.size(), store.Path().size() + 2) << "no reason after the file: " << outcome.cause;
    EXPECT_EQ(outcome.cause.rfind(store.Path() + ": ", 0), 0u) << outcome.cause;
    EXPECT_EQ(outcome.cause.find_first_of("\r\n"), std::string::npos) << outcome.cause;
}

} // namespace
} // namespace tolvex::test
