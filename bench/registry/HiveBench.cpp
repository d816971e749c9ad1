// Parsing and serialising a hive of many keys (the text engine alone), and
// one save of six values through the accessor, with its file replacement.
// Parsing a hive full of key deletions shows its growth with the count of
// deletions: each must cost what it removes, not a pass over the hive.
#include "platform/registry/RegistryKey.h"
#include "platform/registry/posix/Hive.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tolvex::platform;
using namespace tolvex::platform::posix;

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
BENCHMARK(BM_ParseHiveDeletions)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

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

} // namespace
