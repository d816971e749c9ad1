// The server field's list through the window's behaviour: stored names
// first, each browsed instance in the form a connection takes, the count
// line, and no query before the list is opened.
#include "BrowserResponder.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "support/TempFolder.h"
#include "window/Controls.h"
#include "window/FakeForm.h"
#include "window/Layout.h"
#include "window/ServerList.h"
#include "window/Texts.h"
#include "window/Tfrmset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using platform::Suggestion;
using platform::discovery::BrowsedInstance;

TEST(ServerSuggestion, TakesTheFormTheConnectionReachesTheInstanceBy) {
    const struct {
        BrowsedInstance instance;
        std::string text, detail;
    } cases[] = {
        {{"DB01", "MSSQLSERVER", false, "16.0.1000.6", 1433}, "db01", "16.0.1000.6  TCP 1433"},
        {{"DB01", "mssqlserver", false, "16.0.1000.6", std::nullopt},
         "db01",
         "16.0.1000.6  " + std::string(text::kNoTcp)},
        // The default instance elsewhere than 1433: its name reaches 1433.
        {{"DB01", "MSSQLSERVER", false, "16.0", 50000}, "db01,50000", "16.0  TCP 50000"},
        {{"DB01", "SQLEXPRESS", false, "15.0.2000.5", 49733}, "db01\\SQLEXPRESS", "15.0.2000.5  TCP 49733"},
        {{"VCLUS", "PROD", true, "13.0", 1500}, "db01\\PROD", "13.0  " + std::string(text::kClustered) + "  TCP 1500"},
        {{"DB01", "PIPES", false, "14.0", std::nullopt}, "db01\\PIPES", "14.0  " + std::string(text::kNoTcp)},
        // A name a connection string would not carry: the port instead.
        {{"DB01", "A;B}", false, "14.0", 2000}, "db01,2000", "14.0  TCP 2000"},
        {{"DB01", "\xB7\xFE\xCE\xF1", false, "14.0", 2001}, "db01,2001", "14.0  TCP 2001"},
    };
    for (const auto& c : cases) {
        const Suggestion suggestion = SuggestionFor("db01", c.instance);
        EXPECT_EQ(suggestion.text, c.text) << c.instance.instanceName;
        EXPECT_EQ(suggestion.detail, c.detail) << c.instance.instanceName;
    }
}

TEST(ServerSuggestion, AsksTheHostTyped) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"  ", ""},
        {"DB01", "DB01"},
        {" DB01\\SQLEXPRES ", "DB01"},
        {"10.0.0.5,1433", "10.0.0.5"},
        {"\\INST", ""},
        {"db01 \\x", "db01"},
    };
    for (const auto& [typed, host] : cases) EXPECT_EQ(HostToAsk(typed), host) << typed;
}

TEST(ServerSuggestion, FilterMatchesAnywhereInEitherCase) {
    const std::vector<Suggestion> items{{"DB01\\SQLEXPRESS", ""},
                                        {"db02", ""},
                                        {"\xB7\xFE\xCE\xF1", ""},
                                        {"other", ""},
                                        {"\x81\x41", ""}}; // a GBK character whose second byte is 'A'
    const struct {
        std::string typed;
        std::vector<std::size_t> shown;
    } cases[] = {
        {"", {0, 1, 2, 3, 4}}, {"DB0", {0, 1}},   {"express", {0}},
        {"\\sql", {0}},        {"\xCE\xF1", {2}}, {"a", {}}, // a second byte is never a letter of its own
        {"zzz", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::MatchingSuggestions(items, c.typed), c.shown) << c.typed;
}

struct Window {
    explicit Window(std::uint16_t port = 9)
        : frmset(form, {}, [this, port](const std::string& host) {
              asked.push_back(host);
              // Broadcasts only ever go out inside a network namespace.
              if (host.empty()) return std::unique_ptr<platform::discovery::ServerBrowser>();
              return std::make_unique<platform::discovery::ServerBrowser>(
                  platform::discovery::BrowseRequest{.host = host, .duration = 400ms, .port = port});
          }) {}
    test::FakeForm form{SettingsFormLayout()};
    std::vector<std::string> asked;
    Tfrmset frmset;
};

// Asks the feed as the toolkit's timer does, until it is finished.
void Drain(platform::SuggestionFeed& feed) {
    for (int i = 0; i < 500 && !feed.Finished(); ++i) {
        feed.Update();
        std::this_thread::sleep_for(10ms);
    }
    feed.Update();
    ASSERT_TRUE(feed.Finished());
}

class ServerList : public ::testing::Test {
protected:
    test::IsolatedStores stores;
};

TEST_F(ServerList, StoredNamesFirstThenTheInstancesThatAnsweredAndTheCount) {
    test::BrowserResponder responder({"--port", "0", "--server", "BOX", "--instance", "MSSQLSERVER:16.0.1000.6:no:1433",
                                      "--instance", "SQLEXPRESS:15.0.2000.5:no:49733"});
    SaveToRegistry({"RegSrv", "db", "sa", "pw", ""});
    SaveToIniFile({" IniSrv ", "db", "sa", "pw", ""});
    Window window(responder.Port());
    window.frmset.FormCreate();
    window.form.SetText(controls::tserver, "localhost\\SQLEXPRES");

    const auto feed = window.form.OpenList(controls::tserver);
    ASSERT_TRUE(feed);
    EXPECT_EQ(window.asked, std::vector<std::string>{"localhost"});
    EXPECT_EQ(feed->Status(), text::kSearching);
    Drain(*feed);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"RegSrv", std::string(text::kFromRegistry)},
        {"IniSrv", std::string(text::kFromIniFile)},
        {"localhost", "16.0.1000.6  TCP 1433"},
        {"localhost\\SQLEXPRESS", "15.0.2000.5  TCP 49733"},
    };
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& item : feed->Items()) shown.emplace_back(item.text, item.detail);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(feed->Status(), std::string(text::kFoundBefore) + "1" + std::string(text::kFoundAfter));
    // Choosing is the toolkit's: the field is as the operator left it.
    EXPECT_EQ(window.form.Text(controls::tserver), "localhost\\SQLEXPRES");
}

