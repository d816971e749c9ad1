// The server field's list through the real Qt window, against the test's
// browser responder on loopback: opened only by its keys, chosen with Enter
// or a click, closed by Escape alone, filtered by typing, and a Test after
// choosing connects.
#include "QtWindowTest.h"

#include "BrowserResponder.h"
#include "TdsTestServer.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvex::platform::qt {

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Suggestions : public QtWindowTest {
protected:
    // `port` is where the window's browser queries go; `duration` how long.
    void Start(std::uint16_t port, std::chrono::milliseconds duration = 600ms) {
        OpenWindow([port, duration](const std::string& host) {
            return std::make_unique<discovery::ServerBrowser>(
                discovery::BrowseRequest{.host = host, .duration = duration, .port = port});
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        Server()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }

    QLineEdit* Server() const { return Edit(controls::tserver); }
    QTreeWidget* List() const { return form->findChild<QTreeWidget*>(QStringLiteral("tserverSuggestions")); }
    // Waits until the list has asked its feed for the last time.
    void WaitForStatus(const QString& status) {
        QTRY_COMPARE_WITH_TIMEOUT(Rows(List()).value(Rows(List()).size() - 1), status, 3000);
    }
};

TEST_F(Suggestions, DownOpensEnterChoosesAndATestAfterwardsConnects) {
    test::TdsTestServer tds({});
    const std::string tdsPort = std::to_string(tds.Port());
    test::BrowserResponder responder({"--port", "0", "--server", "BOX", "--instance",
                                      "MSSQLSERVER:16.0.1000.6:no:" + tdsPort, "--instance",
                                      "SQLEXPRESS:15.0.2000.5:no:-", "--instance", "PROD:13.0.5026.0:yes:1500"});
    SaveToRegistry({"stored01", "master", "sa", "secret", ""});
    Start(responder.Port());
    Server()->setText("127.0.0.1");
    // Start-up made nothing of the list: it costs only when asked for.
    EXPECT_EQ(List(), nullptr);

    // From opening to the first browsed suggestion: the best of three, so
    // that a busy machine's one slow moment does not decide it.
    qint64 bestMs = 1000;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer opened;
        opened.start();
        QTest::keyClick(Server(), Qt::Key_Down);
        ASSERT_TRUE(List()->isVisible());
        // The stored name and the status line show at once; the first
        // browsed one as it answers.
        while (List()->topLevelItemCount() <= 2 && opened.elapsed() < 1000) QTest::qWait(1);
        ASSERT_GT(List()->topLevelItemCount(), 2);
        bestMs = std::min(bestMs, opened.elapsed());
        QTest::keyClick(Server(), Qt::Key_Escape);
    }
    std::printf("open to first browsed suggestion: %lld ms (best of 3)\n", static_cast<long long>(bestMs));
    EXPECT_LT(bestMs, 50);
    QTest::keyClick(Server(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("找到 1 台服务器"));
    EXPECT_EQ(Rows(List()), (QStringList{
                                QString::fromUtf8("stored01 | 注册表"),
                                QString::fromStdString("127.0.0.1," + tdsPort + " | 16.0.1000.6  TCP " + tdsPort),
                                QString::fromUtf8("127.0.0.1\\SQLEXPRESS | 15.0.2000.5  无 TCP"),
                                QString::fromUtf8("127.0.0.1\\PROD | 13.0.5026.0  群集  TCP 1500"),
                                QString::fromUtf8("找到 1 台服务器"),
                            }));
    EXPECT_EQ(QApplication::focusWidget(), Server()) << "the list never takes the focus";

    // Down to the first row, again to the second, Up back: Enter chooses it.
    QTest::keyClick(Server(), Qt::Key_Down);
    QTest::keyClick(Server(), Qt::Key_Down);
    QTest::keyClick(Server(), Qt::Key_Down);
    QTest::keyClick(Server(), Qt::Key_Up);
    QTest::keyClick(Server(), Qt::Key_Return);
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Server()->text().toStdString(), "127.0.0.1," + tdsPort);
    EXPECT_EQ(QApplication::focusWidget(), Server());
    EXPECT_TRUE(messages.isEmpty()) << "Enter in the list is not Enter in the window";

    qobject_cast<QLineEdit*>(form->Control(controls::tdate))->setText("master");
    qobject_cast<QLineEdit*>(form->Control(controls::tsa))->setText("sa");
    qobject_cast<QLineEdit*>(form->Control(controls::tpass))->setText("secret");
    QTest::mouseClick(form->Control(controls::BitBtn1), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("数据库测试正常")});
}

