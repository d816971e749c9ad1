// The two format engines against Windows' own functions, on every file of
// the fuzz corpora: each profile file read through GetPrivateProfileStringA
// and through IniReader, each registry file the engine reads whole imported
// with reg.exe and read back with RegQueryValueExA. A difference fails the
// test unless a row of WineDifferences.h accounts for it as one of Wine's
// own; the files the registry engine refuses (the registry editor would
// import them only in part) are counted, not imported.
//
//   test_windows_formats_compare PROFILE_CORPUS HIVE_CORPUS
//
// Runs in a Wine prefix of its own: the registry files name keys of
// HKEY_CURRENT_USER as they are, deletions included.
#include "WineDifferences.h"
#include "formats/ini/IniDocument.h"
#include "formats/reg/Hive.h"
#include "platform/codepage/TextRules.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace formats = tolvex::formats;
using tolvex::windows_tests::Difference;
using tolvex::windows_tests::kKnownWineDifferences;

std::filesystem::path gProfileCorpus;
std::filesystem::path gHiveCorpus;

// A Unix path as Wine's drive Z: shows it.
std::filesystem::path FromHost(std::string path) {
    if (!path.empty() && path.front() == '/') path.insert(0, "Z:");
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string TempFolder() {
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return {};
    return folder;
}

std::string Visible(std::string_view bytes) {
    std::string shown;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

void Quote(std::ostringstream& out, bool found, std::string_view text) {
    if (found) {
        out << '"' << Visible(text) << '"';
    } else {
        out << "(nothing)";
    }
}

// Whether a respelled file accounts for a difference (see WineDifferences.h).
using Explains = std::function<bool(std::string_view respelled)>;
// Whether the engine reading the text as Wine turns it gives the system's answer.
using ExplainsTurned = std::function<bool(std::string (*turn)(std::string_view))>;

// The kind of the row that accounts for a difference by respelling the
// file, or of all respelling rows together ("a + b") when no one row does,
// or of the row whose turning of the text does.
std::optional<std::string> RespelledKind(bool profile, std::string_view file, const Explains& explains,
                                         const ExplainsTurned& explainsTurned = {}) {
    std::string all(file);
    std::string kinds;
    int applied = 0;
    for (const auto& row : kKnownWineDifferences) {
        if (row.profile != profile) continue;
        if (row.asWineTurnsIt && explainsTurned && row.asWineTurnsIt(file) != file && explainsTurned(row.asWineTurnsIt))
            return std::string(row.kind);
        if (!row.respell) continue;
        const std::string respelled = row.respell(file);
        if (respelled != file && explains(respelled)) return std::string(row.kind);
        std::string next = row.respell(all);
        if (next != all) {
            all = std::move(next);
            kinds += (applied++ ? " + " : "") + std::string(row.kind);
        }
    }
    if (applied > 1 && explains(all)) return kinds;
    return std::nullopt;
}

// The kind of the row whose test recognises the difference.
std::optional<std::string> MatchedKind(const Difference& difference) {
    for (const auto& row : kKnownWineDifferences) {
        if (row.profile == difference.profile && row.matches && row.matches(difference)) return std::string(row.kind);
    }
    return std::nullopt;
}

// Differences by kind, and the failures: those no row accounts for.
struct Tally {
    std::size_t files = 0;
    std::size_t reads = 0;
    std::map<std::string, std::size_t> known;
    std::vector<std::string> failures;

    void Count(const std::string& kind, std::size_t n = 1) { known[kind] += n; }

    void Fail(const std::filesystem::path& file, const Difference& difference) {
        std::ostringstream message;
        message << file.filename().string() << ": " << Visible(difference.where) << ": engine ";
        Quote(message, difference.engineFound, difference.engine);
        message << ", system ";
        Quote(message, difference.systemFound, difference.system);
        failures.push_back(message.str());
    }

    void Report(const char* what) const {
        std::size_t explained = 0;
        for (const auto& [kind, count] : known) explained += count;
        std::printf("%s: %zu files, %zu reads, %zu known Wine differences, %zu other differences\n", what, files, reads,
                    explained, failures.size());
        for (const auto& [kind, count] : known) std::printf("  %s: %zu\n", kind.c_str(), count);
        for (const auto& failure : failures) ADD_FAILURE() << failure;
    }
};

// ------------------------------------------------------------ profile files

// A fuzz_profile input is five values, each ended by a backslash and one
// other byte (a doubled backslash is a backslash of the value), then the
// file's bytes: the file is what is left after the five.
std::string_view ProfileFileOf(std::string_view input) {
    for (int value = 0; value < 5 && !input.empty(); ++value) {
        while (!input.empty()) {
            const char c = input.front();
            input.remove_prefix(1);
            if (c != '\\' || input.empty()) continue;
            const char next = input.front();
            input.remove_prefix(1);
            if (next != '\\') break;
        }
    }
    return input;
}

template <typename C>
bool IsBlank(C c) {
    return c == C(' ') || c == C('\t') || c == C('\v');
}

template <typename C>
std::basic_string_view<C> TrimBlanks(std::basic_string_view<C> s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsUtf16(std::string_view file) { return file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE'; }

std::wstring Units(std::string_view file) {
    std::wstring units;
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        units +=
            static_cast<wchar_t>(static_cast<unsigned char>(file[i]) | static_cast<unsigned char>(file[i + 1]) << 8);
    }
    return units;
}

// A name as the A functions can ask for it: nothing when it holds a NUL (a
// C string ends there) or, in a UTF-16 file, a character the code page
// lacks (it would be asked for as '?').
std::optional<std::string> AsAnsi(std::string_view name) {
    if (name.find('\0') != name.npos) return std::nullopt;
    return std::string(name);
}
std::optional<std::string> AsAnsi(std::wstring_view name) {
    if (name.find(L'\0') != name.npos) return std::nullopt;
    if (name.empty()) return std::string();
    BOOL lost = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0, nullptr, &lost);
    if (lost || size <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()), text.data(), size,
                        nullptr, &lost);
    return text;
}

// Every section and key name the file's lines spell, each pair once, read
// by the profile rules: what both readers are asked for.
template <typename C>
std::vector<std::pair<std::string, std::string>> ProfileNames(std::basic_string_view<C> text) {
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::pair<std::string, std::string>> names;
    std::optional<std::string> section;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != C('\r') && text[end] != C('\n')) ++end;
        const auto line = TrimBlanks(text.substr(start, end - start));
        if (!line.empty() && line.front() == C('[')) {
            std::size_t close = 1;
            while (close < line.size() && line[close] != C(']')) {
                if constexpr (sizeof(C) == 1) {
                    close += tolvex::platform::GbkCharLength(line, close);
                } else {
                    ++close;
                }
            }
            section = AsAnsi(TrimBlanks(line.substr(1, std::min(close, line.size()) - 1)));
        } else if (section && !line.empty() && line.front() != C(';') && line.find(C('=')) != line.npos) {
            const auto key = AsAnsi(TrimBlanks(line.substr(0, line.find(C('=')))));
            if (key && seen.insert({*section, *key}).second) names.emplace_back(*section, *key);
        }
        if (end >= text.size()) break;
        start = end + ((text[end] == C('\r') && end + 1 < text.size() && text[end + 1] == C('\n')) ? 2 : 1);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> FileProfileNames(std::string_view file) {
    if (!IsUtf16(file)) return ProfileNames(file);
    const std::wstring units = Units(file);
    return ProfileNames(std::wstring_view(units));
}

const std::string kDefault = "\x01"
                             "default";

// GetPrivateProfileStringA's answer, or nothing when it gave the default.
std::optional<std::string> SystemRead(const std::string& path, const std::string& section, const std::string& key) {
    std::vector<char> buffer(formats::kMaxValueBytes + 1);
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), kDefault.c_str(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), path.c_str());
    std::string value(buffer.data(), length);
    if (value == kDefault) return std::nullopt;
    return value;
}

