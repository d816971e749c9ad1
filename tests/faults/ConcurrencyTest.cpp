// Several processes saving into the same store at once, each also writing
// entries of its own through the platform layer, while this process keeps
// loading: no writer's entries and none of other programs get lost, a load
// never sees a mixture of two saves, and the file ends up holding one
// writer's last complete set.
#include "Processes.h"
#include "StoreFiles.h"

#include "formats/ini/IniDocument.h"
#include "formats/reg/Hive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <memory>
#include <thread>

namespace tolvex::faults {
namespace {

constexpr int kWriters = 4;
constexpr long kRounds = 25;
constexpr auto kDeadline = std::chrono::seconds(150);

ConnectionSettings Load(Store store) { return store == Store::Ini ? LoadFromIniFile() : LoadFromRegistry(); }

// The writer's own entries and the six, as the last round leaves them.
void CheckFinalFile(Store store, const std::string& bytes) {
    const std::string last = std::to_string(kRounds - 1);
    ConnectionSettings six;
    if (store == Store::Ini) {
        const formats::IniReader file(bytes);
        for (int writer = 1; writer <= kWriters; ++writer) {
            const std::string own = "writer" + std::to_string(writer);
            EXPECT_EQ(file.Find(own, "round"), last) << own << "'s own section";
            EXPECT_EQ(file.Find(text::kSectionServer, own), last) << own << "'s key in the server's section";
        }
        EXPECT_EQ(file.Find(text::kSectionLogUser, "loguser"), "test");
        six = {file.Find(text::kSectionServer, "server").value_or(""),
               file.Find(text::kSectionDatabase, "data").value_or(""),
               file.Find(text::kSectionLogin, "user").value_or(""),
               file.Find(text::kSectionPassword, "password").value_or(""),
               file.Find(text::kSectionReport, "report").value_or("")};
    } else {
        const formats::Hive hive = formats::ParseHive(bytes);
        const formats::HiveKey* key = hive.FindKey(kRegistryKey);
        ASSERT_NE(key, nullptr);
        for (int writer = 1; writer <= kWriters; ++writer) {
            const std::string own = "writer" + std::to_string(writer);
            const formats::HiveKey* ownKey = hive.FindKey("Software\\Writer" + std::to_string(writer));
            ASSERT_NE(ownKey, nullptr) << own << "'s own key";
            ASSERT_NE(ownKey->FindValue("round"), nullptr);
            EXPECT_EQ(ownKey->FindValue("round")->data, last + '\0') << own << "'s own key";
            ASSERT_NE(key->FindValue(own), nullptr) << own << "'s value in \\Software\\Tolvex";
            EXPECT_EQ(key->FindValue(own)->data, last + '\0') << own << "'s value in \\Software\\Tolvex";
        }
        ASSERT_NE(key->FindValue("loguser"), nullptr);
        EXPECT_EQ(key->FindValue("loguser")->data, std::string("test") + '\0');
        six = RegistryValues(*key);
    }
    const std::optional<SetId> set = Identify(six);
    ASSERT_TRUE(set) << "the six entries are not one complete set";
    EXPECT_NE(set->writer, 0);
    EXPECT_EQ(set->round, kRounds - 1) << "the file holds " << ToText(*set) << ", not a writer's last save";
}

class Concurrency : public ::testing::TestWithParam<Store> {};

TEST_P(Concurrency, WritersAtOnceLoseNothingAndLeaveOneCompleteSet) {
    const Store store = GetParam();
    test::TempFolder root;
    StoreFiles files(store, root.path());
    files.Seed(100);

    std::vector<std::unique_ptr<Child>> writers;
    for (int writer = 1; writer <= kWriters; ++writer) {
        writers.push_back(std::make_unique<Child>(std::vector<std::string>{
            TOLVEX_FAULTS_SAVER, "rounds", Name(store), std::to_string(writer), std::to_string(kRounds)}));
    }

    // Load while they save: every load is one complete set.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    int loads = 0;
    int running = kWriters;
    std::vector<int> codes(kWriters, 0);
    std::vector<bool> ended(kWriters, false);
    while (running > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writers did not finish in time";
        const ConnectionSettings loaded = Load(store);
        ++loads;
        EXPECT_TRUE(Identify(loaded)) << "load " << loads << " gave values of no single save: " << loaded.Server;
        for (int i = 0; i < kWriters; ++i) {
            if (!ended[i] && writers[i]->Ended(codes[i])) {
                ended[i] = true;
                --running;
            }
        }
    }
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(codes[i], 0) << "writer " << i + 1 << " failed";

    const std::string bytes = test::ReadBytes(files.File());
    EXPECT_EQ(files.ForeignChanges(bytes), "");
    CheckFinalFile(store, bytes);
    EXPECT_TRUE(files.Others().empty()) << "a file was left beside the store";
    std::cout << Name(store) << ": " << kWriters << " writers x " << kRounds << " rounds, " << loads
              << " loads meanwhile\n";
}

// Two folders that each hold a link to the store's one file: savers that go
// through different links must still take turns, and none may take another's
// temporary file for a leftover.
TEST_P(Concurrency, WritersThroughTwoLinksToOneFileLoseNothing) {
    const Store store = GetParam();
    test::TempFolder root;
    StoreFiles files(store, root.path());
    files.Seed(100);

    const char* variable = store == Store::Ini ? "TOLVEX_SYSTEM_DIR" : "XDG_CONFIG_HOME";
    std::vector<std::string> ways;
    for (const char* name : {"link-a", "link-b"}) {
        const std::filesystem::path base = root.path() / name;
        const std::filesystem::path folder = store == Store::Ini ? base : base / "tolvex";
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(files.File(), folder / files.File().filename());
        ways.push_back(base.string());
    }

    std::vector<std::unique_ptr<Child>> writers;
    for (int writer = 1; writer <= kWriters; ++writer) {
        // The child takes the environment as it is when it starts.
        test::ScopedEnv way(variable, ways[writer % 2]);
        writers.push_back(std::make_unique<Child>(std::vector<std::string>{
            TOLVEX_FAULTS_SAVER, "rounds", Name(store), std::to_string(writer), std::to_string(kRounds)}));
    }
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (int i = 0; i < kWriters; ++i) {
        int code = -1;
        while (!writers[i]->Ended(code)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writers did not finish in time";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(code, 0) << "writer " << i + 1 << " failed";
    }

    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(files.File())));
    const std::string bytes = test::ReadBytes(files.File());
    EXPECT_EQ(files.ForeignChanges(bytes), "");
    CheckFinalFile(store, bytes);
    EXPECT_TRUE(files.Others().empty()) << "a file was left beside the store";
}

INSTANTIATE_TEST_SUITE_P(Stores, Concurrency, ::testing::Values(Store::Ini, Store::Registry),
                         [](const auto& info) { return std::string(Name(info.param)); });

} // namespace
} // namespace tolvex::faults