TEST_F(Suggestions, OnlyItsKeysOpenItEscapeClosesItAloneAndTypingFilters) {
    const auto log = stores.root.path() / "requests";
    test::BrowserResponder responder({"--port", "0", "--server", "BOX", "--log", log.string(), "--instance",
                                      "SQLEXPRESS:15.0:no:1501", "--instance", "REPORTS:15.0:no:1502", "--instance",
                                      "EXPENSES:15.0:no:1503"});
    Start(responder.Port());
    Server()->setText("localhost");

    // Keys that are not the list's, and the window's own commands.
    for (const auto key : {Qt::Key_Up, Qt::Key_PageDown, Qt::Key_F2, Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(Server(), key);
    }
    QTest::keyClick(Server(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(Server(), Qt::Key_F4, Qt::AltModifier);
    QTest::qWait(200);
    EXPECT_EQ(List(), nullptr) << "none of these keys opened the list";
    EXPECT_EQ(ReadAll(log), "") << "no packet went out before the list opened";

    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F4, Qt::NoModifier}, std::pair{Qt::Key_Down, Qt::AltModifier}}) {
        QTest::keyClick(Server(), key, modifiers);
        ASSERT_TRUE(List()->isVisible()) << key;
        QTest::keyClick(Server(), Qt::Key_Escape);
        EXPECT_FALSE(List()->isVisible());
        EXPECT_TRUE(form->isVisible()) << "Escape closes the list only";
        EXPECT_EQ(Server()->text(), "localhost");
        EXPECT_EQ(QApplication::focusWidget(), Server());
    }

    QTest::keyClick(Server(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("找到 1 台服务器"));
    EXPECT_EQ(Rows(List()).size(), 4);
    // Typing goes on in the field and filters the list, either case.
    Server()->selectAll();
    QTest::keyClicks(Server(), "EXP");
    EXPECT_TRUE(List()->isVisible());
    EXPECT_EQ(Server()->text(), "EXP");
    EXPECT_EQ(Rows(List()), (QStringList{QString::fromUtf8("localhost\\SQLEXPRESS | 15.0  TCP 1501"),
                                         QString::fromUtf8("localhost\\EXPENSES | 15.0  TCP 1503"),
                                         QString::fromUtf8("找到 1 台服务器")}));
    // A click chooses too.
    const QTreeWidgetItem* expenses = List()->topLevelItem(1);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(expenses).center());
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Server()->text(), "localhost\\EXPENSES");
    EXPECT_EQ(QApplication::focusWidget(), Server());
    EXPECT_NE(ReadAll(log).find("REQUEST 03 127.0.0.1"), std::string::npos) << ReadAll(log);
}

TEST_F(Suggestions, NoAnswerSaysSoAndTheWindowKeepsTakingKeys) {
    Start(9, 500ms); // nobody answers on port 9
    Server()->setText("127.0.0.1");
    QTest::keyClick(Server(), Qt::Key_Down);
    EXPECT_EQ(Rows(List()), QStringList{QString::fromUtf8("正在查找服务器…")});
    QTest::keyClicks(Server(), "9");
    EXPECT_EQ(Server()->text(), "127.0.0.19");
    WaitForStatus(QString::fromUtf8("未找到服务器"));
    EXPECT_EQ(Rows(List()), QStringList{QString::fromUtf8("未找到服务器")});
    QTest::keyClick(Server(), Qt::Key_Return); // nothing to choose
    EXPECT_TRUE(List()->isVisible());
    EXPECT_EQ(Server()->text(), "127.0.0.19");
}

