// Parsing and serialising a hive of many keys (the text engine alone), and
// one save of six values through the accessor, with its file replacement.
// Parsing a hive full of key deletions shows its growth with the count of
// deletions: each must cost what it removes, not a pass over the hive.
// The shapes a crafted file may take (many values under one key, names set
// again and again, one value over many continuation lines, deep paths, a
// path far deeper than the registry allows) must each cost time in
// proportion to the file, as must a load and a save of a hive that large.
#include "platform/registry/RegistryKey.h"
#include "formats/reg/Hive.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace tolvex::platform;
using namespace tolvex::formats;

// `keys` keys four levels deep, each with a string, a GBK string, a dword
// and 64 bytes of binary.
std::string LargeHiveText(int keys) {
    Hive hive;
    for (int i = 0; i < keys; ++i) {
        HiveKey& key = hive.AddKey("Software\\Vendor" + std::to_string(i % 10) + "\\App" + std::to_string(i % 100) +
                                   "\\Key" + std::to_string(i));
        key.SetValue("name", kRegSz, "value " + std::to_string(i) + '\0');
        key.SetValue("\xB1\xA8\xB1\xED", kRegSz, std::string("D:\\\xB1\xA8\xB1\xED\\") + '\0');
        key.SetValue("count", kRegDword, std::string(4, '\x01'));
        key.SetValue("blob", kRegBinary, std::string(64, '\x5A'));
    }
    return SerialiseHive(hive);
}

