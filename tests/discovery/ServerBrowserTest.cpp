// The query against the test's browser responder on loopback: answers come
// while the caller goes on, malformed ones are dropped, the time is kept.
#include "platform/discovery/ServerBrowser.h"

#include "BrowserResponder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex::platform::discovery {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<BrowserAnswer> Collect(ServerBrowser& browser, Clock::duration* lasted = nullptr) {
    const auto start = Clock::now();
    std::vector<BrowserAnswer> answers;
    while (!browser.Finished()) {
        for (auto& answer : browser.Take()) answers.push_back(std::move(answer));
        std::this_thread::sleep_for(5ms);
    }
    if (lasted) *lasted = Clock::now() - start;
    return answers;
}

TEST(ServerBrowser, UnicastAnswerNamesTheHostAsAskedWithEveryInstance) {
    test::BrowserResponder responder({"--port", "0", "--server", "BOX", "--instance", "MSSQLSERVER:16.0.1000.6:no:1433",
                                      "--instance", "SQLEXPRESS:15.0.2000.5:no:49733", "--instance",
                                      "PROD:13.0.5026.0:yes:1500", "--instance", "PIPES:14.0.1000.169:no:-"});
    ServerBrowser browser({.host = "localhost", .duration = 500ms, .port = responder.Port()});
    Clock::duration lasted{};
    const auto answers = Collect(browser, &lasted);
    ASSERT_FALSE(answers.empty());
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.host, "localhost");
        ASSERT_EQ(answer.instances.size(), 4u);
        EXPECT_EQ(answer.instances[0], (BrowsedInstance{"BOX", "MSSQLSERVER", false, "16.0.1000.6", 1433}));
        EXPECT_TRUE(answer.instances[2].clustered);
        EXPECT_FALSE(answer.instances[3].tcpPort);
    }
    EXPECT_GE(lasted, 400ms);
    EXPECT_LT(lasted, 1500ms);
}

TEST(ServerBrowser, MalformedAnswersAndSilenceGiveNothing) {
    for (const char* raw : {"05ffff", "0506004142433b3b3b", "04000000"}) {
        test::BrowserResponder responder({"--port", "0", "--raw", raw});
        ServerBrowser browser({.host = "127.0.0.1", .duration = 300ms, .port = responder.Port()});
        EXPECT_TRUE(Collect(browser).empty()) << raw;
    }
    // A host that resolves to nothing: finished at once, nothing sent.
    ServerBrowser nowhere({.host = "no-such-host.invalid", .duration = 2000ms, .port = 9});
    Clock::duration lasted{};
    EXPECT_TRUE(Collect(nowhere, &lasted).empty());
    EXPECT_LT(lasted, 1500ms);
}

// A typed host is asked alone: an answer from any other address, whoever
// sent it, is not taken in, however well-formed.
TEST(ServerBrowser, AUnicastTakesAnswersOnlyFromTheAddressesAsked) {
    for (const char* from : {"127.0.0.2", "127.0.0.1"}) {
        test::BrowserResponder responder({"--port", "0", "--reply-from", from, "--instance", "A:1.0:no:1"});
        ServerBrowser browser({.host = "127.0.0.1", .duration = 300ms, .port = responder.Port()});
        EXPECT_EQ(Collect(browser).size(), std::string(from) == "127.0.0.1" ? 1u : 0u) << from;
    }
}

TEST(ServerBrowser, StoppingEarlyNeverWaits) {
    test::BrowserResponder responder({"--port", "0", "--instance", "A:1.0:no:1"});
    const auto start = Clock::now();
    { ServerBrowser browser({.host = "127.0.0.1", .duration = 2000ms, .port = responder.Port()}); }
    EXPECT_LT(Clock::now() - start, 100ms);
}

} // namespace
} // namespace tolvex::platform::discovery