TEST(FormatsAgainstWindows, ProfileFilesReadAsGetPrivateProfileStringA) {
    ASSERT_FALSE(gProfileCorpus.empty()) << "no profile corpus given";
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    Tally tally;
    int respellings = 0;
    for (const auto& input : CorpusFiles(gProfileCorpus)) {
        const std::string bytes = ReadBytes(input);
        const std::string_view file = ProfileFileOf(bytes);
        // A file of its own name each: Wine keeps a parsed profile by name.
        const std::string path = folder + "profile-" + input.filename().string() + ".ini";
        WriteBytes(path, file);
        const formats::IniReader reader{std::string(file)};
        ++tally.files;
        for (const auto& [section, key] : FileProfileNames(file)) {
            ++tally.reads;
            const std::optional<std::string> system = SystemRead(path, section, key);
            const std::optional<std::string> engine = reader.Find(section, key);
            if (engine == system) continue;
            const std::string where = section + "/" + key;
            const std::string engineText = engine.value_or("");
            const std::string systemText = system.value_or("");
            const Difference difference{
                true, file, where, section, engineText, systemText, engine.has_value(), system.has_value()};
            if (const auto kind = MatchedKind(difference)) {
                tally.Count(*kind);
                continue;
            }
            const Explains explains = [&](std::string_view respelled) {
                if (formats::IniReader(std::string(respelled)).Find(section, key) != engine) return false;
                const std::string again = folder + "respelled-" + std::to_string(++respellings) + ".ini";
                WriteBytes(again, respelled);
                const bool same = SystemRead(again, section, key) == engine;
                DeleteFileA(again.c_str());
                return same;
            };
            const ExplainsTurned explainsTurned = [&](std::string (*turn)(std::string_view)) {
                return formats::IniReader(turn(file)).Find(turn(section), turn(key)) == system;
            };
            if (const auto kind = RespelledKind(true, file, explains, explainsTurned)) {
                tally.Count(*kind);
            } else {
                tally.Fail(input, difference);
            }
        }
        DeleteFileA(path.c_str());
    }
    EXPECT_GT(tally.reads, 0u);
    tally.Report("profile");
}

