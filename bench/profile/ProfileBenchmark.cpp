// Load and save of a large sysconfig.ini through the INI store, against
// copying the same file the way a save replaces it (read, write a temporary
// file, fsync, rename) as the floor. Sizes of 1, 5 and 10 MB show whether the
// cost grows with the size alone.
#include "platform/files/posix/FileReplace.h"
#include "formats/ini/IniDocument.h"
#include "settings/IniStore.h"
#include "settings/Texts.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSectionBytes = 100;

// `sections` one-entry sections of 100 bytes each; the six sections of the
// store are spread among them, so that every lookup has to pass others.
std::string MakeFile(int sections) {
    const std::array<std::pair<std::string_view, std::string_view>, 6> store{{
        {tolvex::text::kSectionServer, "server"},
        {tolvex::text::kSectionDatabase, "data"},
        {tolvex::text::kSectionLogin, "user"},
        {tolvex::text::kSectionPassword, "password"},
        {tolvex::text::kSectionReport, "report"},
        {tolvex::text::kSectionLogUser, "loguser"},
    }};
    std::string file;
    file.reserve(static_cast<std::size_t>(sections) * kSectionBytes);
    char header[32];
    for (int i = 0; i < sections; ++i) {
        const int slot = i / (sections / 6 + 1);
        if (i % (sections / 6 + 1) == sections / 12 && slot < 6) {
            file += "[" + std::string(store[slot].first) + "]\r\n" + std::string(store[slot].second) + "=old\r\n";
        }
        std::snprintf(header, sizeof header, "[section%06d]\r\n", i);
        file += header;
        file += "key=";
        file.append(kSectionBytes - 17 - 4 - 2, 'v');
        file += "\r\n";
    }
    return file;
}

void LoadAndSave(benchmark::State& state) {
    tolvex::test::TempFolder folder;
    const std::string file = MakeFile(static_cast<int>(state.range(0)));
    tolvex::test::WriteBytes(folder.path() / "sysconfig.ini", file);
    const tolvex::test::ScopedEnv systemDir("TOLVEX_SYSTEM_DIR", folder.path().string());
    // Alternate the values so that every save changes the file.
    const tolvex::ConnectionSettings values[2] = {{"srv-a", "db-a", "sa", "pw-a", "c:\\a"},
                                                  {"srv-b", "db-b", "sa", "pw-b", "c:\\b"}};
    int turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvex::LoadFromIniFile());
        tolvex::SaveToIniFile(values[turn ^= 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.SetComplexityN(static_cast<int64_t>(file.size()));
}

void CopyFloor(benchmark::State& state) {
    tolvex::test::TempFolder folder;
    const std::string file = MakeFile(static_cast<int>(state.range(0)));
    const std::string path = (folder.path() / "sysconfig.ini").string();
    tolvex::test::WriteBytes(path, file);
    for (auto _ : state) {
        tolvex::platform::posix::LockedFile locked(path);
        const auto bytes = locked.Read();
        locked.Replace(*bytes, 0640);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.SetComplexityN(static_cast<int64_t>(file.size()));
}

// The engine alone, without the disk: one parse for the reads, one for the
// writes.
void EngineOnly(benchmark::State& state) {
    const std::string file = MakeFile(static_cast<int>(state.range(0)));
    const std::vector<tolvex::formats::IniWrite> writes = {
        {std::string(tolvex::text::kSectionServer), "server", "srv"},
        {std::string(tolvex::text::kSectionDatabase), "data", "db"},
        {std::string(tolvex::text::kSectionLogin), "user", "sa"},
        {std::string(tolvex::text::kSectionPassword), "password", "pw"},
        {std::string(tolvex::text::kSectionReport), "report", ""},
        {std::string(tolvex::text::kSectionLogUser), "loguser", "test"},
    };
    for (auto _ : state) {
        const tolvex::formats::IniReader reader(file);
        for (const auto& write : writes) benchmark::DoNotOptimize(reader.Find(write.section, write.key));
        benchmark::DoNotOptimize(tolvex::formats::ApplyIniWrites(file, writes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.SetComplexityN(static_cast<int64_t>(file.size()));
}

// 10,000, 50,000 and 100,000 sections: 1, 5 and 10 MB.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}
BENCHMARK(LoadAndSave)->Apply(Sizes)->UseRealTime();
BENCHMARK(CopyFloor)->Apply(Sizes)->UseRealTime();
BENCHMARK(EngineOnly)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