// 20,000, 40,000 and 80,000 lines of a shape; deep paths by the hundred.
void Lines(benchmark::internal::Benchmark* b) {
    b->Arg(20000)->Arg(40000)->Arg(80000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}
void Paths(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(200)->Arg(400)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

void BM_ParseHive(benchmark::State& state) {
    const std::string text = LargeHiveText(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ParseHive(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseHive)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// `deletions` key deletion lines between as many new keys, each with a
// value: every other one removes the key just written through its parent,
// the others name keys that never existed, in another case. Half the keys
// are left, so the hive grows as the deletions go on.
std::string DeletionHiveText(int deletions) {
    std::string text = "REGEDIT4\r\n";
    for (int i = 0; i < deletions; ++i) {
        const std::string n = std::to_string(i);
        text += "\r\n[HKEY_CURRENT_USER\\Software\\Vendor\\Key" + n + "\\Sub]\r\n\"name\"=\"value " + n + "\"\r\n";
        text += i % 2 == 0 ? "\r\n[-HKEY_CURRENT_USER\\Software\\Vendor\\Key" + n + "]\r\n"
                           : "\r\n[-HKEY_CURRENT_USER\\SOFTWARE\\Other\\Key" + n + "]\r\n";
    }
    return text;
}

void BM_ParseHiveDeletions(benchmark::State& state) {
    const std::string text = DeletionHiveText(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ParseHive(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseHiveDeletions)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Each shape as a text of about `n` lines (for the deep paths, `n` keys of
// the deepest path the registry allows, each with a new name at the top).
std::string ValuesUnderOneKey(int n) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n";
    for (int i = 0; i < n; ++i) text += "\"v" + std::to_string(i) + "\"=\"value " + std::to_string(i) + "\"\r\n";
    return text;
}

// 64 names set in turn, in changing case, every third line removing one.
std::string RepeatedNames(int n) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n";
    for (int i = 0; i < n; ++i) {
        const std::string name = (i % 2 ? "Name" : "NAME") + std::to_string(i % 64);
        text += "\"" + name + (i % 3 == 2 ? "\"=-\r\n" : "\"=\"value " + std::to_string(i) + "\"\r\n");
    }
    return text;
}

// One binary value of 25 bytes a line.
std::string ContinuationLines(int n) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"blob\"=hex:\\\r\n";
    for (int i = 0; i < n; ++i) {
        text += " ";
        for (int b = 0; b < 25; ++b) text += "5a,";
        text += i + 1 < n ? "\\\r\n" : "00\r\n";
    }
    return text;
}

std::string DeepPaths(int n) {
    std::string below;
    for (std::size_t level = 1; level < kMaxKeyDepth; ++level) below += "\\L";
    std::string text = "REGEDIT4\r\n";
    for (int i = 0; i < n; ++i)
        text += "\r\n[HKEY_CURRENT_USER\\K" + std::to_string(i) + below + "]\r\n\"v\"=\"1\"\r\n";
    return text;
}

// One key line of `n` levels: the registry refuses such a path, so reading
// it may stop at the first level too many.
std::string MillionLevels(int n) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER";
    for (int i = 0; i < n; ++i) text += "\\a";
    return text + "]\r\n\"v\"=\"1\"\r\n";
}

template <std::string (*Shape)(int)>
void BM_ParseShape(benchmark::State& state) {
    const std::string text = Shape(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ParseHive(text));
        } catch (const HiveSyntaxError&) {}
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseShape<ValuesUnderOneKey>)->Apply(Lines);
BENCHMARK(BM_ParseShape<RepeatedNames>)->Apply(Lines);
BENCHMARK(BM_ParseShape<ContinuationLines>)->Apply(Lines);
BENCHMARK(BM_ParseShape<DeepPaths>)->Apply(Paths);
BENCHMARK(BM_ParseShape<MillionLevels>)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SerialiseHive(benchmark::State& state) {
    const Hive hive = ParseHive(LargeHiveText(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(SerialiseHive(hive));
}
BENCHMARK(BM_SerialiseHive)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the store's save does: open (creating), six writes, close.
void BM_SaveCycle(benchmark::State& state) {
    const tolvex::test::TempFolder folder;
    const tolvex::test::ScopedEnv configHome("XDG_CONFIG_HOME", folder.path().string());
    for (auto _ : state) {
        RegistryKey registry;
        registry.OpenKey("\\Software\\Tolvex", true);
        for (const char* name : {"server", "dbname", "login", "pass", "report", "loguser"}) {
            registry.WriteString(name, "value");
        }
        registry.CloseKey();
    }
}
BENCHMARK(BM_SaveCycle)->Unit(benchmark::kMillisecond);

// The hive file under `folder` as XDG_CONFIG_HOME, already private, so that
// loading it says nothing about its modes.
void WritePrivateHive(const tolvex::test::TempFolder& folder, const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path hive = folder.path() / "tolvex";
    fs::create_directories(hive);
    fs::permissions(hive, fs::perms::owner_all);
    tolvex::test::WriteBytes(hive / "HKEY_CURRENT_USER.reg", text);
    fs::permissions(hive / "HKEY_CURRENT_USER.reg", fs::perms::owner_read | fs::perms::owner_write);
}

// The start-up's load and a save over a hive file of `n` values under the
// program's own key.
void BM_LoadLargeHive(benchmark::State& state) {
    const tolvex::test::TempFolder folder;
    const tolvex::test::ScopedEnv configHome("XDG_CONFIG_HOME", folder.path().string());
    WritePrivateHive(folder, ValuesUnderOneKey(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        RegistryKey registry;
        registry.OpenKey("\\Software\\Tolvex", true);
        for (const char* name : {"server", "dbname", "login", "pass", "report"})
            benchmark::DoNotOptimize(registry.ReadString(name));
        registry.CloseKey();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadLargeHive)->Apply(Lines);

void BM_SaveIntoLargeHive(benchmark::State& state) {
    const tolvex::test::TempFolder folder;
    const tolvex::test::ScopedEnv configHome("XDG_CONFIG_HOME", folder.path().string());
    WritePrivateHive(folder, ValuesUnderOneKey(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        RegistryKey registry;
        registry.OpenKey("\\Software\\Tolvex", true);
        for (const char* name : {"server", "dbname", "login", "pass", "report", "loguser"})
            registry.WriteString(name, "value");
        registry.CloseKey();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveIntoLargeHive)->Apply(Lines);

} // namespace
