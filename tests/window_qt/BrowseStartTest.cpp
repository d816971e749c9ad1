// Where Qt's own file dialog behind "...." starts: in the folder of the path
// the field holds with its name selected, else at home; in Chinese, with
// room for its columns.
#include "QtWindowTest.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tolvex::platform::qt {

namespace {

struct Seen {
    QString folder, name, title;
    QStringList filters;
    bool readOnly = true;
    QSize size;
    bool sizesFit = false;
};

class BrowseStart : public QtWindowTest {
protected:
    void SetUp() override {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        std::filesystem::create_directories(stores.root.path() / "home");
        std::filesystem::create_directories(stores.root.path() / "reports");
        // A file of some size, for the size column to show.
        std::ofstream(stores.root.path() / "reports" / "old.rpt") << std::string(25000, 'x');
        OpenWindow();
    }
    void TearDown() override {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
        QtWindowTest::TearDown();
    }

    // Clicks "...." with the field holding `path` and reads the dialog it
    // opens once its folder is listed; then cancels it.
    Seen BrowseFrom(const QString& path) {
        qobject_cast<QLineEdit*>(form->Control(controls::treport))->setText(path);
        Seen seen;
        bool answered = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered) return;
            answered = true;
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            // The folder is listed by a thread of the dialog's own.
            QTest::qWait(300);
            seen.folder = dialog->directory().absolutePath();
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) seen.name = name->text();
            seen.title = dialog->windowTitle();
            seen.filters = dialog->nameFilters();
            seen.readOnly = dialog->testOption(QFileDialog::ReadOnly);
            seen.size = dialog->size();
            seen.sizesFit = view && view->model()->rowCount(view->rootIndex()) > 0;
            for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row) {
                for (int column = 1; column < view->header()->count(); ++column) {
                    const QModelIndex cell = view->model()->index(row, column, view->rootIndex());
                    if (view->columnWidth(column) < view->sizeHintForIndex(cell).width()) seen.sizesFit = false;
                }
            }
            if (const char* shots = std::getenv("TOLVEX_SCREENSHOTS")) {
                dialog->grab().save(QString::fromUtf8(shots) + QStringLiteral("/file-dialog.png"));
            }
            dialog->reject();
        });
        timer.start(50);
        QTest::mouseClick(form->Control(controls::Button2), Qt::LeftButton);
        EXPECT_TRUE(answered) << "no file dialog opened";
        return seen;
    }

    test::ScopedEnv home{"HOME", stores.root / "home"};
};

TEST_F(BrowseStart, InTheFolderOfTheFieldsPathWithItsNameSelectedElseAtHome) {
    const QString root = QString::fromStdString(stores.root.path().string());
    const struct {
        const char* name;
        QString field, folder, selected;
    } cases[] = {
        {"a file that is there", root + "/reports/old.rpt", root + "/reports", "old.rpt"},
        {"a name not yet there, in a folder that is", root + QString::fromUtf8("/reports/月报.rpt"), root + "/reports",
         QString::fromUtf8("月报.rpt")},
        {"a folder that is gone", root + "/gone/x.rpt", root + "/home", "x.rpt"},
        {"an empty field", "", root + "/home", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = BrowseFrom(c.field);
        EXPECT_EQ(seen.folder.toStdString(), c.folder.toStdString());
        EXPECT_EQ(seen.name.toStdString(), c.selected.toStdString());
        // As before: no title of the program's (the dialog's own "打开"),
        // every file, the read-only box hidden.
        EXPECT_EQ(seen.title, QFileDialog::tr("Open"));
        EXPECT_EQ(seen.filters, QStringList{QFileDialog::tr("All Files (*)")});
        EXPECT_FALSE(seen.readOnly);
        // The field keeps its path after a cancel.
        EXPECT_EQ(qobject_cast<QLineEdit*>(form->Control(controls::treport))->text(), c.field);
    }
}

TEST_F(BrowseStart, SpeaksChineseAndGivesItsColumnsRoom) {
    // The type column's words come from a context the shipped translations
    // lack under that name.
    for (const char* source : {"Folder", "File"}) {
        EXPECT_NE(QCoreApplication::translate("QAbstractFileIconProvider", source), QString::fromUtf8(source))
            << source;
    }
    EXPECT_NE(QFileDialog::tr("&Open"), "&Open");
    const Seen seen = BrowseFrom(QString::fromStdString((stores.root.path() / "reports" / "old.rpt").string()));
    EXPECT_TRUE(seen.sizesFit) << "a column of the listed folder is cut";
    EXPECT_GE(seen.size.width(), 800);
}

} // namespace
} // namespace tolvex::platform::qt
