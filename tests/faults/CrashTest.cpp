// A saver killed with SIGKILL at random moments, hundreds of times: after
// every kill the store's file is exactly the file of one complete save, the
// last one the saver finished or the one it was in, never a mixture or a torn
// file, and the entries of other programs are all there.
#include "Processes.h"
#include "StoreFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <thread>

namespace tolvex::faults {
namespace {

constexpr int kKills = 300;

class CrashSafety : public ::testing::TestWithParam<Store> {};

TEST_P(CrashSafety, AKilledSaverLeavesTheOldOrTheNewFileWhole) {
    test::TempFolder root;
    StoreFiles files(GetParam(), root.path());
    files.Seed(300); // some 40 KB: a save takes long enough to be caught in it
    // Files of someone else beside the store, named much like a temporary
    // one: clearing the leftovers of killed savers must not take them along.
    const std::string name = files.File().filename().string();
    const std::vector<std::string> neighbours = {name + ".backup", name + ".tolvex", "." + name + ".tolvex-old-copy"};
    for (const auto& neighbour : neighbours) test::WriteBytes(files.Folder() / neighbour, "kept " + neighbour);
    const auto isNeighbour = [&](const std::string& other) {
        return std::find(neighbours.begin(), neighbours.end(), other) != neighbours.end();
    };

    // Each kill comes after 0, 1 or 2 saves the saver reported, at a random
    // moment within about one save's time: before the first save, or in the
    // middle of a later one, wherever its writing and renaming happen to be.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> savesBefore(0, 2);
    double saveMs = 20; // refined as the savers report
    SetId current{0, 0};
    int landedUnreported = 0;
    std::set<std::string> temporaries;
    // ".<name>.tolvex-" and six letters or digits: a saver's temporary file.
    const std::string temporaryPrefix = "." + name + ".tolvex-";
    const auto isTemporary = [&](const std::string& file) {
        return file.size() == temporaryPrefix.size() + 6 && file.starts_with(temporaryPrefix) &&
               std::all_of(file.begin() + static_cast<std::ptrdiff_t>(temporaryPrefix.size()), file.end(),
                           [](unsigned char c) { return std::isalnum(c) != 0; });
    };

    for (int kill = 0; kill < kKills; ++kill) {
        const long first = (kill + 1) * 1000000L;
        const auto start = std::chrono::steady_clock::now();
        Child saver({TOLVEX_FAULTS_SAVER, "loop", Name(GetParam()), "1", std::to_string(first)});
        const int waited = savesBefore(random);
        ASSERT_TRUE(saver.AwaitLines(waited)) << "the saver failed";
        if (waited > 0) {
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            saveMs = 0.8 * saveMs + 0.2 * took.count() / waited;
        }
        std::uniform_real_distribution<double> delay(0, 1.5 * saveMs);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay(random)));
        saver.Kill();
        const std::string rest = saver.Output();
        const int code = saver.Wait();
        ASSERT_EQ(code, -SIGKILL) << "the saver ended by itself: it failed to save";

        // Done rounds are on the disk; the round in flight may be too.
        const long done = waited + static_cast<long>(std::count(rest.begin(), rest.end(), '\n'));
        const SetId before = done > 0 ? SetId{1, first + done - 1} : current;
        const SetId inFlight{1, first + done};
        const std::string bytes = test::ReadBytes(files.File());
        if (bytes == files.Expected(before)) {
            current = before;
        } else if (bytes == files.Expected(inFlight)) {
            current = inFlight;
            ++landedUnreported;
        } else {
            FAIL() << "after kill " << kill << " the file is neither the save of " << ToText(before) << " nor that of "
                   << ToText(inFlight) << " (" << bytes.size() << " bytes)";
        }

        for (const auto& other : files.Others()) {
            // A saver killed while it held the lock leaves the lock's file;
            // it locks nothing once its holder is gone.
            if (isNeighbour(other) || other == "." + name + ".tolvex-lock") continue;
            ASSERT_TRUE(isTemporary(other)) << "unexpected file " << other << " beside the store";
            temporaries.insert(other);
        }
    }

    // A save after all this still works, and clears what the killed savers
    // left beside the file.
    files.Save({2, 0});
    EXPECT_EQ(test::ReadBytes(files.File()), files.Expected({2, 0}));
    for (const auto& other : files.Others()) {
        if (!isNeighbour(other)) ADD_FAILURE() << "left beside the store after the last save: " << other;
    }
    for (const auto& neighbour : neighbours) {
        EXPECT_EQ(test::ReadBytes(files.Folder() / neighbour), "kept " + neighbour) << "a save took " << neighbour;
    }

    std::cout << Name(GetParam()) << ": " << kKills << " kills, a save taking some " << static_cast<int>(saveMs)
              << " ms, " << landedUnreported << " with the save in flight landed, " << temporaries.size()
              << " temporary files of killed savers seen, each cleared by a later save\n";
    RecordProperty("temporaries_seen", static_cast<int>(temporaries.size()));
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashSafety, ::testing::Values(Store::Ini, Store::Registry),
                         [](const auto& info) { return std::string(Name(info.param)); });

} // namespace
} // namespace tolvex::faults