// A name held in both stores is one row with both origins; when it also
// answers, that row gains what the answer says, in place, and the toolkit
// is told which row changed.
TEST_F(ServerList, AStoredNameThatAnswersIsOneRowWithItsOriginsAndWhatTheAnswerSaid) {
    test::BrowserResponder responder({"--port", "0", "--server", "BOX", "--instance", "MSSQLSERVER:16.0.1000.6:no:1433",
                                      "--instance", "SQLEXPRESS:15.0.2000.5:no:49733"});
    SaveToRegistry({"localhost", "db", "sa", "pw", ""});
    SaveToIniFile({"LOCALHOST", "db", "sa", "pw", ""});
    Window window(responder.Port());
    window.form.SetText(controls::tserver, "localhost");

    const auto feed = window.form.OpenList(controls::tserver);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->Items().size(), 1u);
    EXPECT_EQ(feed->Items()[0].detail, std::string(text::kFromRegistry) + "  " + std::string(text::kFromIniFile));
    std::vector<std::size_t> changed;
    for (int i = 0; i < 500 && !feed->Finished(); ++i) {
        feed->Update();
        changed.insert(changed.end(), feed->Changed().begin(), feed->Changed().end());
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(feed->Finished());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"localhost",
         std::string(text::kFromRegistry) + "  " + std::string(text::kFromIniFile) + "  16.0.1000.6  TCP 1433"},
        {"localhost\\SQLEXPRESS", "15.0.2000.5  TCP 49733"},
    };
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& item : feed->Items()) shown.emplace_back(item.text, item.detail);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(changed, std::vector<std::size_t>{0}); // the new row is appended, not "changed"
}

TEST_F(ServerList, NothingIsAskedUntilTheListOpensAndSilenceSaysNoneFound) {
    Window window; // port 9: nobody answers
    window.frmset.FormCreate();
    window.form.SetText(controls::tserver, "127.0.0.1");
    for (auto button : {controls::BitBtn1, controls::BitBtn2, controls::Button2}) window.form.Click(button);
    EXPECT_TRUE(window.asked.empty());

    const auto feed = window.form.OpenList(controls::tserver);
    ASSERT_TRUE(feed);
    Drain(*feed);
    EXPECT_TRUE(feed->Items().empty()); // the stores hold no server yet
    EXPECT_EQ(feed->Status(), text::kNoServerFound);
    EXPECT_EQ(window.asked, std::vector<std::string>{"127.0.0.1"});
}

// No computer runs more instances than one answer may hold: a longer
// answer is left out whole, and the last line says that one was.
TEST_F(ServerList, AnAnswerWithMoreInstancesThanAServerRunsIsLeftOutAndTheLastLineSaysSo) {
    for (const std::size_t count :
         {platform::discovery::kMostInstancesPerAnswer, platform::discovery::kMostInstancesPerAnswer + 1}) {
        std::vector<std::string> arguments{"--port", "0", "--server", "BOX"};
        for (std::size_t i = 0; i < count; ++i)
            arguments.insert(arguments.end(), {"--instance", "I" + std::to_string(i) + ":1.0:no:1500"});
        test::BrowserResponder responder(arguments);
        Window window(responder.Port());
        window.form.SetText(controls::tserver, "127.0.0.1");
        const auto feed = window.form.OpenList(controls::tserver);
        ASSERT_TRUE(feed);
        Drain(*feed);
        if (count == platform::discovery::kMostInstancesPerAnswer) {
            EXPECT_EQ(feed->Items().size(), count);
            EXPECT_EQ(feed->Status(), std::string(text::kFoundBefore) + "1" + std::string(text::kFoundAfter));
        } else {
            EXPECT_TRUE(feed->Items().empty());
            EXPECT_EQ(feed->Status(), std::string(text::kNoServerFound) + std::string(text::kAnswersDropped));
        }
    }
}

TEST_F(ServerList, AnEmptyFieldBroadcasts) {
    Window window;
    window.form.SetText(controls::tserver, " ");
    const auto feed = window.form.OpenList(controls::tserver);
    EXPECT_EQ(window.asked, std::vector<std::string>{""});
}

} // namespace
} // namespace tolvex