// Run only by tests/tools/in_network_namespace.sh (see CMakeLists.txt): the
// window's own query, a broadcast to port 1434, answered from fifty
// addresses. A timer asks for a repaint every 20 ms meanwhile, the measure
// of the busy-window tests: none may be missed, no tick come late.
// A long stored name gives way in its middle and every detail stays in
// view, with no scroll bar across; a stored name that answers shows, in its
// own row, where it was stored and what it answered.
TEST_F(Suggestions, ALongNameKeepsTheDetailsInViewAndAStoredNameThatAnswersShowsItsVersion) {
    test::BrowserResponder responder({"--port", "0", "--server", "BOX", "--instance", "MSSQLSERVER:16.0.1000.6:no:1433",
                                      "--instance", "SQLEXPRESS:15.0.2000.5:no:49733"});
    const std::string longName = "reporting-cluster-node-02.corp.example.internal\\FINANCE2019";
    SaveToRegistry({longName, "master", "sa", "secret", ""});
    SaveToIniFile({"127.0.0.1", "master", "sa", "secret", ""});
    Start(responder.Port());
    Server()->setText("127.0.0.1");
    QTest::keyClick(Server(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("找到 1 台服务器"));
    EXPECT_EQ(Rows(List()), (QStringList{
                                QString::fromStdString(longName) + QString::fromUtf8(" | 注册表"),
                                QString::fromUtf8("127.0.0.1 | 系统文件  16.0.1000.6  TCP 1433"),
                                QString::fromUtf8("127.0.0.1\\SQLEXPRESS | 15.0.2000.5  TCP 49733"),
                                QString::fromUtf8("找到 1 台服务器"),
                            }));

    QTreeWidget* list = List();
    EXPECT_TRUE(form->rect().contains(list->geometry())) << "the list stays on the window";
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QRect viewport = list->viewport()->rect();
    for (int row = 0; row + 1 < list->topLevelItemCount(); ++row) {
        const QModelIndex detail = list->model()->index(row, 1);
        const QRect shown = list->visualRect(detail);
        EXPECT_TRUE(viewport.contains(shown)) << row;
        EXPECT_GE(shown.width(), list->sizeHintForIndex(detail).width()) << "detail " << row << " is cut";
    }
    const QModelIndex name = list->model()->index(0, 0);
    EXPECT_LT(list->visualRect(name).width(), list->sizeHintForIndex(name).width()) << "the long name gives way";
    EXPECT_GT(list->visualRect(name).width(), list->width() / 4) << "and still shows much of itself";
    if (const char* shots = std::getenv("TOLVEX_SCREENSHOTS")) {
        form->grab().save(QString::fromUtf8(shots) + QStringLiteral("/suggestions-long-name.png"));
    }
}

TEST_F(Suggestions, InNetworkNamespace_FiftyBroadcastAnswersMissNoRepaint) {
    const char* inside = std::getenv("TOLVEX_NETNS");
    ASSERT_TRUE(inside && std::string(inside) == "1") << "run through tests/tools/in_network_namespace.sh";
    std::vector<std::string> arguments{"--server", "NOSUCHHOST", "--instance", "A:16.0:no:1500"};
    for (int i = 10; i < 60; ++i) arguments.insert(arguments.end(), {"--reply-from", "10.66.0." + std::to_string(i)});
    test::BrowserResponder fifty(arguments);

    OpenWindow(); // the real query: port 1434, 2 s
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    Server()->setFocus();

    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    Server()->installEventFilter(&counter);
    int ticks = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - last);
        last = now;
        ++ticks;
        Server()->update();
    });
    clock.start();
    timer.start();
    QTest::keyClick(Server(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("找到 50 台服务器"));
    timer.stop();
    Server()->removeEventFilter(&counter);

    std::printf("50 answers: %d ticks, %d paints, longest gap between ticks %lld ms\n", ticks, counter.paints,
                static_cast<long long>(longestGapMs));
    EXPECT_EQ(Rows(List()).size(), 51);
    EXPECT_GE(ticks, 60) << "the timer ran all along the 2 s";
    EXPECT_GE(counter.paints, ticks - 1) << "every repaint asked for was made";
    EXPECT_LT(longestGapMs, 100);
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Run only by tests/tools/in_network_namespace.sh: a host forging answers
// from 300 addresses, each with as many large instances as an answer may
// hold, on the window's own broadcast. The list stops at its bounds and
// says so, its rows are added rather than made anew (the first one stays
// the same row), the window's memory stays near where it was, and a timer
// and typing go on meanwhile.
TEST_F(Suggestions, InNetworkNamespace_AFloodOfForgedAnswersKeepsTheWindowResponsive) {
    const char* inside = std::getenv("TOLVEX_NETNS");
    ASSERT_TRUE(inside && std::string(inside) == "1") << "run through tests/tools/in_network_namespace.sh";
    test::BrowserResponder flood({"--server", "NOSUCHHOST", "--reply-from", "10.66.0.2", "--instance",
                                  "REAL:16.0:no:1500", "--flood", "300", "--flood-instances",
                                  std::to_string(discovery::kMostInstancesPerAnswer)});

    OpenWindow(); // the real query: port 1434, 2 s
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    Server()->setFocus();
    QTest::qWait(200);
    const long idle = ResidentKilobytes();

    qint64 longestGapMs = 0;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - last);
        last = now;
    });
    clock.start();
    timer.start();
    QTest::keyClick(Server(), Qt::Key_Down);
    // The first row gets a mark of the test's own: a row made anew lacks it.
    constexpr int kMark = Qt::UserRole + 7;
    bool marked = false;
    long peak = idle;
    const QString dropped = QString::fromUtf8("（部分回答未列出）");
    QElapsedTimer waited;
    waited.start();
    const auto finished = [this] { return Rows(List()).last().contains(QString::fromUtf8("找到")); };
    while (!finished() && waited.elapsed() < 5000) {
        if (!marked && List()->topLevelItemCount() > 1) {
            List()->topLevelItem(0)->setData(0, kMark, true);
            marked = true;
        }
        peak = std::max(peak, ResidentKilobytes());
        QTest::qWait(1);
    }
    QTest::qWait(300);
    const QStringList rows = Rows(List());
    ASSERT_TRUE(rows.last().endsWith(dropped)) << rows.last().toStdString();
    EXPECT_TRUE(rows.last().startsWith(QString::fromUtf8("找到 "))) << rows.last().toStdString();
    EXPECT_LE(rows.size(), static_cast<int>(discovery::kMostInstances) + 1);
    EXPECT_GT(rows.size(), 2);
    ASSERT_TRUE(marked);
    EXPECT_EQ(rows.first(), QString::fromUtf8("10.66.0.2\\REAL | 16.0  TCP 1500"))
        << "the real server's answer came first";
    EXPECT_TRUE(List()->topLevelItem(0)->data(0, kMark).toBool()) << "the rows were made anew";

    // Typing goes on, into the field at once, and filters the full list.
    QTest::keyClicks(Server(), "F1");
    EXPECT_EQ(Server()->text(), "F1");
    EXPECT_LT(Rows(List()).size(), rows.size());
    QTest::qWait(100);
    peak = std::max(peak, ResidentKilobytes());
    timer.stop();
    std::printf("flood: idle %ld kB, peak %ld kB, longest gap between ticks %lld ms, %d rows\n", idle, peak,
                static_cast<long long>(longestGapMs), static_cast<int>(rows.size()));
    EXPECT_LT(peak - idle, 40 * 1024) << "the window grew by " << (peak - idle) << " kB";
    EXPECT_LT(longestGapMs, 100);
}

} // namespace
} // namespace tolvex::platform::qt
