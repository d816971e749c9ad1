// The database field's list through the real Qt window, against the TDS
// test server on loopback: nothing sent before the list opens, the stored
// names first, then the login's databases; Enter chooses one and a Test
// with it passes; Escape leaves the field as it was; Save keeps its state;
// a failure and a silent server are said in the list, the window alive.
#include "QtWindowTest.h"

#include "TdsTestServer.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace tolvex::platform::qt {

namespace {

using namespace std::chrono_literals;

// The first test compares this with the batch the server received, character for character, so a
// change to the program's query, even in its spacing, has to be made here too. HAS_DBACCESS keeps
// out databases the login cannot open.
const std::u16string kCatalogQuery = u"SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = 1 ORDER BY name";

class DatabaseList : public QtWindowTest {
protected:
    // Fills the server, login and password but leaves the database field to the test, which clears
    // it, sets it or types into it. A failed ASSERT here returns from Start alone; the calling
    // test still runs on.
    void Start(const test::TdsTestServer& server, const char* password = "secret") {
        OpenWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        Edit(controls::tserver)->setText(QString::fromStdString("127.0.0.1," + std::to_string(server.Port())));
        Edit(controls::tsa)->setText("sa");
        Edit(controls::tpass)->setText(password);
        Database()->setFocus();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus checks in the tests need this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    QLineEdit* Database() const { return Edit(controls::tdate); }
    // Null until the list is first opened, which the first test relies on. Closing hides the tree
    // rather than deleting it, so afterwards visibility is what tells open from closed.
    QTreeWidget* List() const { return form->findChild<QTreeWidget*>(QStringLiteral("tdateSuggestions")); }
    // The status is the list's last row, below the names. Both sides are read again on each try
    // while events run, and value() gives an empty string for an index out of range, so a list
    // without rows just fails to match yet.
    void WaitForStatus(const QString& status, int ms = 5000) {
        QTRY_COMPARE_WITH_TIMEOUT(Rows(List()).value(Rows(List()).size() - 1), status, ms);
    }
};

TEST_F(DatabaseList, StoredNamesThenTheLoginsDatabasesAndEnterChoosesOneThatATestOpens) {
    // The catalog holds one name more than the databases, Archive, and a name for another login,
    // Secret, which must not turn up in the rows for sa.
    test::TdsTestServer server({.databases = {u"master", u"erp", u"\u8D22\u52A1"},
                                .catalog = {u"master", u"erp", u"\u8D22\u52A1", u"Archive"},
                                .catalogFor = {{u"other", u"Secret"}}});
    // The two stores differ on purpose: erp is also in the server's catalog and must end up as one
    // row with both sources, while old_db is known to the INI file alone and must stay although
    // the server does not list it.
    SaveToRegistry({"srv", "erp", "sa", "pw", ""});
    SaveToIniFile({"srv", "old_db", "sa", "pw", ""});
    Start(server);
    Database()->clear();

    // Keys that are not the list's open nothing and send nothing.
    for (const auto key : {Qt::Key_Up, Qt::Key_PageDown, Qt::Key_F2, Qt::Key_Escape}) {
        QTest::keyClick(Database(), key);
    }
    // F4 alone opens the list, as the next test shows; with Alt held it must not.
    QTest::keyClick(Database(), Qt::Key_F4, Qt::AltModifier);
    // Time for a list or a connection that came late to show itself before the checks that there
    // is none.
    QTest::qWait(200);
    EXPECT_EQ(List(), nullptr);
    EXPECT_TRUE(server.Logins().empty()) << "nothing is sent before the list opens";
    EXPECT_TRUE(messages.isEmpty());

    QTest::keyClick(Database(), Qt::Key_Down);
    ASSERT_NE(List(), nullptr);
    EXPECT_TRUE(List()->isVisible());
    // Read without waiting: the stored names are there as soon as the key is handled, before the
    // server's answer.
    EXPECT_EQ(Rows(List()), (QStringList{QString::fromUtf8("erp | 注册表"), QString::fromUtf8("old_db | 系统文件"),
                                         QString::fromUtf8("正在向服务器查询数据库…")}));
    // Four is the size of the server's catalog, not the number of rows: erp counts although it was
    // stored already, old_db does not.
    WaitForStatus(QString::fromUtf8("找到 4 个数据库"));
    // In the server's order; a stored name it lists too is one row.
    EXPECT_EQ(Rows(List()), (QStringList{
                                QString::fromUtf8("erp | 注册表  服务器"),
                                QString::fromUtf8("old_db | 系统文件"),
                                QString::fromUtf8("Archive | 服务器"),
                                QString::fromUtf8("master | 服务器"),
                                QString::fromUtf8("财务 | 服务器"),
                                QString::fromUtf8("找到 4 个数据库"),
                            }));
    // One connection of its own, without a database, one query.
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0], (test::TdsLogin{u"sa", u"secret", u""}));
    EXPECT_EQ(server.Batches(), std::vector<std::u16string>{kCatalogQuery});
    EXPECT_EQ(QApplication::focusWidget(), Database()) << "the list never takes the focus";

