// The registry layer over a crafted hive file: the input's bytes become
// HKEY_CURRENT_USER.reg in a private folder, and the accessor reads it as
// the program does. Against the independent model of the text:
// - a file the model refuses makes OpenKey raise Error naming that line,
//   and the file stays as it was;
// - every key the model holds, whose path the accessor can name, opens;
//   each of its values reads as the registry would give it: REG_SZ and
//   REG_EXPAND_SZ up to the first NUL, no data as "", any other type with
//   data refused with Error; a name the key lacks reads as "";
// - a string written to one of those keys lands with CloseKey: the file then
//   means what it meant before plus that value.
//
// Input: the name and text of the write, each ended by a backslash and one
// other byte (a doubled backslash is a backslash of the value), then the
// file's bytes.
#include "Error.h"
#include "HiveMatchesModel.h"
#include "models/HiveModel.h"
#include "platform/codepage/TextRules.h"
#include "platform/registry/RegistryKey.h"
#include "formats/reg/Hive.h"
#include "platform/registry/posix/HiveFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using tolvex::model::ReadRegText;
using tolvex::model::RegModel;
using tolvex::platform::RegistryKey;
namespace posix = tolvex::platform::posix;

namespace {

constexpr const char* kTarget = "fuzz_registry_key";

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) { tolvex::fuzz::Fail(kTarget, what, detail); }

std::string gFolder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
}

// The hive file, in a folder of this process's own, made once and removed
// when the run ends.
const std::string& HiveFile() {
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "fuzz_registry_key.XXXXXX").string();
        if (!mkdtemp(folder.data())) Fail("no temporary folder");
        gFolder = folder;
        std::atexit(RemoveFolder);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        const std::string file = posix::HiveFilePath();
        if (mkdir((folder + "/tolvex").c_str(), 0700) != 0) Fail("no hive folder");
        return file;
    }();
    return path;
}

void Store(const std::string& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0) {
        Fail("cannot write the hive file");
    }
}

std::string Load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same keys, spelt alike, with the same values in the same order. The
// order of the keys is the file's (a write puts them in export order), not
// part of what the registry holds.
bool SameModels(const RegModel& a, RegModel b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (const auto& x : a.keys) {
        const tolvex::model::RegKey* found = b.Find(x.path);
        if (!found) return false;
        const auto& y = *found;
        if (x.path != y.path || x.values.size() != y.values.size()) return false;
        for (std::size_t v = 0; v < x.values.size(); ++v) {
            if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
                x.values[v].data != y.values[v].data) {
                return false;
            }
        }
    }
    return true;
}

// What ReadString gives for `name` in `key`, by the registry's rules; none
// for a refusal.
std::optional<std::string> Expected(const tolvex::model::RegKey& key, const std::string& name) {
    for (const auto& value : key.values) {
        if (!tolvex::platform::SameName(value.name, name)) continue;
        if (value.data.empty()) return std::string();
        if (value.type != tolvex::platform::kRegSz && value.type != tolvex::platform::kRegExpandSz) return std::nullopt;
        return value.data.substr(0, value.data.find('\0'));
    }
    return std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& file = HiveFile();
    FuzzedDataProvider input(data, size);
    const std::string writeName = input.ConsumeRandomLengthString(32);
    const std::string writeText = input.ConsumeRandomLengthString(64);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    // The model reads texts of the code page; UTF-16 files are fuzz_hive's.
    if (bytes.starts_with("\xFF\xFE")) return 0;
    Store(file, bytes);
    const auto text = ReadRegText(bytes);

    if (!text.model) {
        RegistryKey key;
        try {
            (void)key.OpenKey("", false);
        } catch (const tolvex::Error& error) {
            // "... (<file>, 第 <line> 行)" in the code page.
            const std::string line = "\xB5\xDA " + std::to_string(text.badLine) + " \xD0\xD0)";
            if (!std::string(error.what()).ends_with(line))
                Fail("the refusal names another line than the model", error.what());
            if (Load(file) != bytes) Fail("a hive file that cannot be read was changed");
            return 0;
        }
        Fail("a hive file the model refuses was opened", "model: line " + std::to_string(text.badLine));
    }

    const RegModel& model = *text.model;
    const tolvex::model::RegKey* written = nullptr; // the first key the accessor can name
    for (const auto& expected : model.keys) {
        if (!tolvex::formats::NormaliseKeyPath(expected.path)) continue;
        RegistryKey key;
        if (!key.OpenKey(expected.path, false)) Fail("a key of the file does not open", expected.path);
        if (!written) written = &expected;
        std::vector<std::string> names{writeName};
        for (const auto& value : expected.values) names.push_back(value.name);
        for (const auto& name : names) {
            const auto want = Expected(expected, name);
            try {
                const std::string got = key.ReadString(name);
                if (!want) Fail("a value of another type than a string was read", expected.path + " / " + name);
                if (got != *want)
                    Fail("a value reads differently from what the file holds", expected.path + " / " + name);
            } catch (const tolvex::Error& error) {
                if (want) Fail("a value that reads as a string was refused", expected.path + " / " + name);
            }
        }
        key.CloseKey();
    }

    if (!written || !tolvex::formats::IsWritableName(writeName)) return 0;
    {
        RegistryKey key;
        if (!key.OpenKey(written->path, false)) Fail("a key of the file does not open", written->path);
        key.WriteString(writeName, writeText);
        if (key.ReadString(writeName) != writeText.substr(0, writeText.find('\0'))) {
            Fail("a value just written reads differently", writeName);
        }
        key.CloseKey();
    }
    RegModel after = model;
    RegModel::Set(*after.Find(written->path), writeName, tolvex::platform::kRegSz, writeText + '\0');
    const auto now = ReadRegText(Load(file));
    if (!now.model) Fail("the file written cannot be read", Load(file));
    if (!SameModels(*now.model, after)) {
        Fail("after a write the file means something else than before plus the value",
             "now:\n" + tolvex::fuzz::Describe(*now.model) + "expected:\n" + tolvex::fuzz::Describe(after));
    }
    return 0;
}
