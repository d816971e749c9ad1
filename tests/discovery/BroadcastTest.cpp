// The broadcast path, run only inside the network namespace that
// tests/tools/in_network_namespace.sh makes: the responders listen on the
// real port 1434 on the far side of its veth pair.
#include "platform/discovery/Datagrams.h"
#include "platform/discovery/ServerBrowser.h"

#include "BrowserResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvex::platform::discovery {
namespace {

using namespace std::chrono_literals;

class Broadcast : public ::testing::Test {
protected:
    void SetUp() override {
        // Never onto a real network: without the namespace, fail rather than send.
        const char* inside = std::getenv("TOLVEX_NETNS");
        ASSERT_TRUE(inside && std::string(inside) == "1") << "run through tests/tools/in_network_namespace.sh";
    }
    std::string log = ::testing::TempDir() + "broadcast-requests";
};

std::vector<BrowserAnswer> Collect(ServerBrowser& browser) {
    std::vector<BrowserAnswer> answers;
    while (!browser.Finished()) {
        for (auto& answer : browser.Take()) answers.push_back(std::move(answer));
        std::this_thread::sleep_for(5ms);
    }
    return answers;
}

TEST_F(Broadcast, GoesToEveryBroadcastAddressAndLoopbackAndNamesWhatAnswered) {
    const auto addresses = BroadcastAddresses();
    EXPECT_EQ(addresses, (std::vector<std::string>{"255.255.255.255", "10.66.0.255"})) << "lo is left out";

    std::remove(log.c_str());
    // One responder answers from the far side of the pair under a name that
    // resolves nowhere; the other from loopback as "localhost".
    test::BrowserResponder far({"--server", "NOSUCHHOST", "--reply-from", "10.66.0.2", "--log", log, "--instance",
                                "SQLEXPRESS:15.0.2000.5:no:49733"});
    ServerBrowser browser({.host = "", .duration = 500ms});
    const auto answers = Collect(browser);

    std::stringstream requests;
    requests << std::ifstream(log).rdbuf();
    EXPECT_NE(requests.str().find("REQUEST 02 "), std::string::npos) << requests.str();
    EXPECT_NE(requests.str().find("REQUEST 03 127.0.0.1"), std::string::npos) << requests.str();

    ASSERT_EQ(answers.size(), 1u) << "one answer per address, however many requests reached it";
    EXPECT_EQ(answers[0].from, "10.66.0.2");
    EXPECT_EQ(answers[0].host, "10.66.0.2") << "a name that does not resolve to it is not used";
    EXPECT_EQ(answers[0].instances.at(0).instanceName, "SQLEXPRESS");
}

TEST_F(Broadcast, TheServersNameIsUsedWhenItResolvesToTheAddressThatAnswered) {
    test::BrowserResponder local(
        {"--server", "localhost", "--reply-from", "127.0.0.1", "--instance", "MSSQLSERVER:16.0:no:1433"});
    ServerBrowser browser({.host = "", .duration = 500ms});
    const auto answers = Collect(browser);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].from, "127.0.0.1");
    EXPECT_EQ(answers[0].host, "localhost");
}

TEST_F(Broadcast, FiftyAnswersAreAllTaken) {
    std::vector<std::string> arguments{"--server", "NOSUCHHOST", "--instance", "A:1.0:no:1500"};
    for (int i = 10; i < 60; ++i) {
        arguments.push_back("--reply-from");
        arguments.push_back("10.66.0." + std::to_string(i));
    }
    test::BrowserResponder fifty(arguments);
    ServerBrowser browser({.host = "", .duration = 800ms});
    auto answers = Collect(browser);
    std::vector<std::string> from;
    for (const auto& answer : answers) from.push_back(answer.from);
    std::sort(from.begin(), from.end());
    EXPECT_EQ(from.size(), 50u);
    EXPECT_EQ(std::unique(from.begin(), from.end()), from.end());
}

// A host on the LAN forging answers from many addresses (a raw socket, inside
// this namespace only): the query takes in no more than its bounds, says it
// left the rest out, ends once it can take no more, and a flood of answers
// too large to be real leaves the real server's answer in.
TEST_F(Broadcast, AFloodOfForgedAnswersStaysWithinTheBounds) {
    const struct {
        const char* name;
        unsigned sources, instances;
        std::size_t answers, taken; // answers and instances taken in
        bool dropped, full;
    } cases[] = {
        {"more sources than taken", 300, 1, kMostSources, kMostSources, true, true},
        // The real one, 20 forged ones whole and the 21st cut to the 23 left.
        {"more instances than taken", 100, kMostInstancesPerAnswer, 22, kMostInstances, true, true},
        {"answers too large to be real", 200, kMostInstancesPerAnswer + 1, 1, 1, true, false},
        {"within every bound", 150, 2, 151, 301, false, false},
    };
    for (const auto& c : cases) {
        // The real server answers first, from 10.66.0.2; the forged ones
        // after it, from 10.66.1.1 on.
        test::BrowserResponder flood({"--server", "NOSUCHHOST", "--reply-from", "10.66.0.2", "--instance",
                                      "REAL:16.0:no:1500", "--flood", std::to_string(c.sources), "--flood-instances",
                                      std::to_string(c.instances)});
        const auto start = std::chrono::steady_clock::now();
        ServerBrowser browser({.host = "", .duration = 1500ms});
        std::vector<BrowserAnswer> answers;
        while (!browser.Finished()) {
            const auto taken = browser.Take(3);
            EXPECT_LE(taken.size(), 3u) << c.name;
            for (const auto& answer : taken) answers.push_back(answer);
            std::this_thread::sleep_for(1ms);
        }
        const auto lasted = std::chrono::steady_clock::now() - start;
        std::size_t instances = 0;
        for (const auto& answer : answers) {
            instances += answer.instances.size();
            EXPECT_LE(answer.instances.size(), kMostInstancesPerAnswer) << c.name;
        }
        EXPECT_EQ(answers.size(), c.answers) << c.name;
        EXPECT_EQ(instances, c.taken) << c.name;
        EXPECT_EQ(browser.Dropped(), c.dropped) << c.name;
        ASSERT_FALSE(answers.empty()) << c.name;
        EXPECT_EQ(answers.front().from, "10.66.0.2") << c.name << ": the real answer was taken in first";
        // A full list stops reading at once; otherwise the time is kept.
        if (c.full) {
            EXPECT_LT(lasted, 1000ms) << c.name;
        }
    }
}

} // namespace
} // namespace tolvex::platform::discovery
