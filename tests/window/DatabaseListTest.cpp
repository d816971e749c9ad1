// The database field's list through the window's behaviour: stored names
// first, then what the server lets the login open, asked on a connection of
// its own only when the list opens; why none could be listed said in the
// list's last line, never in a message box; Save's state left alone.
#include "platform/codepage/Codepage.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "settings/Texts.h"
#include "support/TempFolder.h"
#include "TdsTestServer.h"
#include "window/Controls.h"
#include "window/DatabaseList.h"
#include "window/FakeForm.h"
#include "window/Layout.h"
#include "window/Texts.h"
#include "window/Tfrmset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using test::TdsMode;
using test::TdsTestServer;

using Rows = std::vector<std::pair<std::string, std::string>>;

// Asks the feed as the toolkit's timer does, until it is finished.
void Drain(platform::SuggestionFeed& feed, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!feed.Finished() && std::chrono::steady_clock::now() < until) {
        feed.Update();
        std::this_thread::sleep_for(5ms);
    }
    feed.Update();
    ASSERT_TRUE(feed.Finished());
}

Rows Shown(const platform::SuggestionFeed& feed) {
    Rows rows;
    for (const auto& item : feed.Items()) rows.emplace_back(item.text, item.detail);
    return rows;
}

std::string Why(std::string_view cause) { return std::string(text::kCannotList) + std::string(cause); }

class DatabaseLists : public ::testing::Test {
protected:
    DatabaseLists() {
        frmset.ADOConnection2().SetConnectTimeout(3s);
        frmset.FormCreate();
    }
    void Type(const std::string& server, const std::string& login, const std::string& password) {
        form.SetText(controls::tserver, server);
        form.SetText(controls::tsa, login);
        form.SetText(controls::tpass, password);
    }
    static std::string Address(const TdsTestServer& server) { return "127.0.0.1," + std::to_string(server.Port()); }

    test::IsolatedStores stores;
    test::FakeForm form{SettingsFormLayout()};
    Tfrmset frmset{form};
};

// What stops a Test before any attempt stops the query too, and is said in
// the list: the stored names still show, nothing is sent, no box appears.
TEST_F(DatabaseLists, AnIncompleteLoginIsSaidInTheListAndNothingIsSent) {
    SaveToRegistry({"srv", "RegDb", "sa", "pw", ""});
    SaveToIniFile({"srv", " regdb ", "sa", "pw", ""});
    TdsTestServer server({});
    const struct {
        const char* server;
        const char* login;
        const char* password;
        std::string status;
    } cases[] = {
        {"", "sa", "secret", Why(text::kServerEmpty)},
        {"127.0.0.1", " ", "secret", Why(text::kLoginEmpty)},
        {"127.0.0.1", "sa", "  ", Why(text::kPasswordEmpty)},
    };
    for (const auto& c : cases) {
        Type(c.server, c.login, c.password);
        const auto feed = form.OpenList(controls::tdate);
        ASSERT_TRUE(feed);
        EXPECT_TRUE(feed->Finished());
        EXPECT_EQ(feed->Status(), c.status);
        // One row for the name both stores hold, with both origins.
        EXPECT_EQ(Shown(*feed),
                  (Rows{{"RegDb", std::string(text::kFromRegistry) + "  " + std::string(text::kFromIniFile)}}));
    }
    EXPECT_TRUE(form.messages.empty());
    EXPECT_TRUE(server.Logins().empty());
}

// The same causes as a failed Test, in the window's words, at the latest
// by the connect time-out; Save's state stays as it was.
TEST_F(DatabaseLists, WhyNoneCouldBeListedIsTheListsLastLine) {
    TdsTestServer refusing({.mode = TdsMode::WrongPassword});
    TdsTestServer silent({.mode = TdsMode::Silent});
    const struct {
        std::string server;
        std::string status;
    } cases[] = {
        {Address(refusing), Why(text::kWhyLoginRefused)},
        {"127.0.0.1,1", Why(text::kWhyNothingListens)},
        {Address(silent), Why("3" + std::string(text::kTimedOutAfter))},
    };
    for (const auto& c : cases) {
        Type(c.server, "sa", "secret");
        const auto opened = std::chrono::steady_clock::now();
        const auto feed = form.OpenList(controls::tdate);
        ASSERT_TRUE(feed);
        EXPECT_EQ(feed->Status(), text::kListingDatabases);
        Drain(*feed);
        EXPECT_EQ(feed->Status(), c.status) << c.server;
        EXPECT_LT(std::chrono::steady_clock::now() - opened, 3500ms) << "the connect time-out bounds it";
    }
    EXPECT_TRUE(form.messages.empty());
    EXPECT_FALSE(form.Enabled(controls::BitBtn2));
}