    // Typing filters; Down, Enter chooses the Chinese name.
    QTest::keyClicks(Database(), "A");
    // The filter matches anywhere in a name and ignores case: "A" keeps Archive and also master.
    // The status row is not filtered and still gives the full count.
    EXPECT_EQ(Rows(List()), (QStringList{QString::fromUtf8("Archive | 服务器"), QString::fromUtf8("master | 服务器"),
                                         QString::fromUtf8("找到 4 个数据库")}));
    Database()->clear();
    QTest::keyClick(Database(), Qt::Key_Escape);
    QTest::keyClick(Database(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("找到 4 个数据库"));
    // The Down that opened the list selected nothing, so the first of these lands on erp and the
    // fifth on 财务, after old_db, Archive and master.
    for (int i = 0; i < 5; ++i) QTest::keyClick(Database(), Qt::Key_Down);
    QTest::keyClick(Database(), Qt::Key_Return);
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Database()->text(), QString::fromUtf8("财务"));
    EXPECT_EQ(QApplication::focusWidget(), Database());
    EXPECT_TRUE(messages.isEmpty()) << "no message box: it is not a Test";
    EXPECT_FALSE(form->Control(controls::BitBtn2)->isEnabled()) << "Save keeps its state";

    Click(controls::BitBtn1);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("数据库测试正常")});
    // The list's own connections are logged as well, so the Test's login is looked for at the end.
    // Unlike theirs, it names the chosen database.
    EXPECT_EQ(server.Logins().back(), (test::TdsLogin{u"sa", u"secret", u"\u8D22\u52A1"}));
    if (const char* shots = std::getenv("TOLVEX_SCREENSHOTS")) {
        QTest::keyClick(Database(), Qt::Key_Down);
        WaitForStatus(QString::fromUtf8("找到 4 个数据库"));
        form->grab().save(QString::fromUtf8(shots) + QStringLiteral("/database-list.png"));
    }
}

TEST_F(DatabaseList, EscapeLeavesTheFieldAndANameTheCodePageLacksCannotBeChosen) {
    test::TdsTestServer server({.catalog = {u"sales\uD55C"}});
    Start(server);
    Database()->setText("typed");
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F4, Qt::NoModifier}, std::pair{Qt::Key_Down, Qt::AltModifier}}) {
        QTest::keyClick(Database(), key, modifiers);
        ASSERT_TRUE(List()->isVisible()) << key;
        WaitForStatus(QString::fromUtf8("找到 1 个数据库"));
        QTest::keyClick(Database(), Qt::Key_Escape);
        EXPECT_FALSE(List()->isVisible());
        EXPECT_TRUE(form->isVisible()) << "Escape closes the list only";
        EXPECT_EQ(Database()->text(), "typed");
    }
    QTest::keyClick(Database(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("找到 1 个数据库"));
    // The row is shown although the field holds "typed", which it does not contain: text already
    // there when the list opens does not filter it.
    EXPECT_EQ(Rows(List()).value(0), QString::fromUtf8("sales\uD55C | 系统代码页无法表示此名称，不能选择"));
    QTest::keyClick(Database(), Qt::Key_Down);
    QTest::keyClick(Database(), Qt::Key_Return);
    EXPECT_EQ(Database()->text(), "typed") << "the name cannot be chosen";
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DatabaseList, AWrongPasswordAndASilentServerAreSaidInTheListWhileTheWindowTakesKeys) {
    test::TdsTestServer server({});
    Start(server, "wrong");
    QTest::keyClick(Database(), Qt::Key_Down);
    WaitForStatus(QString::fromUtf8("无法列出数据库：登录被拒绝（密码错误或账号已停用）"));
    EXPECT_TRUE(messages.isEmpty());
    // The reason shows whole: the list makes room for its last line.
    const QModelIndex reason = List()->model()->index(List()->topLevelItemCount() - 1, 0);
    EXPECT_GE(List()->viewport()->width(), List()->sizeHintForIndex(reason).width()) << "the reason is cut";
    EXPECT_TRUE(form->rect().contains(List()->geometry())) << "the list stays on the window";
    QTest::keyClick(Database(), Qt::Key_Escape);

    // An empty password: the input check's words, in the list.
    Edit(controls::tpass)->clear();
    QTest::keyClick(Database(), Qt::Key_Down);
    // No wait here: the check refuses the empty password as the list opens, without asking the
    // server.
    EXPECT_EQ(Rows(List()).value(Rows(List()).size() - 1), QString::fromUtf8("无法列出数据库：密码不能为空"));
    QTest::keyClick(Database(), Qt::Key_Escape);

    test::TdsTestServer silent({.mode = test::TdsMode::Silent});
    Edit(controls::tserver)->setText(QString::fromStdString("127.0.0.1," + std::to_string(silent.Port())));
    Edit(controls::tpass)->setText("secret");
    // Has to be set before the list opens and starts its attempt. The expected status quotes it as
    // 2 seconds, and the 4000 ms wait leaves room beyond it.
    frmset->ADOConnection2().SetConnectTimeout(2s);
    QTest::keyClick(Database(), Qt::Key_Down);
    // Typed while the attempt is still pending. A Test drops such keys; the list must let them
    // through to the field.
    QTest::keyClicks(Database(), "abc");
    EXPECT_EQ(Database()->text(), "abc") << "the window takes keys meanwhile";
    WaitForStatus(QString::fromUtf8("无法列出数据库：2 秒内服务器没有应答"), 4000);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace

} // namespace tolvex::platform::qt