// ----------------------------------------------------------- registry files

// A key path of the engine's, GBK, as the registry's own UTF-16 name. Keys
// are opened by it: Wine's RegOpenKeyExA does not find a key of two names
// of 255 characters that reg.exe has made, where RegOpenKeyExW does.
std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), units);
    return wide;
}

HKEY OpenKey(const std::string& path) {
    HKEY key = nullptr;
    const std::wstring wide = WidePath(path);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide.empty() ? nullptr : wide.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

bool KeyExists(const std::string& path) {
    HKEY key = OpenKey(path);
    if (key) RegCloseKey(key);
    return key != nullptr;
}

// The outermost key on the way to `path` that is not there yet: what an
// import of `path` creates, and deleting it afterwards removes.
std::optional<std::string> FirstMissing(const std::string& path) {
    std::size_t at = 0;
    while (at <= path.size() && !path.empty()) {
        const std::size_t end = std::min(path.find('\\', at), path.size());
        const std::string prefix = path.substr(0, end);
        if (!KeyExists(prefix)) return prefix;
        at = end + 1;
    }
    return std::nullopt;
}

// reg.exe's exit code for importing the file, or -1 when it did not start.
long RegImport(const std::string& path) {
    std::string command = "reg.exe import \"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

std::string TypedBytes(DWORD type, std::string_view data) {
    return "type " + std::to_string(type) + ": " + std::string(data);
}

// A difference of a registry file, its texts held.
struct RegistryDifference {
    std::string where;
    std::string engine;
    std::string system;
    bool engineFound = true;
    bool systemFound = true;

    Difference View(std::string_view file) const {
        return {false, file, where, {}, engine, system, engineFound, systemFound};
    }
};

// Imports the file (`path` gets its bytes) and reads back every key and
// value of the engine's `hive`; the keys the import made are deleted again.
std::vector<RegistryDifference> ImportAndCompare(const std::string& path, std::string_view file,
                                                 const formats::Hive& hive) {
    std::vector<RegistryDifference> differences;
    std::vector<std::string> created;
    std::set<std::string> fresh; // keys the import makes from nothing
    for (const formats::HiveKey& key : hive.Keys()) {
        const auto missing = FirstMissing(key.path);
        if (!missing) continue;
        fresh.insert(key.path);
        if (std::find(created.begin(), created.end(), *missing) == created.end()) created.push_back(*missing);
    }
    WriteBytes(path, file);
    const long code = RegImport(path);
    if (code != 0) differences.push_back({"reg import", "exit code 0", "exit code " + std::to_string(code)});
    for (const formats::HiveKey& key : hive.Keys()) {
        HKEY handle = OpenKey(key.path);
        if (!handle) {
            differences.push_back({"[" + key.path + "]", "key", "", true, false});
            continue;
        }
        for (const formats::HiveValue& value : key.values) {
            const std::string where = "[" + key.path + "] \"" + value.name + "\"";
            DWORD type = 0;
            DWORD size = 0;
            const LONG sized = RegQueryValueExA(handle, value.name.c_str(), nullptr, &type, nullptr, &size);
            std::string data(size, '\0');
            const LONG read = sized == ERROR_SUCCESS ? RegQueryValueExA(handle, value.name.c_str(), nullptr, &type,
                                                                        reinterpret_cast<BYTE*>(data.data()), &size)
                                                     : sized;
            data.resize(size);
            const std::string engine = TypedBytes(value.type, value.data);
            if (read != ERROR_SUCCESS) {
                differences.push_back({where, engine, "", true, false});
            } else if (type != value.type || data != value.data) {
                differences.push_back({where, engine, TypedBytes(type, data)});
            }
        }
        // A key the import made holds the engine's values and no others.
        DWORD values = 0;
        if (fresh.count(key.path) &&
            RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr) == ERROR_SUCCESS &&
            values != key.values.size()) {
            differences.push_back(
                {"[" + key.path + "] values", std::to_string(key.values.size()), std::to_string(values)});
        }
        RegCloseKey(handle);
    }
    for (const std::string& key : created) {
        const std::wstring wide = WidePath(key);
        RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
    }
    DeleteFileA(path.c_str());
    return differences;
}

// Two parses hold the same keys, values, types and data.
bool SameMeaning(const formats::Hive& a, const formats::Hive& b) {
    if (a.Keys().size() != b.Keys().size()) return false;
    for (std::size_t i = 0; i < a.Keys().size(); ++i) {
        const formats::HiveKey& x = a.Keys()[i];
        const formats::HiveKey& y = b.Keys()[i];
        if (x.path != y.path || x.values.size() != y.values.size()) return false;
        for (std::size_t j = 0; j < x.values.size(); ++j) {
            if (x.values[j].name != y.values[j].name || x.values[j].type != y.values[j].type ||
                x.values[j].data != y.values[j].data) {
                return false;
            }
        }
    }
    return true;
}

TEST(FormatsAgainstWindows, RegistryFilesImportAsRegExe) {
    ASSERT_FALSE(gHiveCorpus.empty()) << "no registry corpus given";
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    Tally tally;
    std::size_t refused = 0;
    for (const auto& input : CorpusFiles(gHiveCorpus)) {
        const std::string file = ReadBytes(input);
        formats::Hive hive;
        try {
            hive = formats::ParseHive(file);
        } catch (const formats::HiveSyntaxError&) {
            ++refused; // imported only in part, if at all: not compared
            continue;
        }
        ++tally.files;
        for (const formats::HiveKey& key : hive.Keys()) tally.reads += 1 + key.values.size();
        const std::string path = folder + "hive-" + input.filename().string() + ".reg";
        const std::vector<RegistryDifference> differences = ImportAndCompare(path, file, hive);
        if (differences.empty()) continue;
        // A respelling accounts for a file's differences when the import
        // of the respelled file has none left that a row's test does not
        // recognise; those that are left count as theirs.
        std::vector<std::string> left;
        const Explains explains = [&](std::string_view respelled) {
            left.clear();
            try {
                if (!SameMeaning(formats::ParseHive(respelled), hive)) return false;
            } catch (const formats::HiveSyntaxError&) {
                return false;
            }
            const std::string again = folder + "respelled-" + input.filename().string() + ".reg";
            for (const RegistryDifference& difference : ImportAndCompare(again, respelled, hive)) {
                const auto kind = MatchedKind(difference.View(respelled));
                if (!kind) return false;
                left.push_back(*kind);
            }
            return left.size() < differences.size();
        };
        if (const auto kind = RespelledKind(false, file, explains)) {
            tally.Count(*kind, differences.size() - left.size());
            for (const std::string& matched : left) tally.Count(matched);
            continue;
        }
        for (const RegistryDifference& difference : differences) {
            if (const auto kind = MatchedKind(difference.View(file))) {
                tally.Count(*kind);
            } else {
                tally.Fail(input, difference.View(file));
            }
        }
    }
    std::printf("registry: %zu files refused by the engine, not imported\n", refused);
    EXPECT_GT(tally.files, 0u);
    tally.Report("registry");
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROFILE_CORPUS HIVE_CORPUS\n", argv[0]);
        return 2;
    }
    gProfileCorpus = FromHost(argv[1]);
    gHiveCorpus = FromHost(argv[2]);
    return RUN_ALL_TESTS();
}