// What the server answers, taken within bounds: a name longer than a
// database name can be is left out, a catalog longer than a server can
// hold is cut, and the feed takes in a bounded number a tick; a refused
// query and an answer after the deadline are said.
TEST_F(DatabaseLists, AServersCatalogIsTakenWithinBoundsAndItsRefusalOrSilenceSaid) {
    const std::u16string tooLong(129, u'x');
    const std::u16string longest(128, u'y');
    TdsTestServer odd({.catalog = {tooLong, longest, u"ok"}});
    TdsTestServer huge({.catalogGenerate = 40000});
    TdsTestServer refusing({.catalogFail = true});
    TdsTestServer slow({.catalog = {u"late"}, .catalogDelay = 1500ms});
    TdsTestServer late({.catalog = {u"never"}, .catalogDelay = 5000ms});
    const std::string found = std::string(text::kDatabasesBefore);
    const std::string cut = std::string(text::kNamesLeftOut);
    const struct {
        const TdsTestServer& server;
        std::string status;
        std::size_t items;
    } cases[] = {
        {odd, found + "2" + std::string(text::kDatabasesAfter) + cut, 2},
        {huge, found + "32767" + std::string(text::kDatabasesAfter) + cut, 32767},
        {refusing, Why(text::kWhyQueryFailed), 0},
        {slow, found + "1" + std::string(text::kDatabasesAfter), 1},
        {late, Why("3" + std::string(text::kTimedOutAfter)), 0},
    };
    for (const auto& c : cases) {
        Type(Address(c.server), "sa", "secret");
        const auto feed = form.OpenList(controls::tdate);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!feed->Finished() && std::chrono::steady_clock::now() < until) {
            const std::size_t before = feed->Items().size();
            feed->Update();
            ASSERT_LE(feed->Items().size() - before, DatabaseList::kNamesPerUpdate);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(feed->Finished()) << Address(c.server);
        EXPECT_EQ(feed->Status(), c.status) << Address(c.server);
        EXPECT_EQ(feed->Items().size(), c.items) << Address(c.server);
    }
    std::vector<std::string> oddNames;
    {
        Type(Address(odd), "sa", "secret");
        const auto feed = form.OpenList(controls::tdate);
        Drain(*feed);
        for (const auto& item : feed->Items()) oddNames.push_back(item.text);
    }
    EXPECT_EQ(oddNames, (std::vector<std::string>{"ok", std::string(128, 'y')}));
}

// Closing the list abandons a query still waiting: nothing waits for it.
TEST_F(DatabaseLists, ClosingTheListAbandonsTheQueryAtOnce) {
    TdsTestServer silent({.mode = TdsMode::Silent});
    Type(Address(silent), "sa", "secret");
    auto feed = form.OpenList(controls::tdate);
    feed->Update();
    const auto closing = std::chrono::steady_clock::now();
    feed.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 200ms);
}

TEST(DatabaseSuggestion, ANameTheFieldCannotTakeIsShownButCannotBeChosen) {
    const struct {
        std::u16string name;
        std::string text;
        std::string_view detail;
        bool choosable;
    } cases[] = {
        {u"erp", "erp", text::kFromServer, true},
        {u"\u8D22\u52A1", platform::Utf16ToAnsi(u"\u8D22\u52A1"), text::kFromServer, true},
        // Outside the code page: shown, never put into the field.
        {u"caf\u00E9\u20AC\U0001F600", platform::Utf16ToAnsiLossy(u"caf\u00E9\u20AC\U0001F600"),
         text::kNameNotInCodePage, false},
        // A line break would reach a Test through the field.
        {u"a\r\nb", platform::Utf16ToAnsiLossy(u"a\r\nb"), text::kNameHoldsControl, false},
        {u"tab\there", "tab\there", text::kNameHoldsControl, false},
    };
    for (const auto& c : cases) {
        const platform::Suggestion row = DatabaseSuggestion(c.name);
        EXPECT_EQ(row.text, c.text) << row.text;
        EXPECT_EQ(row.detail, c.detail) << row.text;
        EXPECT_EQ(row.unchoosable.empty(), c.choosable) << row.text;
        if (!c.choosable) {
            EXPECT_EQ(row.unchoosable, c.name);
        }
    }
}

} // namespace
} // namespace tolvex
